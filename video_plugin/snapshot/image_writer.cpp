/*
 * Turns a picture into JPEG or PNG bytes with TurboJPEG or libpng and writes them out through C
 * stdio. SaveImage drives the work: it checks the picture, lets the path choose the encoder,
 * collects the bytes in a vector and only then opens the file, because opening with "wb" already
 * empties it. Its failures all leave through Fail, and errno from the file steps is first mapped
 * to a status code.
 */
#include "snapshot/image_writer.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace omvia {
namespace {

// Windows-style status codes, so messages read the same on every platform.
constexpr uint32_t kFail = 0x80004005U;            // E_FAIL
constexpr uint32_t kInvalidArg = 0x80070057U;      // E_INVALIDARG
constexpr uint32_t kOutOfMemory = 0x8007000EU;     // E_OUTOFMEMORY
constexpr uint32_t kPathNotFound = 0x80070003U;    // ERROR_PATH_NOT_FOUND
constexpr uint32_t kAccessDenied = 0x80070005U;    // E_ACCESSDENIED
constexpr uint32_t kDiskFull = 0x80070070U;        // ERROR_DISK_FULL
constexpr int kJpegQuality = 92;

uint32_t StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case ENOSPC:
      return kDiskFull;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kFail;
  }
}

// Returns false so that a caller can set the message and leave in one statement; kPathNotFound,
// for example, gives "SaveImage failed (0x80070003)".
bool Fail(uint32_t status, std::string& message) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08lX)", "SaveImage", static_cast<unsigned long>(status));
  message = text;
  return false;
}

bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out) {
  std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
  if (!encoder) return false;
  // A null pointer makes TurboJPEG allocate the output itself, so tjFree has to run after success
  // and failure alike.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // BGRX reads the blue, green, red bytes of each pixel and ignores alpha.
  const int rc = tjCompress2(encoder.get(), image.data.data(), image.width, static_cast<int>(image.Stride()),
                             image.height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, kJpegQuality, TJFLAG_ACCURATEDCT);
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  return rc == 0;
}

// The io pointer is the vector that EncodePng handed to png_set_write_fn; libpng calls this
// repeatedly, so the bytes are appended.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A vector needs no flushing, but with a null flush function libpng would use its default one,
// which treats the io pointer as a FILE*.
void IgnorePngFlush(png_structp) {}

bool EncodePng(const Image& image, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so an error in a later png_ call ends in
  // this cleanup and a false return.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendPngBytes, IgnorePngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_set_bgr(png);  // our bytes are blue, green, red, alpha
  for (int32_t y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.Row(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

ImageFormat ImageFormatForPath(const std::string& path) {
  std::string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto endsWith = [&](const std::string& suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // The length check makes a bare ".jpg", only 4 characters long, a PNG.
  if (lower.size() >= 5 && (endsWith(".jpg") || endsWith(".jpeg"))) return ImageFormat::Jpeg;
  return ImageFormat::Png;
}

bool SaveImage(const Image& image, const std::string& path, std::string& message) {
  // With fewer bytes than stride times height the encoders would read past the end of the buffer.
  if (image.Empty() || image.data.size() < image.Stride() * static_cast<size_t>(image.height) || path.empty()) {
    return Fail(kInvalidArg, message);
  }
  std::vector<uint8_t> encoded;
  const bool ok = ImageFormatForPath(path) == ImageFormat::Jpeg ? EncodeJpeg(image, encoded) : EncodePng(image, encoded);
  if (!ok) return Fail(kFail, message);

  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return Fail(StatusFromErrno(errno), message);
  if (std::fwrite(encoded.data(), 1, encoded.size(), file.get()) != encoded.size()) {
    return Fail(StatusFromErrno(errno), message);
  }
  // Closing flushes buffered bytes, so a full disk may show up only here. release() gives up
  // ownership first, otherwise the deleter would close the file a second time.
  if (std::fclose(file.release()) != 0) return Fail(StatusFromErrno(errno), message);
  return true;
}

}  // namespace omvia
