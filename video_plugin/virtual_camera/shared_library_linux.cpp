/*
 * Implements the library loader with dlopen and finds the program's folder through /proc/self/exe.
 */
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "virtual_camera/shared_library.h"

namespace omvia {
namespace {

// Owns the handle from dlopen, so addresses returned by Symbol must not be used once this object
// is gone.
class DlLibrary final : public SharedLibrary {
 public:
  explicit DlLibrary(void* handle) : handle_(handle) {}
  ~DlLibrary() override { ::dlclose(handle_); }
  void* Symbol(const char* name) const override { return ::dlsym(handle_, name); }

 private:
  void* handle_;
};

}  // namespace

const char* const kCameraLibraryFileName = "libOmviaCamera.so";

std::unique_ptr<SharedLibrary> SharedLibrary::Load(const std::filesystem::path& path) {
  // RTLD_NOW makes unresolved functions fail the load here instead of at their first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::make_unique<DlLibrary>(handle);
}

std::filesystem::path ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  // readlink adds no terminating zero, so the length bounds the string.
  const std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::filesystem::path(".") : std::filesystem::path(path.substr(0, slash));
}

}  // namespace omvia
