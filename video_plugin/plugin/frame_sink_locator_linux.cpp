#include <dlfcn.h>

#include "plugin/frame_sink_locator.h"

namespace omvia_native {

void* FindWebRtcExport(const char* name) {
  // RTLD_NOLOAD only finds a module that is already loaded; the reference it
  // adds is kept on purpose (see the header).
  void* module = dlopen("libwebrtc_plugin.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!module) return nullptr;
  void* found = dlsym(module, name);
  if (!found) dlclose(module);
  return found;
}

}  // namespace omvia_native
