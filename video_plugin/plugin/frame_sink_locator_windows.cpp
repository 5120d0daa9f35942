#include <windows.h>

#include "plugin/frame_sink_locator.h"

namespace omvia_native {

OmviaSetFrameSinkFn FindFrameSinkHook() {
  HMODULE module = nullptr;
  // Takes a reference, so the module stays loaded while its hook is in use.
  if (!GetModuleHandleExW(0, L"webrtc_plugin.dll", &module) || !module) return nullptr;
  FARPROC hook = GetProcAddress(module, omvia::kSetFrameSinkExport);
  if (!hook) {
    FreeLibrary(module);
    return nullptr;
  }
  return reinterpret_cast<OmviaSetFrameSinkFn>(reinterpret_cast<void*>(hook));
}

}  // namespace omvia_native
