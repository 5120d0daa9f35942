/*
 * Supplies the virtual camera part from omvia::CreateVirtualCameraClient and hands over its
 * ownership.
 */
#include "plugin/builtin_parts.h"
#include "virtual_camera/virtual_camera_client.h"

namespace omvia_native {

std::unique_ptr<omvia::VirtualCamera> BuiltInVirtualCamera() { return omvia::CreateVirtualCameraClient(); }

}  // namespace omvia_native
