// Test access to OmviaCamera.dll beside the test program: its exports, the
// program folder and a helper to run a second process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace omvia::testing {

struct CameraLibrary {
  HMODULE module = nullptr;
  void* (*create)(int, int, float) = nullptr;
  void (*destroy)(void*) = nullptr;
  void (*sendFrame)(void*, const uint8_t*) = nullptr;
  bool (*isConnected)(void*) = nullptr;
  bool (*waitForConnection)(void*, float) = nullptr;
  int32_t (*registerForUser)(bool) = nullptr;
  bool (*isRegistered)() = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
  HRESULT (*install)(BOOL, LPCWSTR) = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;

  // Loads the library and resolves every export; false when any is missing.
  bool Load();
  ~CameraLibrary();
};

std::wstring ProgramFolder();

// A program from the test folder running in its own process.
class PeerProcess {
 public:
  explicit PeerProcess(const std::wstring& arguments);
  ~PeerProcess();
  bool Started() const { return process_ != nullptr; }
  // Exit code, or -1 when it did not end within `milliseconds` (then it is killed).
  int Wait(DWORD milliseconds);

 private:
  HANDLE process_ = nullptr;
};

}  // namespace omvia::testing
