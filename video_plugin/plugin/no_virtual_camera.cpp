/*
 * Leaves the virtual camera out by returning a null part.
 */
#include "plugin/builtin_parts.h"

namespace omvia_native {

std::unique_ptr<omvia::VirtualCamera> BuiltInVirtualCamera() { return nullptr; }

}  // namespace omvia_native
