/*
 * Implements the library loader with LoadLibraryW and takes the program's folder from the path of
 * its executable module.
 */
#include <windows.h>

#include <string>

#include "virtual_camera/shared_library.h"

namespace omvia {
namespace {

// Owns one reference to the module; addresses from Symbol must not be used after it is released.
class Win32Library final : public SharedLibrary {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  ~Win32Library() override { FreeLibrary(module_); }
  void* Symbol(const char* name) const override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

}  // namespace

const char* const kCameraLibraryFileName = "OmviaCamera.dll";

std::unique_ptr<SharedLibrary> SharedLibrary::Load(const std::filesystem::path& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return nullptr;
  return std::make_unique<Win32Library>(module);
}

std::filesystem::path ProgramFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, MAX_PATH);
  // A result equal to the buffer size means the path was cut off, so it is treated like a failure.
  if (length == 0 || length >= MAX_PATH) return L".";
  const std::wstring path(buffer, length);
  // Accepts both kinds of slash.
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::filesystem::path(L".") : std::filesystem::path(path.substr(0, slash));
}

}  // namespace omvia
