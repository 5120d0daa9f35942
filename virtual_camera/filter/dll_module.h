// What the library knows about itself as a COM server: its module handle, its
// full path, and the counts that decide whether it may be unloaded.
#pragma once

#include <windows.h>

#include <string>

namespace omvia {

void SetModuleHandle(HMODULE module);
// Full path of this library file.
std::wstring ModulePath();

void ObjectCreated();
void ObjectDestroyed();
void LockModule(bool lock);
bool ModuleInUse();

}  // namespace omvia
