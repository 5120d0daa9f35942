// The plug-in's picture types. `Image`: 4 bytes a pixel in memory order blue,
// green, red, alpha, rows top-down without gaps. `Gray`: one byte a pixel, used
// for masks. Operations resize destinations the caller owns instead of
// allocating their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace omvia {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> data;

  bool Empty() const { return width <= 0 || height <= 0; }
  size_t Stride() const { return static_cast<size_t>(width) * 4; }
  uint8_t* Row(int32_t y) { return data.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int32_t y) const { return data.data() + static_cast<size_t>(y) * Stride(); }
  // Sets the size; keeps the buffer's capacity so a steady size never reallocates.
  void Resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    data.resize(w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) * 4 : 0);
  }
};

struct Gray {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> data;

  bool Empty() const { return width <= 0 || height <= 0; }
  uint8_t* Row(int32_t y) { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
  const uint8_t* Row(int32_t y) const { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
  void Resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    data.resize(w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0);
  }
};

}  // namespace omvia
