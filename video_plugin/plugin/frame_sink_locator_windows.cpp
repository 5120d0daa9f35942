#include <windows.h>

#include "plugin/frame_sink_locator.h"

namespace omvia_native {
namespace {

void* FindExport(const char* name) {
  HMODULE module = nullptr;
  // Takes a reference, so the module stays loaded while its export is in use.
  if (!GetModuleHandleExW(0, L"webrtc_plugin.dll", &module) || !module) return nullptr;
  FARPROC found = GetProcAddress(module, name);
  if (!found) {
    FreeLibrary(module);
    return nullptr;
  }
  return reinterpret_cast<void*>(found);
}

}  // namespace

OmviaSetFrameSinkFn FindFrameSinkHook() {
  return reinterpret_cast<OmviaSetFrameSinkFn>(FindExport(omvia::kSetFrameSinkExport));
}

OmviaFramePresentationTimeFn FindFramePresentationTime() {
  return reinterpret_cast<OmviaFramePresentationTimeFn>(FindExport(omvia::kFramePresentationTimeExport));
}

OmviaPlayedLoudnessFn FindPlayedLoudness() {
  return reinterpret_cast<OmviaPlayedLoudnessFn>(FindExport(omvia::kPlayedLoudnessExport));
}

}  // namespace omvia_native
