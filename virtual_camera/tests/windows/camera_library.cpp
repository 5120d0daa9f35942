/*
 * Gives tests the camera DLL's exports and a second process to work against, both taken from the
 * test program's own folder and not the current directory. The function pointers may be called
 * only after Load() has succeeded and while the CameraLibrary exists, since its destructor unloads
 * the DLL.
 */
#include "camera_library.h"

namespace omvia::testing {

template <typename Fn>
static bool Resolve(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

bool CameraLibrary::Load() {
  module = LoadLibraryW((ProgramFolder() + L"\\OmviaCamera.dll").c_str());
  // Stops at the first missing export and leaves the later pointers null.
  return module && Resolve(module, "OmviaCamCreate", create) && Resolve(module, "OmviaCamDelete", destroy) &&
         Resolve(module, "OmviaCamSendFrame", sendFrame) && Resolve(module, "OmviaCamIsConnected", isConnected) &&
         Resolve(module, "OmviaCamWaitForConnection", waitForConnection) &&
         Resolve(module, "OmviaCameraRegister", registerForUser) &&
         Resolve(module, "OmviaCameraIsRegistered", isRegistered) &&
         Resolve(module, "DllRegisterServer", registerServer) &&
         Resolve(module, "DllUnregisterServer", unregisterServer) && Resolve(module, "DllInstall", install) &&
         Resolve(module, "DllCanUnloadNow", canUnloadNow);
}

CameraLibrary::~CameraLibrary() {
  if (module) FreeLibrary(module);
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // Cuts before the last separator, so callers add their own.
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

PeerProcess::PeerProcess(const std::wstring& arguments) {
  // The quotes keep a folder name with spaces in one piece.
  std::wstring command = L"\"" + ProgramFolder() + L"\\vcam_exchange_peer.exe\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write to the command line, so it needs a modifiable buffer.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
}

PeerProcess::~PeerProcess() {
  if (!process_) return;
  // A wait of 0 ms only asks whether the process is still running.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
  CloseHandle(process_);
}

int PeerProcess::Wait(DWORD milliseconds) {
  if (!process_) return -1;
  if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 99);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

}  // namespace omvia::testing
