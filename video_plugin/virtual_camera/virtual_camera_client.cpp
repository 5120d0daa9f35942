/*
 * Loads the camera library on first need and forwards calls to its exported functions through a
 * table of pointers. EnsureLoaded comes first for registration and Start, while sending and
 * connection checks rely on a non-null camera, which only Start can create and which implies a
 * loaded library. Frames pass through buffers kept as members, so their storage can be reused from
 * frame to frame.
 */
#include "virtual_camera/virtual_camera_client.h"

#include <algorithm>
#include <cstring>

#include "imaging/convert.h"

namespace omvia {
namespace {

// Fn is deduced from the pointer being filled, so each export gets the type declared in Exports.
template <typename Fn>
bool Resolve(const SharedLibrary& library, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(library.Symbol(name));
  return out != nullptr;
}

}  // namespace

VirtualCameraClient::VirtualCameraClient() = default;

VirtualCameraClient::VirtualCameraClient(std::filesystem::path libraryPath) : fixedPath_(std::move(libraryPath)) {}

VirtualCameraClient::~VirtualCameraClient() {
  // The camera must be deleted while the library is still loaded, because the destroy function
  // lives inside it.
  Stop();
  module_.reset();
}

bool VirtualCameraClient::EnsureLoaded() {
  if (module_) return true;
  const std::filesystem::path path = fixedPath_.empty() ? ProgramFolder() / kCameraLibraryFileName : fixedPath_;
  const auto utf8 = path.u8string();
  libraryPath_.assign(utf8.begin(), utf8.end());
  auto library = SharedLibrary::Load(path);
  if (!library) return false;
  // Pointers are gathered in a local table and stored only when all six are found. Otherwise the
  // library is unloaded on return, and module_ stays null so that a later call tries again.
  Exports exports;
  const bool complete = Resolve(*library, "OmviaCamCreate", exports.create) &&
                        Resolve(*library, "OmviaCamDelete", exports.destroy) &&
                        Resolve(*library, "OmviaCamSendFrame", exports.sendFrame) &&
                        Resolve(*library, "OmviaCamIsConnected", exports.isConnected) &&
                        Resolve(*library, "OmviaCameraRegister", exports.registerDevice) &&
                        Resolve(*library, "OmviaCameraIsRegistered", exports.isRegistered);
  if (!complete) return false;
  module_ = std::move(library);
  exports_ = exports;
  return true;
}

bool VirtualCameraClient::IsRegistered() { return EnsureLoaded() && exports_.isRegistered(); }

int32_t VirtualCameraClient::Register(bool install) {
  return EnsureLoaded() ? exports_.registerDevice(install) : kModuleNotFoundStatus;
}

bool VirtualCameraClient::Start(int32_t width, int32_t height) {
  if (!EnsureLoaded()) return false;
  width = CameraSideFor(width);
  height = CameraSideFor(height);
  // Sizes are compared after rounding, so going from 130 x 98 to 128 x 97 keeps the 128 x 96
  // camera and its consumers.
  if (camera_ && width == cameraWidth_ && height == cameraHeight_) return true;
  Stop();
  camera_ = exports_.create(width, height, 0.0f);
  if (!camera_) return false;
  cameraWidth_ = width;
  cameraHeight_ = height;
  return true;
}

void VirtualCameraClient::Stop() {
  if (!camera_) return;
  exports_.destroy(camera_);
  // Clearing the handle makes a second Stop harmless and turns SendFrame into a no-op.
  camera_ = nullptr;
  cameraWidth_ = 0;
  cameraHeight_ = 0;
}

void VirtualCameraClient::SendFrame(const Image& frame) {
  if (!camera_) return;
  if (frame.width == cameraWidth_ && frame.height == cameraHeight_) {
    ToBgr24(frame, frame_);
  } else if (CameraSideFor(frame.width) == cameraWidth_ && CameraSideFor(frame.height) == cameraHeight_) {
    // The camera was started at this output size rounded down to multiples of
    // 4: send the frame without its last columns and rows.
    cropped_.Resize(cameraWidth_, cameraHeight_);
    // Copies row by row because the two pictures have different row lengths; the shorter, cropped
    // stride drops the extra columns.
    for (int32_t y = 0; y < cameraHeight_; ++y) std::memcpy(cropped_.Row(y), frame.Row(y), cropped_.Stride());
    ToBgr24(cropped_, frame_);
  } else {
    return;
  }
  exports_.sendFrame(camera_, frame_.data());
}

bool VirtualCameraClient::IsConnected() { return camera_ && exports_.isConnected(camera_); }

std::unique_ptr<VirtualCamera> CreateVirtualCameraClient() { return std::make_unique<VirtualCameraClient>(); }

}  // namespace omvia
