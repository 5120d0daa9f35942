// What showing a phone's picture costs the window: a 1080p picture at 30
// frames a second goes through the preview item (TextureItem) into a window,
// once the way the item does it (one texture per picture size, each frame
// only uploads its pixels) and once the way it did before (a new texture for
// every frame). The two take turns, a few rounds each, in one process on the
// same scene-graph backend; printed are the process's processor time per
// drawn frame (medians of the rounds) and their ratio.
//
// Run: build/bin/preview_upload_bench [seconds per round] (default 3)
//   on OpenGL:   QT_QUICK_BACKEND=rhi QSG_RHI_BACKEND=opengl xvfb-run -a build/bin/preview_upload_bench
//   in software: QT_QUICK_BACKEND=software xvfb-run -a build/bin/preview_upload_bench
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "texture_item.h"

namespace {

// The item as it was: every frame in a texture of its own (the node, and with
// it the texture it owns, is made anew for each frame).
class TexturePerFrameItem : public host::TextureItem {
 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override {
    delete old;
    return TextureItem::updatePaintNode(nullptr, data);
  }
};

double processorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Two 1080p RGBA pictures in turn, so that every frame has new pixels.
struct Phone {
  static constexpr size_t kWidth = 1920, kHeight = 1080;
  std::vector<uint8_t> pictures[2];
  engine::PixelBuffer buffers[2];
  int shown = 0;
  Phone() {
    for (int i = 0; i < 2; ++i) {
      pictures[i].resize(kWidth * kHeight * 4);
      for (size_t p = 0; p < kWidth * kHeight; ++p) {
        uint8_t* px = &pictures[i][p * 4];
        px[0] = uint8_t(p % kWidth);
        px[1] = uint8_t(p / kWidth + i * 128);
        px[2] = uint8_t(i * 255);
        px[3] = 255;
      }
      buffers[i] = {pictures[i].data(), kWidth, kHeight};
    }
  }
};

struct Round {
  double millisecondsPerFrame;
  int frames;
};

// Shows the phone for `seconds` in an item of that kind; processor time of
// the whole process (main thread, render thread, rasteriser threads) per
// frame the window drew.
template <typename Item>
Round showFor(QQuickWindow& window, engine::TextureRegistry& registry, Phone& phone, int seconds) {
  const int64_t id = registry.registerTexture([&phone](size_t, size_t) { return &phone.buffers[phone.shown]; });
  auto* item = new Item;
  item->setParentItem(window.contentItem());
  item->setSize(window.size());
  item->setFillMode(host::TextureItem::Cover);
  item->setTextureId(id);
  // Settle: the first frames make the window's own resources.
  QTimer frames;
  frames.setTimerType(Qt::PreciseTimer);
  QObject::connect(&frames, &QTimer::timeout, [&] {
    phone.shown = 1 - phone.shown;
    registry.markFrameAvailable(id);
  });
  frames.start(1000 / 30);
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();

  int drawn = 0;
  const auto counter = QObject::connect(&window, &QQuickWindow::frameSwapped, [&drawn] { ++drawn; });
  const double before = processorSeconds();
  QEventLoop run;
  QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
  run.exec();
  const double used = processorSeconds() - before;
  QObject::disconnect(counter);
  frames.stop();
  delete item;
  registry.unregisterTexture(id);
  return {drawn ? used * 1000 / drawn : 0, drawn};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char* apiName(QSGRendererInterface::GraphicsApi api) {
  switch (api) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "OpenGL";
    case QSGRendererInterface::Vulkan: return "Vulkan";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  constexpr int kRounds = 3;
  engine::TextureRegistry registry;
  registry.setFrameListener([](int64_t id) { host::TextureItem::frameAvailable(id); });
  host::TextureItem::setRegistry(&registry);
  Phone phone;
  QQuickWindow window;
  window.resize(960, 540);
  window.show();

  std::vector<double> reused, perFrame;
  int reusedFrames = 0, perFrameFrames = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Round now = showFor<host::TextureItem>(window, registry, phone, seconds);
    const Round before = showFor<TexturePerFrameItem>(window, registry, phone, seconds);
    reused.push_back(now.millisecondsPerFrame);
    perFrame.push_back(before.millisecondsPerFrame);
    reusedFrames += now.frames;
    perFrameFrames += before.frames;
  }
  const double now = median(reused), before = median(perFrame);
  std::printf("preview of a 1080p30 picture in a 960x540 window, %s scene graph, %d rounds of %d s each way\n",
              apiName(window.rendererInterface()->graphicsApi()), kRounds, seconds);
  std::printf("  new texture every frame   %6.2f ms of processor per drawn frame (%d frames drawn)\n", before,
              perFrameFrames);
  std::printf("  one texture, new pixels   %6.2f ms of processor per drawn frame (%d frames drawn)\n", now,
              reusedFrames);
  std::printf("  reused texture costs %.2f x the texture per frame\n", now / before);
  host::TextureItem::setRegistry(nullptr);
  return reusedFrames > 0 && perFrameFrames > 0 ? 0 : 1;
}
