// The Windows library loader finds OmviaCamera.dll in the program's folder.
#include <gtest/gtest.h>
#include <windows.h>

#include "virtual_camera/shared_library.h"

namespace omvia {
namespace {

TEST(CameraLibraryLoader, LoadsTheLibraryBesideTheProgramAndFindsItsExports) {
  wchar_t program[MAX_PATH];
  // Works out the expected folder separately from ProgramFolder, through parent_path, so the two
  // results check each other.
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  const std::filesystem::path folder = std::filesystem::path(std::wstring(program, length)).parent_path();
  EXPECT_EQ(ProgramFolder(), folder);

  auto library = SharedLibrary::Load(ProgramFolder() / kCameraLibraryFileName);
  ASSERT_TRUE(library) << "OmviaCamera.dll beside the test program";
  // These are the six names VirtualCameraClient needs; if one is absent, its EnsureLoaded fails.
  for (const char* name : {"OmviaCamCreate", "OmviaCamDelete", "OmviaCamSendFrame", "OmviaCamIsConnected",
                           "OmviaCameraRegister", "OmviaCameraIsRegistered"}) {
    EXPECT_NE(library->Symbol(name), nullptr) << name;
  }
  EXPECT_EQ(library->Symbol("OmviaCamNoSuchExport"), nullptr);
  // A path in a folder that does not exist must give null, with no fallback to the copy beside the
  // program.
  EXPECT_FALSE(SharedLibrary::Load(ProgramFolder() / "missing" / kCameraLibraryFileName));
}

}  // namespace
}  // namespace omvia
