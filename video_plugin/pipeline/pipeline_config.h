// The native form of the output settings, the overlay record and the frame
// sink contract shared with the WebRTC module.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/background.h"
#include "imaging/color_processor.h"
#include "imaging/masks.h"
#include "imaging/placement.h"

namespace omvia {

struct PipelineConfig {
  int32_t width = 1280;
  int32_t height = 720;
  int32_t fps = 30;
  int32_t rotation = 0;  // degrees clockwise, added to each frame's own rotation
  bool mirror = false;
  bool flip = false;
  RectF crop{0, 0, 1, 1};
  int32_t fit = kFitFill;
  ColorAdjust adjust;  // brightness .. hue, filter, filterStrength
  float sharpness = 0;
  float vignette = 0;
  ChromaKey chroma;  // enabled, colour, threshold, smoothness, spill
  float beautify = 0;
  BackgroundSettings background;  // mode, blur, colour
  bool autoFrame = false;
  float autoFramePadding = 0.35f;
  bool lowLight = false;
  int64_t pipSource = -1;
  RectF pipRect{0.7f, 0.68f, 0.27f, 0.27f};
};

inline constexpr int32_t kMaxOutputSide = 8192;

// Width and height rounded down to a multiple of 4 and kept within
// 64..kMaxOutputSide; fps clamped to 1..120.
void SanitiseConfig(PipelineConfig& config);

// An overlay picture: RGBA bytes, rows top-down without padding.
struct OverlayBitmap {
  std::vector<uint8_t> rgba;
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  float opacity = 1;
};

}  // namespace omvia
