#include "instance_lock_windows.h"

#include <windows.h>

namespace host::windows {

InstanceMutex::InstanceMutex(const wchar_t* name) {
  handle_ = CreateMutexW(nullptr, TRUE, name);
  // Without a handle (no rights to the name) another instance holds it.
  first_ = handle_ && GetLastError() != ERROR_ALREADY_EXISTS;
}

InstanceMutex::~InstanceMutex() {
  if (!handle_) return;
  if (first_) ReleaseMutex(handle_);
  CloseHandle(handle_);
}

bool ActivateWindow(const wchar_t* title) {
  HWND window = FindWindowW(nullptr, title);
  if (!window) return false;
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
  return true;
}

}  // namespace host::windows
