/*
 * Keeps the module handle and two atomic counters, live objects and server locks; the library
 * counts as in use while either is above zero.
 */
#include "dll_module.h"

#include <atomic>

namespace omvia {
namespace {
HMODULE thisModule = nullptr;
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
}  // namespace

void SetModuleHandle(HMODULE module) { thisModule = module; }

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(thisModule, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520, and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void ObjectCreated() { ++liveObjects; }
void ObjectDestroyed() { --liveObjects; }
void LockModule(bool lock) { lock ? ++serverLocks : --serverLocks; }
bool ModuleInUse() { return liveObjects.load() > 0 || serverLocks.load() > 0; }

}  // namespace omvia
