// Snapshots and pictures through the headless commands: every snapshot is a
// new file, a folder that cannot be used or a full disk is reported and never
// reported saved, and pictures that cannot be used leave the previous one.
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>

#include "outputs_fixture.h"

namespace {

using e2e::OutputsTest;
using e2e::waitUntil;

// Waits until the output has a picture (the placeholder comes after a short
// delay without a phone) by reading one frame of the camera.
void waitForOutput(const QTemporaryDir& home) {
  omvia::testing::CameraConsumer consumer(home.path().toStdString(), 1280, 720, 1);
  ASSERT_TRUE(consumer.Finish(30)) << "no picture from the camera";
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// A shell script that runs the receiver in its own mount namespace with a
// tiny file system over its Videos and Pictures folders.
QString programOnAFullDisk(const QTemporaryDir& home) {
  const QString script = home.filePath("full-disk.sh");
  writeFile(script, QStringLiteral("#!/bin/sh\n"
                                   "mkdir -p \"$HOME/Videos\" \"$HOME/Pictures\"\n"
                                   "exec unshare -rm sh -c 'mount -t tmpfs -o size=32k tmpfs \"$HOME/Videos\" && "
                                   "mount -t tmpfs -o size=32k tmpfs \"$HOME/Pictures\" && exec \"$0\"' %1\n")
                        .arg(QStringLiteral(OMVIA_DESKTOP_PATH))
                        .toUtf8());
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return script;
}

}  // namespace

TEST_F(OutputsTest, SnapshotsAreAlwaysNewFiles) {
  startReceiver();
  ASSERT_TRUE(receiver->line("omvia: camera on, not in use").hasMatch()) << log();
  waitForOutput(home);

  // Files already there under the names of the next seconds stay untouched.
  ASSERT_TRUE(QDir().mkpath(picturesFolder()));
  const QDateTime now = QDateTime::currentDateTime();
  QStringList earlier;
  for (int s = 0; s < 4; ++s) {
    earlier << QDir(picturesFolder()).filePath(now.addSecs(s).toString("'Omvia_'yyyyMMdd_HHmmss'.png'"));
    writeFile(earlier.back(), "an earlier picture");
  }
  receiver->command("snapshot");
  receiver->command("snapshot");
  ASSERT_TRUE(waitUntil([&] { return receiver->output().count("omvia: notice snapshotSaved") == 2; })) << log();
  for (const QString& path : earlier) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "an earlier picture") << path.toStdString();
  }
  QStringList details;
  for (const auto& line : receiver->output().split('\n')) {
    if (line.startsWith("omvia: notice snapshotSaved \u2013 ")) details << line.section(QStringLiteral(" \u2013 "), 1);
  }
  ASSERT_EQ(details.size(), 2);
  EXPECT_NE(details[0], details[1]);
  for (const QString& path : details) {
    EXPECT_FALSE(earlier.contains(path)) << path.toStdString();
    const QImage picture(path);
    EXPECT_EQ(picture.size(), QSize(1280, 720)) << path.toStdString();
  }
  EXPECT_EQ(receiver->terminate(), 0);
}

TEST_F(OutputsTest, FoldersThatCannotBeUsedAreReportedNeverSaved) {
  // Plain files where the Videos and Pictures folders belong.
  writeFile(home.filePath("Videos"), "not a folder");
  writeFile(home.filePath("Pictures"), "not a folder");
  startReceiver();
  ASSERT_TRUE(receiver->line("omvia: camera on, not in use").hasMatch()) << log();
  waitForOutput(home);
  receiver->command("snapshot");
  EXPECT_TRUE(noticeDetail("snapshotFailed").contains("cannot create the folder")) << log();
  receiver->command("record start");
  EXPECT_TRUE(noticeDetail("recordFailed").contains("cannot create the folder")) << log();
  EXPECT_FALSE(receiver->output().contains("Saved")) << log();
  EXPECT_EQ(receiver->terminate(), 0);
}

TEST_F(OutputsTest, AFullDiskIsReportedNeverSaved) {
  startReceiver(programOnAFullDisk(home));
  ASSERT_TRUE(receiver->line("omvia: camera on, not in use").hasMatch()) << log();
  waitForOutput(home);
  receiver->command("snapshot");
  EXPECT_FALSE(noticeDetail("snapshotFailed").isEmpty()) << log();
  EXPECT_FALSE(receiver->output().contains("snapshotSaved")) << log();
  EXPECT_EQ(receiver->terminate(), 0);
}

TEST_F(OutputsTest, PicturesThatCannotBeUsedKeepThePreviousOne) {
  startReceiver();
  ASSERT_TRUE(receiver->line("omvia: camera on, not in use").hasMatch()) << log();
  QImage logo(200, 100, QImage::Format_RGB32);
  logo.fill(QColor(255, 0, 255));
  ASSERT_TRUE(logo.save(home.filePath("logo.png")));
  receiver->command("overlay " + home.filePath("logo.png"));

  QByteArray jpeg;
  {
    QImage noise(64, 64, QImage::Format_RGB32);
    noise.fill(Qt::gray);
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "JPEG");
  }
  QByteArray huge = jpeg;  // the frame header claims 20000 × 20000
  const qsizetype sof = huge.indexOf("\xFF\xC0");
  ASSERT_GT(sof, 0);
  huge[sof + 5] = huge[sof + 7] = char(20000 >> 8);
  huge[sof + 6] = huge[sof + 8] = char(20000 & 0xFF);
  writeFile(home.filePath("huge.jpg"), huge);
  writeFile(home.filePath("cut.jpg"), jpeg.left(jpeg.size() / 2));
  writeFile(home.filePath("notes.png"), "these are words");
  struct Case {
    const char* file;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{{"huge.jpg", "too large"},
                                         {"cut.jpg", ""},
                                         {"notes.png", "not a picture"},
                                         {"missing.png", "No such file"}}) {
    receiver->command(QStringLiteral("overlay ") + home.filePath(c.file));
    const auto line = receiver->line(QStringLiteral("omvia: notice imageFailed \u2013 %1: (.*)").arg(c.file));
    ASSERT_TRUE(line.hasMatch()) << c.file << "\n" << log();
    EXPECT_TRUE(line.captured(1).contains(c.reason)) << line.captured(0).toStdString();
  }
  // The logo is still over the placeholder, 22 pixels from the top-left corner.
  omvia::testing::CameraConsumer consumer(home.path().toStdString(), 1280, 720, 2);
  ASSERT_TRUE(consumer.Finish(30));
  const auto pictures = consumer.Pictures();
  ASSERT_FALSE(pictures.empty());
  const uint8_t* inLogo = pictures.back().data() + (size_t(60) * 1280 + 100) * 3;
  EXPECT_GT(inLogo[0], 200);
  EXPECT_LT(inLogo[1], 60);
  EXPECT_GT(inLogo[2], 200);
  const QSettings stored(home.filePath(".config/Omvia/Omvia.conf"), QSettings::IniFormat);
  EXPECT_EQ(stored.value("overlayImage").toString().toStdString(), home.filePath("logo.png").toStdString());
  EXPECT_EQ(receiver->terminate(), 0);
}
