// Colour adjustments and looks: three per-channel tables followed by a 3 x 4
// matrix in 12-bit fixed point, built once per configuration change.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/image.h"

namespace omvia {

// The colour fields of the pipeline configuration, at their neutral values.
struct ColorAdjust {
  float brightness = 0;
  float contrast = 0;
  float saturation = 0;
  float exposure = 0;  // stops
  float gamma = 1;
  float temperature = 0;
  float tint = 0;
  float hue = 0;  // degrees
  int32_t filter = 0;  // look number 1..9, anything else none
  float filterStrength = 1;
};

// Look numbers understood by ColorProcessor.
enum ColorLook : int32_t {
  kLookNone = 0, kLookMono, kLookSepia, kLookVivid, kLookWarm, kLookCool,
  kLookFade, kLookNoir, kLookChrome, kLookInvert,
};

class ColorProcessor {
 public:
  // A fresh processor is the identity.
  ColorProcessor();
  void Build(const ColorAdjust& adjust);
  // In place; alpha is kept. Does nothing for the identity.
  void Apply(Image& image) const;
  // One row of `width` pixels as Apply does it, from `row` into `out` (another
  // row of `width` pixels, or `row` itself).
  void ApplyRow(const uint8_t* row, int32_t width, uint8_t* out) const;

  bool identity() const { return identity_; }
  bool matrixActive() const { return matrixActive_; }
  // Tables by channel: 0 blue, 1 green, 2 red.
  const std::array<std::array<uint8_t, 256>, 3>& tables() const { return tables_; }
  // Rows for output blue, green, red: coefficients for input blue, green, red, then offset.
  const std::array<std::array<int32_t, 4>, 3>& matrix() const { return matrix_; }
  // The three tables again as 32-bit entries, one after another, for gathers.
  const int32_t* wideTables() const { return wideTables_.data(); }

 private:
  bool identity_ = true;
  std::array<std::array<uint8_t, 256>, 3> tables_{};
  std::array<std::array<int32_t, 4>, 3> matrix_{};
  bool matrixActive_ = false;
  std::array<int32_t, 3 * 256> wideTables_{};

  void WidenTables();
};

}  // namespace omvia
