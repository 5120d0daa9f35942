// Run-time loading of a shared library and the folder of the running program.
// One implementation per platform (shared_library_linux.cpp, shared_library_windows.cpp).
#pragma once

#include <filesystem>
#include <memory>

namespace omvia {

class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;  // unloads the library
  // Loads the library at exactly `path`; null when it cannot be loaded.
  static std::unique_ptr<SharedLibrary> Load(const std::filesystem::path& path);
  // Address of an exported symbol; null when absent.
  virtual void* Symbol(const char* name) const = 0;
};

// Folder of the running program's executable ("." when it cannot be told).
std::filesystem::path ProgramFolder();

// File name of the virtual camera library on this platform.
extern const char* const kCameraLibraryFileName;

}  // namespace omvia
