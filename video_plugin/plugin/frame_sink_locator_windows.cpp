#include <windows.h>

#include "plugin/frame_sink_locator.h"

namespace omvia_native {

void* FindWebRtcExport(const char* name) {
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

}  // namespace omvia_native
