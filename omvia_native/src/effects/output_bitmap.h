// A picture placed on the output, such as the overlay: RGBA rows top to
// bottom, its pixel position in the output frame and its opacity.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/value.h"

namespace omvia::app {

struct OutputBitmap {
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  double opacity = 1.0;

  engine::Value toMap() const {
    return engine::ValueMap{{"rgba", engine::Bytes(rgba)}, {"width", width}, {"height", height},
                            {"x", x},                      {"y", y},         {"opacity", opacity}};
  }
};

}  // namespace omvia::app
