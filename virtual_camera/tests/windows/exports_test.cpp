// The sender exports of OmviaCamera.dll, within one process and against a
// receiver in a second Wine process.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "camera_library.h"

namespace omvia::testing {
namespace {

// GoogleTest builds a new fixture object for each test, so no test inherits a loaded library or a
// camera handle from another. The ASSERT in SetUp keeps the test body from running when an export
// is missing.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library.Load()) << "OmviaCamera.dll with all exports"; }
  CameraLibrary library;
};

// Builds a top-down picture with bytes in the order blue, green, red. At 64 x 32 the last row
// starts at pixel 31 * 64 = 1984, so its first blue byte is at 5952. The `receive` peer expects
// these two rows swapped in its bitmap.
std::vector<uint8_t> RedTopBlueBottom(int width, int height) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3, 0);
  for (int x = 0; x < width; ++x) {
    picture[x * 3 + 2] = 255;
    picture[(static_cast<size_t>(height - 1) * width + x) * 3] = 255;
  }
  return picture;
}

// Counts only the sleeps, so the real wait can exceed `milliseconds`. The call after the loop
// gives the predicate a last chance and makes a wait of 0 test it once.
template <typename Predicate>
bool Within(DWORD milliseconds, Predicate predicate) {
  for (DWORD waited = 0; waited < milliseconds; waited += 5) {
    if (predicate()) return true;
    Sleep(5);
  }
  return predicate();
}

TEST_F(ExportsTest, CreateChecksTheFormatAndKeepsOneLiveCamera) {
  EXPECT_EQ(library.create(0, 360, 0), nullptr);
  EXPECT_EQ(library.create(16388, 360, 0), nullptr);
  EXPECT_EQ(library.create(642, 360, 0), nullptr);
  void* camera = library.create(640, 360, 0);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(library.create(640, 360, 0), nullptr) << "second camera in this process";
  // The peer exits with 0 only when its own Create is refused, and with 13 when it gets a camera.
  PeerProcess other(L"create");
  EXPECT_EQ(other.Wait(30000), 0) << "second camera in another process";

  // The address of a local variable serves as a handle that `create` never returned; each export
  // must recognise it without using it as a camera.
  int stale = 0;
  library.sendFrame(&stale, nullptr);
  library.sendFrame(camera, nullptr);
  EXPECT_FALSE(library.isConnected(&stale));
  EXPECT_FALSE(library.waitForConnection(nullptr, 0));
  EXPECT_FALSE(library.isConnected(camera)) << "nobody opened it yet";
  library.destroy(&stale);
  library.destroy(camera);
  library.destroy(camera);
  camera = library.create(640, 360, 0);
  EXPECT_NE(camera, nullptr);
  library.destroy(camera);
}

TEST_F(ExportsTest, ReceiverInAnotherProcessGetsTheBottomUpPicture) {
  const int width = 64, height = 32;
  void* camera = library.create(width, height, 0);
  ASSERT_NE(camera, nullptr);
  PeerProcess receiver(L"receive");
  ASSERT_TRUE(receiver.Started());
  ASSERT_TRUE(library.waitForConnection(camera, 30.0f)) << "the receiver never opened the camera";
  const auto picture = RedTopBlueBottom(width, height);
  // Sent only once the receiver is connected, because the peer gives up with exit code 11 as soon
  // as one of its waits for a new frame fails.
  library.sendFrame(camera, picture.data());
  EXPECT_EQ(receiver.Wait(30000), 0) << "the receiver did not see the picture as a bottom-up bitmap";
  EXPECT_TRUE(Within(5000, [&] { return !library.isConnected(camera); })) << "connected after the receiver left";
  library.destroy(camera);
}

TEST_F(ExportsTest, AreaHeldByAReceiverBlocksANewSenderUntilReleased) {
  void* camera = library.create(64, 32, 0);
  ASSERT_NE(camera, nullptr);
  PeerProcess holder(L"hold 1500");
  ASSERT_TRUE(library.waitForConnection(camera, 30.0f));
  // The holder counts its 1500 ms from the moment it opened the camera, so the refused create
  // below has to happen within that time.
  library.destroy(camera);
  EXPECT_EQ(library.create(64, 32, 0), nullptr) << "the old area is still open in the holder";
  EXPECT_EQ(holder.Wait(30000), 0);
  camera = library.create(64, 32, 0);
  EXPECT_NE(camera, nullptr) << "the area went away with the holder";
  library.destroy(camera);
}

}  // namespace
}  // namespace omvia::testing
