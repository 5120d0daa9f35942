// The plug-in's client driving the real camera library from the program's
// folder, with a private PipeWire daemon and a GStreamer consumer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "private_pipewire.h"
#include "virtual_camera/virtual_camera_client.h"

namespace omvia {
namespace {

class VirtualCameraClientTest : public testing::PrivatePipeWireTest {};

// A BGRA frame whose every pixel encodes its position and a frame number.
Image Frame(int width, int height, uint8_t tag) {
  Image image;
  image.Resize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.Row(y) + x * 4;
      // Positions are stored in one byte each, so they stay unique only up to 256 columns and
      // rows; the 130 x 98 frame fits.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = tag;
      p[3] = 255;
    }
  }
  return image;
}

TEST_F(VirtualCameraClientTest, LoadsTheLibraryBesideTheProgram) {
  VirtualCameraClient client;
  // The path is recorded by a load attempt, not by the constructor.
  EXPECT_EQ(client.LibraryPath(), "") << "no load attempt yet";
  EXPECT_TRUE(client.EnsureLoaded());
  const std::filesystem::path expected = std::filesystem::canonical("/proc/self/exe").parent_path() / "libOmviaCamera.so";
  EXPECT_EQ(client.LibraryPath(), expected.string());
  EXPECT_TRUE(client.IsRegistered());
  EXPECT_EQ(client.Register(true), 0);
  EXPECT_FALSE(client.HasCamera());
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(VirtualCameraClientTest, MissingOrIncompleteLibraryIsReportedAndRetried) {
  const std::filesystem::path folder = daemon->RuntimeDir() + "/fake";
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "libOmviaCamera.so";

  VirtualCameraClient client(path);
  EXPECT_FALSE(client.EnsureLoaded());
  // The path is set even though the load failed, so it shows where the library was looked for.
  EXPECT_EQ(client.LibraryPath(), path.string());
  EXPECT_EQ(client.Register(true), kModuleNotFoundStatus);
  EXPECT_FALSE(client.IsRegistered());
  EXPECT_FALSE(client.Start(640, 480));

  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe").parent_path();
  std::filesystem::copy_file(program / "libOmviaCamera.so", path);
  // The same client object succeeds now because a failed attempt leaves nothing loaded and the
  // next call starts over.
  EXPECT_TRUE(client.EnsureLoaded()) << "retried once the file exists";
  // This library exports only OmviaCamCreate, so the lookup stops at the second name and the
  // client stays unloaded.
  VirtualCameraClient incomplete(program / "libvcam_incomplete_camera.so");
  EXPECT_FALSE(incomplete.EnsureLoaded()) << "a library without all six exports";
  EXPECT_FALSE(incomplete.Start(640, 480));
}

TEST_F(VirtualCameraClientTest, StartsAtMultiplesOfFourAndKeepsASameSizedCamera) {
  VirtualCameraClient client;
  // Sides are rounded down to multiples of 4: 130 becomes 128 and 98 becomes 96.
  ASSERT_TRUE(client.Start(130, 98));
  EXPECT_EQ(client.CameraWidth(), 128);
  EXPECT_EQ(client.CameraHeight(), 96);
  testing::CameraConsumer consumer(daemon->RuntimeDir(), 128, 96, 4);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The consumer links up in its own time, so the test polls for at most 10 seconds.
  while (!client.IsConnected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(client.IsConnected());
  EXPECT_TRUE(client.Start(128, 97)) << "same size after rounding";
  EXPECT_TRUE(client.IsConnected()) << "the instance was kept, so the consumer stays linked";

  // Frames of the output size (130 x 98) are cropped to the camera; frames of
  // any other size are skipped.
  const Image output = Frame(130, 98, 200);
  const Image stale = Frame(64, 48, 50);
  // Sends both sizes on each pass until the consumer disconnects, or for about 3 seconds. The
  // wrong-sized frame goes first, so if it were accepted, pictures with tag 50 would turn up.
  for (int i = 0; i < 300 && client.IsConnected(); ++i) {
    client.SendFrame(stale);
    client.SendFrame(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(consumer.Finish(10.0));
  const auto pictures = consumer.Pictures();
  ASSERT_EQ(pictures.size(), 4u);
  for (const auto& picture : pictures) {
    // Steps of 19 and 23 sample the picture sparsely yet still reach row 95, the last one.
    for (int y = 0; y < 96; y += 19) {
      for (int x = 0; x < 128; x += 23) {
        // Three bytes per pixel and 128 pixels per row: x = 23, y = 19 is at byte (19 * 128 + 23)
        // * 3 = 7365. A crop that shifted or skewed rows would break the position checks.
        const uint8_t* p = picture.data() + (static_cast<size_t>(y) * 128 + x) * 3;
        ASSERT_EQ(p[0], x);
        ASSERT_EQ(p[1], y);
        ASSERT_EQ(p[2], 200) << "a skipped frame reached the camera";
      }
    }
  }
  client.Stop();
  EXPECT_FALSE(client.HasCamera());
  EXPECT_EQ(client.CameraWidth(), 0);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(client.Start(64, 48)) << "a new camera after Stop";
}

}  // namespace
}  // namespace omvia
