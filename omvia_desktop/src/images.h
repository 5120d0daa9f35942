// Pictures for the native plug-in as raw RGBA: an image file chosen by the
// user, decoded and scaled down off the event loop, with the reason it could
// not be used when it cannot.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace omvia::app {

// Rows top to bottom without gaps, four bytes a pixel: red, green, blue, alpha.
struct RgbaImage {
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// A decoded picture, or why there is none (a sentence for the user).
struct RgbaLoad {
  std::optional<RgbaImage> image;
  QString error;
};

// Files and pictures larger than these are refused before decoding.
constexpr qint64 kMaxImageFileBytes = 256ll * 1024 * 1024;
constexpr qint64 kMaxImagePixels = 100ll * 1000 * 1000;

// The file's first frame with its longest side at most maxSide (never
// enlarged), keeping the aspect ratio.
RgbaLoad loadRgbaNow(const QString& path, int maxSide = 1920);
// The same on a worker thread; the caller's event loop keeps running.
QCoro::Task<RgbaLoad> loadRgba(const QString& path, int maxSide = 1920);

}  // namespace omvia::app
