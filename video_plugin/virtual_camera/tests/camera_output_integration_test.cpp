// The pipeline's camera hand-off driving the real client and library: what
// "startVirtualCamera", "virtualCameraStatus" and a size change do end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pipeline/camera_output.h"
#include "private_pipewire.h"
#include "virtual_camera/virtual_camera_client.h"

namespace omvia {
namespace {

Image Solid(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
  Image image;
  image.Resize(width, height);
  for (size_t i = 0; i < image.data.size(); i += 4) {
    image.data[i] = blue;
    image.data[i + 1] = green;
    image.data[i + 2] = red;
    image.data[i + 3] = 255;
  }
  return image;
}

// Sends `frame` every 10 ms until the consumer has its pictures.
bool Feed(CameraOutput& output, const Image& frame, testing::CameraConsumer& consumer) {
  // Tells the sender to stop once the consumer is finished, so a quick success does not wait for
  // all 1000 frames.
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; i < 1000 && !done; ++i) {
      output.SendFrame(frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const bool finished = consumer.Finish(10.0);
  done = true;
  // The thread uses this function's locals by reference, so it must end before they do.
  sender.join();
  return finished;
}

TEST(CameraOutputWithTheRealLibrary, StartStatusFramesAndSizeChange) {
  // Declared before the output so that it is destroyed after it, and the daemon outlives the
  // camera.
  testing::PrivatePipeWire daemon;
  ASSERT_TRUE(daemon.Ready());
  CameraOutput output(CreateVirtualCameraClient());

  VirtualCameraStatus status = output.Status();
  EXPECT_TRUE(status.loaded);
  EXPECT_TRUE(status.registered);
  EXPECT_FALSE(status.running);
  EXPECT_NE(status.dllPath.find("libOmviaCamera.so"), std::string::npos);

  std::string message;
  // Neither side is a multiple of 4, so the camera is rounded down from 1282 x 722 to 1280 x 720,
  // the size the consumer below asks for.
  ASSERT_TRUE(output.Start(1282, 722, message)) << message;
  ASSERT_TRUE(output.Start(1282, 722, message)) << "a second start keeps the camera";
  EXPECT_TRUE(output.Status().running);

  {
    testing::CameraConsumer consumer(daemon.RuntimeDir(), 1280, 720, 2);
    EXPECT_TRUE(Feed(output, Solid(1282, 722, 10, 20, 30), consumer));
    const auto pictures = consumer.Pictures();
    ASSERT_EQ(pictures.size(), 2u) << "the output frame reached the 1280 x 720 camera";
    // Pictures hold packed blue, green, red bytes, so the first three are the first pixel in the
    // order given to Solid.
    EXPECT_EQ(pictures[0][0], 10);
    EXPECT_EQ(pictures[0][1], 20);
    EXPECT_EQ(pictures[0][2], 30);
  }

  // A new output size restarts the running camera at that size.
  output.FollowSize(640, 360);
  // Asking for the new size shows that the camera was really recreated, not just fed smaller
  // frames.
  testing::CameraConsumer consumer(daemon.RuntimeDir(), 640, 360, 2);
  EXPECT_TRUE(Feed(output, Solid(640, 360, 40, 50, 60), consumer));
  const auto pictures = consumer.Pictures();
  ASSERT_EQ(pictures.size(), 2u) << "the restarted camera has the new size";
  // Looks at the blue byte of pixel 100 in the first row; 40 belongs to the new frames, while the
  // earlier ones had 10.
  EXPECT_EQ(pictures[1][3 * 100], 40);

  output.Stop();
  EXPECT_FALSE(output.Status().running);
  output.FollowSize(320, 240);
  EXPECT_FALSE(output.HasCamera()) << "a size change does not start a stopped camera";
}

}  // namespace
}  // namespace omvia
