// The Linux camera library against a private PipeWire daemon: registration
// state, the single live camera, and pictures reaching a real consumer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "omvia_camera/omvia_camera.h"
#include "pipewire_camera.h"
#include "private_pipewire.h"

namespace omvia {
namespace {

// The tests share one daemon and only one camera can be live, so each test must delete its camera
// before it ends.
class PipeWireCameraTest : public testing::PrivatePipeWireTest {};

// The index shifts the whole pattern by 13, so pictures 0 to 3 start with 0, 13, 26 and 39 and
// cannot be confused.
std::vector<uint8_t> Picture(int width, int height, int index) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + index * 13);
  return picture;
}

TEST_F(PipeWireCameraTest, RegisteredExactlyWhenTheDaemonAnswers) {
  EXPECT_TRUE(OmviaCameraIsRegistered());
  EXPECT_EQ(OmviaCameraRegister(true), 0);
  EXPECT_EQ(OmviaCameraRegister(false), 0);

  // Copied before the variable is overwritten. It must be restored at the end, because the later
  // tests find the daemon through it.
  const std::string live = daemon->RuntimeDir();
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent-omvia-runtime", 1);
  // These checks are EXPECT, not ASSERT, so that a failure still reaches the line that restores
  // the variable.
  EXPECT_FALSE(OmviaCameraIsRegistered());
  EXPECT_LT(OmviaCameraRegister(true), 0);
  EXPECT_EQ(OmviaCamCreate(64, 48, 0), nullptr) << "no daemon, no camera";
  ::setenv("XDG_RUNTIME_DIR", live.c_str(), 1);
}

TEST_F(PipeWireCameraTest, OneLiveCameraAndForgivingHandles) {
  // The width is not a multiple of 4. The Create that follows also shows that a refused call does
  // not use up the single camera.
  EXPECT_EQ(OmviaCamCreate(642, 480, 0), nullptr);
  OmviaCamHandle camera = OmviaCamCreate(64, 48, 0);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(OmviaCamCreate(64, 48, 0), nullptr) << "second camera in one process";
  // Calls the class directly, past the C interface's own handle, so the refusal has to come from
  // the node that already exists in the daemon.
  EXPECT_EQ(PipeWireCamera::Create(64, 48, 0), nullptr) << "node already published";
  EXPECT_FALSE(OmviaCamIsConnected(camera));

  // The address of an int serves as a handle the library never gave out. The calls below must
  // recognise that without reading through it.
  int stale = 0;
  OmviaCamSendFrame(&stale, nullptr);
  // A live camera with a null picture: the call must return without reading any pixels.
  OmviaCamSendFrame(camera, nullptr);
  EXPECT_FALSE(OmviaCamIsConnected(nullptr));
  EXPECT_FALSE(OmviaCamWaitForConnection(&stale, 0));
  OmviaCamDelete(&stale);
  OmviaCamDelete(camera);
  OmviaCamDelete(camera);  // stale now: ignored
  // Succeeds only if the first delete really removed the node and the repeated one did no harm.
  camera = OmviaCamCreate(64, 48, 0);
  EXPECT_NE(camera, nullptr) << "a new camera after the delete";
  OmviaCamDelete(camera);
}

TEST_F(PipeWireCameraTest, ConsumerReceivesTheSentPictures) {
  const int width = 64, height = 48, frames = 5;
  OmviaCamHandle camera = OmviaCamCreate(width, height, 0);
  ASSERT_NE(camera, nullptr);
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 4; ++i) sent.push_back(Picture(width, height, i));

  // The constructor already starts the consumer process, so it has to come before the wait for a
  // connection.
  testing::CameraConsumer consumer(daemon->RuntimeDir(), width, height, frames);
  ASSERT_TRUE(OmviaCamWaitForConnection(camera, 10.0f)) << "the consumer never linked";
  std::thread sender([&] {
    // Ends when the consumer leaves after its five pictures; the limit of 400 rounds, at least 4
    // s, stops it if the consumer never does.
    for (int i = 0; i < 400 && OmviaCamIsConnected(camera); ++i) {
      OmviaCamSendFrame(camera, sent[i % sent.size()].data());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Finish() comes before join() because the consumer needs the thread's pictures to end. It is an
  // EXPECT since an ASSERT would leave the test with the thread still joinable, which terminates
  // the program.
  EXPECT_TRUE(consumer.Finish(10.0));
  sender.join();

  const auto received = consumer.Pictures();
  ASSERT_EQ(received.size(), static_cast<size_t>(frames));
  // Neither order nor completeness is checked, only that each picture arrived unaltered: the
  // consumer may start anywhere in the cycle and may miss or repeat pictures.
  for (const auto& picture : received) {
    bool known = false;
    for (const auto& candidate : sent) known = known || picture == candidate;
    EXPECT_TRUE(known) << "a received picture matches none of the sent ones";
  }
  // The camera may learn of the consumer's exit with a delay, so allow up to 5 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (OmviaCamIsConnected(camera) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(OmviaCamIsConnected(camera)) << "still connected after the consumer left";
  OmviaCamDelete(camera);
}

TEST_F(PipeWireCameraTest, BgrConsumerReceivesEveryPictureInTurn) {
  // Each picture carries its number in its first bytes; the camera paces the
  // sender at 30 pictures a second, and once the stream has settled (the
  // first second) the consumer must see them all.
  const int width = 640, height = 360, frames = 75, settling = 30;
  OmviaCamHandle camera = OmviaCamCreate(width, height, 30.0f);
  ASSERT_NE(camera, nullptr);
  testing::CameraConsumer consumer(daemon->RuntimeDir(), width, height, frames);
  ASSERT_TRUE(OmviaCamWaitForConnection(camera, 10.0f)) << "the consumer never linked";
  std::thread sender([&] {
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3, 0x40);
    // There is no sleep here because SendFrame does the pacing. Numbers start at 1, and the limit
    // of 1000 ends the loop after about 33 s if the consumer stays connected.
    for (uint32_t number = 1; number < 1000 && OmviaCamIsConnected(camera); ++number) {
      // The number survives only because this consumer takes BGR, which needs no colour
      // conversion.
      std::memcpy(picture.data(), &number, sizeof number);
      OmviaCamSendFrame(camera, picture.data());
    }
  });
  EXPECT_TRUE(consumer.Finish(20.0));
  sender.join();

  const auto received = consumer.Pictures();
  ASSERT_EQ(received.size(), static_cast<size_t>(frames));
  std::vector<uint32_t> skipped;
  uint32_t previous = 0;
  for (size_t i = 0; i < received.size(); ++i) {
    uint32_t number = 0;
    std::memcpy(&number, received[i].data(), sizeof number);
    // Only gaps count: 41 after 39 records 41, while a repeated number passes.
    if (i >= settling && number > previous + 1) skipped.push_back(number);
    // Also updated while settling, so picture 30 is compared with picture 29 and not with 0.
    previous = number;
  }
  EXPECT_TRUE(skipped.empty()) << skipped.size() << " gaps in " << frames - settling << " pictures, first before "
                               << (skipped.empty() ? 0 : skipped.front());
  OmviaCamDelete(camera);
}

TEST_F(PipeWireCameraTest, YuvConsumerReceivesConvertedPictures) {
  const int width = 32, height = 16;
  OmviaCamHandle camera = OmviaCamCreate(width, height, 0);
  ASSERT_NE(camera, nullptr);
  // Solid red: every pixel pair reads Y 82, U 90, Y 82, V 240.
  std::vector<uint8_t> red(static_cast<size_t>(width) * height * 3, 0);
  // Byte 2 of each BGR pixel is red.
  for (size_t i = 2; i < red.size(); i += 3) red[i] = 255;

  testing::CameraConsumer consumer(daemon->RuntimeDir(), width, height, 3, "YUY2");
  ASSERT_TRUE(OmviaCamWaitForConnection(camera, 10.0f)) << "the YUV consumer never linked";
  std::thread sender([&] {
    for (int i = 0; i < 400 && OmviaCamIsConnected(camera); ++i) {
      OmviaCamSendFrame(camera, red.data());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_TRUE(consumer.Finish(10.0));
  sender.join();
  const auto received = consumer.Pictures();
  ASSERT_EQ(received.size(), 3u);
  for (const auto& picture : received) {
    // Four bytes describe two pixels, so a 32 x 16 picture has 1024 bytes, or 256 groups.
    for (size_t i = 0; i < picture.size(); i += 4) {
      ASSERT_EQ(picture[i], 82);
      ASSERT_EQ(picture[i + 1], 90);
      ASSERT_EQ(picture[i + 2], 82);
      ASSERT_EQ(picture[i + 3], 240);
    }
  }
  OmviaCamDelete(camera);
}

}  // namespace
}  // namespace omvia
