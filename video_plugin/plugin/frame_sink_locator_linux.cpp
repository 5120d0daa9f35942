#include <dlfcn.h>

#include "plugin/frame_sink_locator.h"

namespace omvia_native {

OmviaSetFrameSinkFn FindFrameSinkHook() {
  // RTLD_NOLOAD only finds a module that is already loaded; the reference it
  // adds is kept on purpose (see the header).
  void* module = dlopen("libwebrtc_plugin.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!module) return nullptr;
  void* hook = dlsym(module, omvia::kSetFrameSinkExport);
  if (!hook) {
    dlclose(module);
    return nullptr;
  }
  return reinterpret_cast<OmviaSetFrameSinkFn>(hook);
}

}  // namespace omvia_native
