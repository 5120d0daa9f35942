// The item that draws engine textures: a registered RGBA picture reaches the
// screen with its colours and its shape in each fill mode, and a new frame
// replaces the old one.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <vector>

#include "scene_graph_backend.h"
#include "texture_item.h"

namespace {

// A picture whose left half is red and right half blue, RGBA bytes.
struct Picture {
  std::vector<uint8_t> bytes;
  engine::PixelBuffer buffer;
  Picture(size_t width, size_t height, uint8_t green = 0) : bytes(width * height * 4) {
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x) {
        uint8_t* p = &bytes[(y * width + x) * 4];
        const bool left = x < width / 2;
        p[0] = left ? 255 : 0;
        p[1] = green;
        p[2] = left ? 0 : 255;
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

TEST_F(TextureItemTest, ANewFrameReplacesThePreviousOneAndANewSizeIsTakenAtOnce) {
  Picture first(64, 32, 0);
  Picture second(32, 32, 255);
  const Picture* shown = &first;
  const int64_t id = registry_.registerTexture([&](size_t, size_t) { return &shown->buffer; });
  item_->setTextureId(id);
  EXPECT_EQ(grab().pixelColor(10, 100).name(), QColor(255, 0, 0).name());
  for (int frame = 0; frame < 3; ++frame) {  // several frames through the two reused buffers
    shown = frame % 2 ? &first : &second;
    host::TextureItem::frameAvailable(id);
    const QImage shot = grab();
    EXPECT_EQ(shot.pixelColor(10, 100).name(), QColor(255, shown == &second ? 255 : 0, 0).name()) << frame;
  }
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
