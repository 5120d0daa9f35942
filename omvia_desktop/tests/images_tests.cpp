/*
 * Checks picture loading, the drawn placeholder and the naming of media files against real files
 * and pixels. The helpers encode pictures in memory, ImageFiles writes them to a temporary folder,
 * and loadRgba is run to its end through runTask, giving either a picture or an error text. The
 * placeholder tests look at bands of rows in the raw RGBA bytes instead of comparing with a stored
 * picture, so they depend on the 1280 by 720 layout but not on the exact shape of the letters.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <unistd.h>

#include "../../omvia_native/tests/run_task.h"
#include "images.h"
#include "media_files.h"
#include "placeholder.h"

using namespace omvia::app;

namespace {

// A failed save is reported but does not stop the test; the caller then goes on with whatever
// bytes were written.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return bytes;
}

// The default colour has three clearly different channels, so a loader that swaps red and blue is
// caught.
QImage filled(int width, int height, QColor colour = QColor(200, 40, 10)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Detail everywhere, so a cut file loses picture data, not just its end marker.
QImage noisy(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // The products soon exceed 255; qRgb keeps the low eight bits of each channel, which makes the
  // values wrap and neighbouring pixels differ.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) ^ y, (y * 13) ^ x, (x * y) & 0xFF));
  return image;
}

// A JPEG whose frame header claims another size: decoders read the size from
// there before any pixel.
QByteArray jpegClaiming(int width, int height) {
  QByteArray bytes = encoded(filled(16, 16), "JPEG");
  // FF C0 opens the baseline frame header. Two bytes of length and one of sample precision follow
  // the marker, then the height and the width, each with its high byte first; hence the offsets 5
  // to 8. A height of 20000 is 4E20 and is written as 4E, 20. The pixel data stays that of the 16
  // by 16 picture.
  const qsizetype sof = bytes.indexOf("\xFF\xC0");
  EXPECT_GT(sof, 0);
  bytes[sof + 5] = char(height >> 8);
  bytes[sof + 6] = char(height & 0xFF);
  bytes[sof + 7] = char(width >> 8);
  bytes[sof + 8] = char(width & 0xFF);
  return bytes;
}

// Each test gets a folder of its own, which is deleted together with its files when the fixture
// goes away.
class ImageFiles : public ::testing::Test {
 protected:
  // The QFile closes on return, so the bytes are on disk before the path is used.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(ImageFiles, LoadsScaledDownToTheLongestSideNeverEnlarged) {
  struct Case {
    const char* format;
    int width, height, maxSide;
    int expectWidth, expectHeight;
  };
  // The longer side is brought down to maxSide and the other follows in proportion: 4000 by 3000
  // at 1920 gives 3000 * 1920 / 4000 = 1440, and 3000 by 4000 at 288 gives 216 by 288. Pictures at
  // or below the limit keep their size, down to a single pixel.
  for (const Case& c : std::vector<Case>{{"PNG", 4000, 3000, 1920, 1920, 1440},
                                         {"JPEG", 4000, 3000, 1920, 1920, 1440},
                                         {"PNG", 1000, 800, 1920, 1000, 800},
                                         {"PNG", 3000, 4000, 288, 216, 288},
                                         {"JPEG", 1920, 1080, 1920, 1920, 1080},
                                         {"PNG", 1, 1, 1920, 1, 1}}) {
    const QString path = write(QStringLiteral("p.") + c.format, encoded(filled(c.width, c.height), c.format));
    const RgbaLoad loaded = test_support::runTask(loadRgba(path, c.maxSide));
    ASSERT_TRUE(loaded.image) << c.width << "x" << c.height << " " << loaded.error.toStdString();
    EXPECT_EQ(loaded.image->width, c.expectWidth) << c.format << " " << c.width << "x" << c.height;
    EXPECT_EQ(loaded.image->height, c.expectHeight) << c.format << " " << c.width << "x" << c.height;
    // Four bytes a pixel and no padding between rows; the index of the centre pixel below relies
    // on that. The check is fatal because a shorter buffer would be read past its end.
    ASSERT_EQ(loaded.image->rgba.size(), size_t(c.expectWidth) * c.expectHeight * 4);
    // Red, green, blue, alpha in that order (JPEG is lossy: near the colour).
    const uint8_t* centre = loaded.image->rgba.data() + 4 * ((c.expectHeight / 2) * c.expectWidth + c.expectWidth / 2);
    EXPECT_NEAR(centre[0], 200, 6);
    EXPECT_NEAR(centre[1], 40, 6);
    EXPECT_NEAR(centre[2], 10, 6);
    EXPECT_EQ(centre[3], 255);
  }
}

TEST_F(ImageFiles, KeepsTransparency) {
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(QColor(0, 0, 255, 64));
  const RgbaLoad loaded = test_support::runTask(loadRgba(write("a.png", encoded(image, "PNG")), 100));
  ASSERT_TRUE(loaded.image);
  // Blue stays at 255 beside an alpha of 64, so the colours are not multiplied by alpha; if they
  // were, blue would be about 64.
  EXPECT_EQ(loaded.image->rgba[2], 255);
  EXPECT_EQ(loaded.image->rgba[3], 64);
}

TEST_F(ImageFiles, RefusesWhatIsNoUsablePictureWithAReason) {
  const QByteArray png = encoded(noisy(256, 256), "PNG");
  const QByteArray jpeg = encoded(noisy(256, 256), "JPEG");
  struct Case {
    const char* name;
    QString path;
    const char* reason;
  };
  // An empty reason matches every text, so those cases only ask for some error, whose wording may
  // come from the system or the decoder. The huge JPEG has to be refused by its claimed size,
  // which the message repeats.
  const std::vector<Case> cases{
      {"missing file", dir.filePath("nothing.png"), "No such file"},
      {"a folder", dir.path(), ""},
      {"empty file", write("empty.png", {}), "empty"},
      {"text", write("notes.png", "just some words, not a picture\n"), "not a picture"},
      {"truncated PNG", write("cut.png", png.left(png.size() / 2)), ""},
      {"truncated JPEG", write("cut.jpg", jpeg.left(jpeg.size() * 2 / 3)), "cut short"},
      {"huge JPEG", write("huge.jpg", jpegClaiming(20000, 20000)), "too large (20000 × 20000)"},
  };
  for (const Case& c : cases) {
    const RgbaLoad loaded = test_support::runTask(loadRgba(c.path, 1920));
    EXPECT_FALSE(loaded.image) << c.name;
    EXPECT_FALSE(loaded.error.isEmpty()) << c.name;
    EXPECT_TRUE(loaded.error.contains(QString::fromUtf8(c.reason))) << c.name << ": " << loaded.error.toStdString();
  }
}

TEST(Placeholder, DrawsTitleAndMessageOnTheGradient) {
  const RgbaImage picture = renderPlaceholder(QStringLiteral("Waiting for connection\u2026"));
  ASSERT_EQ(picture.width, 1280);
  ASSERT_EQ(picture.height, 720);
  ASSERT_EQ(picture.rgba.size(), size_t(1280) * 720 * 4);
  // Gives a pointer to the pixel's four bytes, with no check of the range.
  auto pixel = [&](int x, int y) { return picture.rgba.data() + 4 * (size_t(y) * 1280 + x); };
  // Corners: the gradient's ends, opaque.
  EXPECT_EQ(pixel(0, 0)[0], 0x0B);
  EXPECT_EQ(pixel(0, 0)[2], 0x17);
  EXPECT_NEAR(pixel(1279, 719)[0], 0x0E, 1);
  EXPECT_EQ(pixel(640, 10)[3], 255);

  // The title row around y = 331 and the message row around y = 396 carry
  // bright text pixels; between and far above them there are none.
  auto brightIn = [&](int top, int bottom, int left = 0, int right = 1280) {
    // Red alone tells text from background: the gradient runs from about 11 to 14 in red, far
    // below the limit of 120.
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += pixel(x, y)[0] > 120;
    return count;
  };
  EXPECT_GT(brightIn(305, 355), 500);
  EXPECT_GT(brightIn(383, 410), 200);
  EXPECT_EQ(brightIn(0, 250), 0);
  EXPECT_EQ(brightIn(420, 720), 0);
  // Centred: about as much text left of the middle as right of it.
  const int left = brightIn(383, 410, 0, 640), right = brightIn(383, 410, 640, 1280);
  EXPECT_NEAR(double(left) / (left + right), 0.5, 0.1);

  // Another message changes only the message row.
  const RgbaImage other = renderPlaceholder(QStringLiteral("Something else"));
  // The first 370 rows include the title, which ends above row 355, and must match byte for byte.
  // The next check makes sure that the message really changed something below them.
  EXPECT_TRUE(std::equal(picture.rgba.begin(), picture.rgba.begin() + 4 * 1280 * 370, other.rgba.begin()));
  EXPECT_NE(picture.rgba, other.rgba);
}

TEST(Placeholder, ALongMessageStaysOnOneLineCutAtBothEdges) {
  // Three hundred wide letters need far more than 1280 pixels, so the line has to run past both
  // edges.
  const RgbaImage picture = renderPlaceholder(QString(300, QLatin1Char('W')));
  auto bright = [&](int x, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      if (picture.rgba[4 * (size_t(y) * 1280 + x)] > 100) return true;
    return false;
  };
  int leftEdge = 0, rightEdge = 0;
  // A single column may fall into a gap between strokes, so twenty columns are looked at on each
  // side and one bright column is enough.
  for (int x = 0; x < 20; ++x) leftEdge += bright(x, 383, 410);
  for (int x = 1260; x < 1280; ++x) rightEdge += bright(x, 383, 410);
  EXPECT_GT(leftEdge, 0);
  EXPECT_GT(rightEdge, 0);
  for (int x = 0; x < 1280; ++x) ASSERT_FALSE(bright(x, 420, 720)) << "a second line at x " << x;
}

TEST(MediaFiles, NamesByLocalTimeAndNeverReusesAName) {
  EXPECT_EQ(mediaTimeStamp(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7))), "20260305_090407");
  QTemporaryDir dir;
  const QString folder = dir.filePath("Videos/Omvia");  // created with its parent
  const QDateTime when(QDate(2026, 12, 31), QTime(23, 59, 59));
  // Only names the path for now. The file is made further down, after the first create() has made
  // its folder.
  QFile existing(QDir(dir.path()).filePath("Videos/Omvia/Omvia_20261231_235959.png"));
  const MediaFile first = MediaFile::create(folder, when, ".mp4");
  ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
  EXPECT_EQ(first.path, folder + "/Omvia_20261231_235959.mp4");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("an earlier picture");
  existing.close();
  // The plain .png name is taken by the earlier picture, so numbering starts at _2. Nothing is
  // written to the second file before the third is asked for, yet the third gets _3: create() has
  // to claim the name itself, not just look for a free one.
  const MediaFile second = MediaFile::create(folder, when, ".png");
  const MediaFile third = MediaFile::create(folder, when, ".png");
  EXPECT_EQ(second.path, folder + "/Omvia_20261231_235959_2.png");
  EXPECT_EQ(third.path, folder + "/Omvia_20261231_235959_3.png");
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), "an earlier picture");
}

TEST(MediaFiles, AnUnusableFolderIsAnError) {
  QTemporaryDir dir;
  // A plain file stands where a parent folder would be needed, which makes creating the folder
  // fail for root as well.
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QDateTime now = QDateTime::currentDateTime();
  const MediaFile underFile = MediaFile::create(dir.filePath("file/Omvia"), now, ".png");
  EXPECT_TRUE(underFile.path.isEmpty());
  EXPECT_TRUE(underFile.error.contains("cannot create the folder")) << underFile.error.toStdString();

  ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
  // Without the write permission the folder can be entered and listed but takes no new file, so
  // this fails one step later than the case above, with its own message.
  QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const MediaFile readOnly = MediaFile::create(dir.filePath("locked"), now, ".png");
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_TRUE(readOnly.path.isEmpty());
    EXPECT_TRUE(readOnly.error.contains("cannot create a file")) << readOnly.error.toStdString();
  }
}
