// "Omvia Camera" as another program sees it: an independent PipeWire reader
// receives the placeholder picture while no phone streams and the phone's
// picture in its colours once one does; the node comes and goes with the
// camera commands and the stored automatic start.
#include <QFileInfo>
#include <QRegularExpression>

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
  {
    // A reader that stays long enough for the once-a-second status (the
    // placeholder is sent a few times a second).
    CameraConsumer reader(home.path().toStdString(), kWidth, kHeight, 20);
    EXPECT_TRUE(receiver->line("omvia: camera on, in use").hasMatch()) << "the reader was not seen";
    EXPECT_TRUE(reader.Finish(30));
  }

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
  EXPECT_TRUE(waitUntil([&] { return receiver->errors().contains("omvia: camera needs on, off or uninstall"); }));
  EXPECT_EQ(receiver->terminate(), 0);
  EXPECT_FALSE(cameraNodeExists()) << "the camera outlived the receiver";
}

TEST_F(OutputsTest, OutputSettingsAndPresetsFromTheConsole) {
  startReceiver();
  ASSERT_TRUE(receiver->line("omvia: camera on, not in use").hasMatch()) << log();
  const QString name = QStringLiteral("Studio \u00DCn\u00EFc\u00F8d\u00E9 ../../etc/passwd [x]=y");
  receiver->command("preset save " + name);  // the 1280 × 720 output
  receiver->command(R"(output {"width":640,"height":360})");
  // The camera follows the new size.
  ASSERT_TRUE(waitUntil([] { return cameraNodeOffers(640, 360); }, 10000)) << log();
  omvia::testing::CameraConsumer small(home.path().toStdString(), 640, 360, 2);
  EXPECT_TRUE(small.Finish(30)) << "no 640 × 360 picture";
  EXPECT_EQ(small.Pictures().size(), 2u);

  receiver->command("preset apply " + name);
  ASSERT_TRUE(waitUntil([] { return cameraNodeOffers(kWidth, kHeight); }, 10000)) << log();
  omvia::testing::CameraConsumer large(home.path().toStdString(), kWidth, kHeight, 2);
  EXPECT_TRUE(large.Finish(30)) << "the preset's 1280 × 720 did not come back";
  receiver->command("preset rename " + name + " => Evening");
  receiver->command("presets");
  EXPECT_TRUE(receiver->line("omvia: preset Evening").hasMatch()) << log();
  receiver->command("preset rename Evening => " + name);
  receiver->command("presets");
  EXPECT_TRUE(receiver->line(QRegularExpression::escape("omvia: preset " + name)).hasMatch()) << log();

  struct Refused {
    const char* command;
    const char* reason;
  };
  for (const Refused& r : std::vector<Refused>{{R"(output {"width":"wide"})", "output settings refused"},
                                               {"output [1,2]", "output needs a JSON object"},
                                               {"preset apply nothing-like-this", "no preset named"},
                                               {"record pause", "record needs start or stop"},
                                               {"audio no-such-device", "no audio output"},
                                               {"language klingon", "no language klingon"},
                                               {"fly away", "unknown command: fly"}}) {
    receiver->command(r.command);
    EXPECT_TRUE(waitUntil([&] { return receiver->errors().contains(QStringLiteral("omvia: ") + r.reason); }))
        << r.command << "\n" << log();
  }
  EXPECT_EQ(receiver->terminate(), 0);
  const QSettings stored(home.filePath(".config/Omvia/Omvia.conf"), QSettings::IniFormat);
  EXPECT_TRUE(stored.value("presets").toString().contains(name)) << stored.value("presets").toString().toStdString();
}
