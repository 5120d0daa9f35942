/*
 * Turns a picture file into tightly packed RGBA bytes, or into an error text naming the file.
 * loadRgbaNow reads the whole file into memory, refuses it on size, format or a missing JPEG
 * ending, and only then does the scaled decode that exportRgba copies out. loadRgba runs that same
 * function on a worker thread and hands back a task for its future.
 */
#include "images.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace omvia::app {

namespace {

// A JPEG stream ends with its end-of-image marker; the decoder pads a file
// cut short with grey instead of failing.
bool jpegCutShort(const QByteArray& bytes) {
  if (!bytes.startsWith("\xFF\xD8")) return false;
  // Trailing zeros and line breaks after the marker are tolerated: FF D9 0A 00 still counts as
  // complete.
  qsizetype end = bytes.size();
  while (end > 2 && (bytes[end - 1] == '\0' || bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) --end;
  // At least four bytes are needed, so the start marker and the end marker cannot overlap.
  return !(end >= 4 && uchar(bytes[end - 2]) == 0xFF && uchar(bytes[end - 1]) == 0xD9);
}

RgbaImage exportRgba(const QImage& decoded) {
  const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
  RgbaImage out;
  out.width = rgba.width();
  out.height = rgba.height();
  const qsizetype row = qsizetype(out.width) * 4;
  out.rgba.resize(size_t(row) * out.height);
  // Copying row by row keeps the output free of gaps whatever the line stride of the QImage.
  for (int y = 0; y < out.height; ++y) std::memcpy(out.rgba.data() + row * y, rgba.constScanLine(y), size_t(row));
  return out;
}

RgbaLoad failure(const QString& path, const QString& why) {
  return {std::nullopt, QFileInfo(path).fileName() + QStringLiteral(": ") + why};
}

}  // namespace

RgbaLoad loadRgbaNow(const QString& path, int maxSide) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return failure(path, file.errorString());
  // Checked before readAll, so an oversized file is never loaded into memory.
  if (file.size() > kMaxImageFileBytes) return failure(path, QStringLiteral("the file is too large"));
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return failure(path, file.errorString());
  if (bytes.isEmpty()) return failure(path, QStringLiteral("the file is empty"));

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return failure(path, QStringLiteral("not a picture in a known format"));
  QSize full = reader.size();
  if (!full.isValid()) {
    // The format does not tell its size up front: decode it once to learn it.
    const QImage probe = reader.read();
    if (probe.isNull()) return failure(path, reader.errorString());
    full = probe.size();
    // The probe consumed the data, so the buffer is rewound and the reader set up afresh for the
    // real decode.
    buffer.seek(0);
    reader.setDevice(&buffer);
  }
  if (full.isEmpty()) return failure(path, QStringLiteral("the picture has no pixels"));
  // Widened to 64 bits because the product of two ints can overflow; 12000 × 9000 is 108 million
  // and is refused.
  if (qint64(full.width()) * full.height() > kMaxImagePixels) {
    return failure(path, QStringLiteral("the picture is too large (%1 × %2)").arg(full.width()).arg(full.height()));
  }
  if (jpegCutShort(bytes)) return failure(path, QStringLiteral("the file is cut short"));

  // The upper bound of 1 prevents enlarging; a zero or negative maxSide gives scale 0, which the
  // minimums below turn into one pixel.
  const double scale = std::clamp(double(std::max(maxSide, 0)) / std::max(full.width(), full.height()), 0.0, 1.0);
  if (scale < 1) {
    const int width = std::max(1, int(std::lround(full.width() * scale)));
    // Derived from the rounded width to keep the proportions: 4000 × 3000 at 1920 gives 1920 ×
    // 1440, and 5000 × 1 gives height 1, not 0.
    const int height = std::max(1, int(std::lround(double(full.height()) * width / full.width())));
    reader.setScaledSize(QSize(width, height));
  }
  const QImage decoded = reader.read();
  if (decoded.isNull()) return failure(path, reader.errorString());
  return {exportRgba(decoded), {}};
}

namespace {

// Takes the future by value so that it lives in the coroutine while suspended.
QCoro::Task<RgbaLoad> awaitLoad(QFuture<RgbaLoad> load) { co_return co_await load; }

}  // namespace

// Not a coroutine itself: g++ 12 mishandles a lambda capturing a coroutine's
// parameters, so the worker is started here and only its future is awaited.
QCoro::Task<RgbaLoad> loadRgba(const QString& path, int maxSide) {
  // run() copies path and maxSide for the worker, so the caller's string need not outlive this
  // call.
  return awaitLoad(QtConcurrent::run(&loadRgbaNow, path, maxSide));
}

}  // namespace omvia::app
