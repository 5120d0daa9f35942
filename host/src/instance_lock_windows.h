// Windows' single-instance pieces without Qt: the named mutex that only the
// first receiver of a session can create, and bringing another process's
// window to the front.
#pragma once

namespace host::windows {

inline constexpr const wchar_t* kInstanceMutexName = L"Local\\OmviaDesktopSingleInstance";
inline constexpr const wchar_t* kWindowTitle = L"Omvia";

// Creates (or opens) the named mutex and keeps it open while alive.
class InstanceMutex {
 public:
  explicit InstanceMutex(const wchar_t* name = kInstanceMutexName);
  ~InstanceMutex();
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;

  // True when no other holder had the mutex: this is the first instance.
  bool first() const { return first_; }

 private:
  void* handle_ = nullptr;
  bool first_ = false;
};

// Shows the top-level window with that title (also when hidden in the tray),
// restores it when minimised and brings it to the foreground. False when no
// such window exists.
bool ActivateWindow(const wchar_t* title = kWindowTitle);

}  // namespace host::windows
