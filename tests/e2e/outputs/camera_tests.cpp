// "Omvia Camera" as another program sees it: an independent PipeWire reader
// receives the placeholder picture while no phone streams and the phone's
// picture in its colours once one does; the node comes and goes with the
// camera commands and the stored automatic start.
#include <QFileInfo>

#include "outputs_fixture.h"

namespace {

using e2e::OutputsTest;
using e2e::waitUntil;
using omvia::testing::CameraConsumer;

constexpr int kWidth = 1280, kHeight = 720;

// Pixels in a BGR picture whose every channel is above `level`.
int brightPixels(const std::vector<uint8_t>& bgr, int top, int bottom, int left, int right, int level) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t* p = bgr.data() + (size_t(y) * kWidth + x) * 3;
      count += p[0] > level && p[1] > level && p[2] > level;
    }
  return count;
}

std::vector<uint8_t> lastPicture(const std::string& folder, int frames = 3) {
  CameraConsumer consumer(folder, kWidth, kHeight, frames);
  EXPECT_TRUE(consumer.Finish(30)) << "the camera reader did not get its pictures";
  auto pictures = consumer.Pictures();
  return pictures.empty() ? std::vector<uint8_t>{} : pictures.back();
}

}  // namespace

TEST_F(OutputsTest, CameraStartsByItselfShowsThePlaceholderThenThePhoneAndGoesWhenTurnedOff) {
  startReceiver();
  // No command: the stored default starts the camera.
  ASSERT_TRUE(receiver->line("omvia: camera on, not in use").hasMatch()) << log();
  ASSERT_TRUE(waitUntil([] { return cameraNodeExists(); }, 10000));

  // Without a phone: the placeholder, its title and message drawn on the dark gradient.
  const auto placeholder = lastPicture(home.path().toStdString());
  ASSERT_EQ(placeholder.size(), size_t(kWidth) * kHeight * 3);
  EXPECT_GT(brightPixels(placeholder, 305, 355, 480, 800, 180), 500) << "no title";
  EXPECT_GT(brightPixels(placeholder, 383, 410, 400, 880, 90), 200) << "no message";
  EXPECT_EQ(brightPixels(placeholder, 0, 250, 0, kWidth, 60), 0) << "not the dark gradient";
  EXPECT_TRUE(receiver->line("omvia: camera on, in use").hasMatch()) << "the reader was not seen";

  // A red phone: its picture fills the camera's frame in its colour.
  auto phone = pairPhone({"--color", "#c83c1e", "--width", "640", "--height", "360"});
  ASSERT_TRUE(phoneStreaming()) << log();
  const auto picture = lastPicture(home.path().toStdString());
  ASSERT_EQ(picture.size(), size_t(kWidth) * kHeight * 3);
  const uint8_t* centre = picture.data() + (size_t(kHeight / 2) * kWidth + kWidth / 2) * 3;
  EXPECT_NEAR(centre[2], 0xc8, 16) << "red";
  EXPECT_NEAR(centre[1], 0x3c, 16) << "green";
  EXPECT_NEAR(centre[0], 0x1e, 16) << "blue";

  receiver->command("camera off");
  EXPECT_TRUE(receiver->line("omvia: camera off").hasMatch()) << log();
  EXPECT_TRUE(waitUntil([] { return !cameraNodeExists(); }, 10000)) << "the node stayed";
  EXPECT_EQ(receiver->terminate(), 0);
}

TEST_F(OutputsTest, CameraStaysOffWhenItsAutomaticStartIsOffUntilTurnedOn) {
  storePreference("vcamAutoStart", false);
  startReceiver();
  ASSERT_TRUE(receiver->line("omvia: camera off").hasMatch()) << log();
  e2e::waitUntil([] { return false; }, 1500);  // the start-up has settled; still no node
  EXPECT_FALSE(cameraNodeExists());
  receiver->command("camera on");
  EXPECT_TRUE(receiver->line("omvia: camera on, not in use").hasMatch()) << log();
  EXPECT_TRUE(waitUntil([] { return cameraNodeExists(); }, 10000));
  // Wrong commands are refused with a reason.
  receiver->command("camera maybe");
  EXPECT_TRUE(waitUntil([&] { return receiver->errors().contains("omvia: camera needs on or off"); }));
  EXPECT_EQ(receiver->terminate(), 0);
  EXPECT_FALSE(cameraNodeExists()) << "the camera outlived the receiver";
}
