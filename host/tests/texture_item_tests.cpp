// The item that draws engine textures: a registered RGBA picture reaches the
// screen with its colours, orientation and shape in each fill mode, a new
// frame replaces the old one in the same texture while the size stays and in
// a new one when it changes. Runs on the software scene graph and, as
// texture_item_tests_opengl, on OpenGL under a virtual X server.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <QtQuick/private/qquickitem_p.h>
#include <QSGSimpleTextureNode>
#include <vector>

#include "scene_graph_backend.h"
#include "texture_item.h"

namespace {

// A picture whose left half is red and right half blue, with a black band
// along its bottom eighth, RGBA bytes; `green` tells frames apart.
struct Picture {
  std::vector<uint8_t> bytes;
  engine::PixelBuffer buffer;
  Picture(size_t width, size_t height, uint8_t green = 0) : bytes(width * height * 4) {
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x) {
        uint8_t* p = &bytes[(y * width + x) * 4];
        const bool left = x < width / 2;
        const bool band = y >= height - height / 8;
        p[0] = left && !band ? 255 : 0;
        p[1] = band ? 0 : green;
        p[2] = left || band ? 0 : 255;
        p[3] = 255;
      }
    buffer = {bytes.data(), width, height};
  }
};

class TextureItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::TextureItem::setRegistry(&registry_);
    window_.resize(400, 200);
    window_.setColor(Qt::black);
    item_ = new host::TextureItem(window_.contentItem());
    item_->setSize({400, 200});
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  void TearDown() override { host::TextureItem::setRegistry(nullptr); }

  int64_t show(const Picture* picture) {
    const int64_t id = registry_.registerTexture([picture](size_t, size_t) { return &picture->buffer; });
    item_->setTextureId(id);
    return id;
  }
  QImage grab() {
    item_->update();
    return window_.grabWindow();
  }

  engine::TextureRegistry registry_;
  QQuickWindow window_;
  host::TextureItem* item_ = nullptr;
};

TEST_F(TextureItemTest, ColoursAndShapeInEveryFillMode) {
  // A 100×100 picture in a 400×200 item.
  Picture square(100, 100);
  show(&square);
  struct Case {
    host::TextureItem::FillMode mode;
    QPoint point;
    QColor expected;
  };
  const Case cases[] = {
      {host::TextureItem::Stretch, {10, 100}, Qt::red},    {host::TextureItem::Stretch, {390, 100}, Qt::blue},
      {host::TextureItem::Fit, {10, 100}, Qt::black},      {host::TextureItem::Fit, {110, 100}, Qt::red},
      {host::TextureItem::Fit, {290, 100}, Qt::blue},      {host::TextureItem::Fit, {390, 100}, Qt::black},
      {host::TextureItem::Cover, {10, 10}, Qt::red},       {host::TextureItem::Cover, {390, 190}, Qt::blue},
  };
  for (const Case& c : cases) {
    item_->setFillMode(c.mode);
    const QImage shot = grab();
    EXPECT_EQ(shot.pixelColor(c.point * shot.devicePixelRatio()).name(), c.expected.name())
        << "mode " << c.mode << " at " << c.point.x() << "," << c.point.y();
  }
}

// The texture the item's node shows, to tell a reused one from a new one.
QSGTexture* shownTexture(QQuickItem* item) {
  auto* node = static_cast<QSGSimpleTextureNode*>(QQuickItemPrivate::get(item)->paintNode);
  return node ? node->texture() : nullptr;
}

TEST_F(TextureItemTest, NewFramesGoIntoTheSameTextureUntilTheSizeChanges) {
  // Stretched over the 400×200 item: red at the left, blue at the right,
  // the black band at the bottom, green telling the frames apart.
  const Picture frames[] = {{64, 32, 0},   {64, 32, 255}, {64, 32, 128},  // one size
                            {48, 96, 255}, {48, 96, 0},                   // taller
                            {64, 32, 64}};                                // back again
  const Picture* shown = &frames[0];
  int reads = 0;
  const int64_t id = registry_.registerTexture([&](size_t, size_t) {
    ++reads;
    return &shown->buffer;
  });
  item_->setTextureId(id);
  QSGTexture* previous = nullptr;
  QSize previousSize;
  for (const Picture& frame : frames) {
    shown = &frame;
    host::TextureItem::frameAvailable(id);
    const QImage shot = grab();
    const int index = int(&frame - frames);
    const int green = frame.bytes[1];
    const auto at = [&](int x, int y) { return shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio()).name(); };
    EXPECT_EQ(at(10, 60), QColor(255, green, 0).name()) << "frame " << index;
    EXPECT_EQ(at(390, 60), QColor(0, green, 255).name()) << "frame " << index;
    EXPECT_EQ(at(10, 197), QColor(Qt::black).name()) << "frame " << index;
    const QSize size(int(frame.buffer.width), int(frame.buffer.height));
    QSGTexture* texture = shownTexture(item_);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureSize(), size);
    if (previous) EXPECT_EQ(texture == previous, size == previousSize) << "frame " << index;
    previous = texture;
    previousSize = size;
  }
  // Only marked frames are read: placing the picture anew does not read it.
  item_->setFillMode(host::TextureItem::Fit);
  item_->setSize({300, 200});
  grab();
  EXPECT_EQ(reads, int(std::size(frames)));
}

TEST_F(TextureItemTest, ATextureWithoutAPictureShowsNothingOfThePreviousOne) {
  Picture picture(64, 32);
  const Picture* current = &picture;
  const int64_t id = registry_.registerTexture([&](size_t, size_t) { return current ? &current->buffer : nullptr; });
  item_->setTextureId(id);
  EXPECT_EQ(grab().pixelColor(10, 60).name(), QColor(Qt::red).name());
  // The same texture without a new picture keeps its last one on screen ...
  current = nullptr;
  host::TextureItem::frameAvailable(id);
  EXPECT_EQ(grab().pixelColor(10, 60).name(), QColor(Qt::red).name());
  // ... another one that has none yet shows the background, not the old picture.
  const int64_t empty = registry_.registerTexture([](size_t, size_t) { return nullptr; });
  item_->setTextureId(empty);
  EXPECT_EQ(grab().pixelColor(10, 60).name(), QColor(Qt::black).name());
  EXPECT_EQ(shownTexture(item_), nullptr);
  current = &picture;
  item_->setTextureId(id);
  EXPECT_EQ(grab().pixelColor(10, 60).name(), QColor(Qt::red).name());
}

TEST(Placement, FitAndCoverKeepThePictureShape) {
  struct Case {
    QSizeF picture;
    QRectF item;
    host::TextureItem::FillMode mode;
    QRectF target, source;
  };
  const Case cases[] = {
      // a landscape phone in a square item: bars above and below, or the sides cut
      {{1280, 720}, {0, 0, 400, 400}, host::TextureItem::Fit, {0, 87.5, 400, 225}, {0, 0, 1280, 720}},
      {{1280, 720}, {0, 0, 400, 400}, host::TextureItem::Cover, {0, 0, 400, 400}, {280, 0, 720, 720}},
      // a portrait phone in a landscape item
      {{720, 1280}, {0, 0, 640, 360}, host::TextureItem::Fit, {218.75, 0, 202.5, 360}, {0, 0, 720, 1280}},
      {{720, 1280}, {0, 0, 640, 360}, host::TextureItem::Cover, {0, 0, 640, 360}, {0, 437.5, 720, 405}},
      {{720, 1280}, {0, 0, 640, 360}, host::TextureItem::Stretch, {0, 0, 640, 360}, {0, 0, 720, 1280}},
  };
  for (const Case& c : cases) {
    const host::Placement placed = host::place(c.picture, c.item, c.mode);
    EXPECT_EQ(placed.target, c.target) << c.mode;
    EXPECT_EQ(placed.source, c.source) << c.mode;
  }
}

TEST(SceneGraphBackend, SoftwareRasterisersAreRecognised) {
  struct Case {
    const char* renderer;
    bool software;
  };
  for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
                        Case{"Software Rasterizer", true}, Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                        Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false}, Case{"AMD Radeon RX 6600 (radeonsi)", false}})
    EXPECT_EQ(host::isSoftwareRasterizer(c.renderer), c.software) << c.renderer;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
