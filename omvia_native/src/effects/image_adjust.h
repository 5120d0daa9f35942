// Colour and tone adjustments of the output.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "effects/effect_enums.h"
#include "effects/json_fields.h"
#include "engine/value.h"

namespace omvia::app {

struct ImageAdjust {
  double brightness = 0.0;
  double contrast = 0.0;
  double saturation = 0.0;
  double exposure = 0.0;
  double gamma = 1.0;
  double temperature = 0.0;
  double tint = 0.0;
  double hue = 0.0;
  double sharpness = 0.0;
  double vignette = 0.0;
  ColorLook filter = ColorLook::none;
  double filterStrength = 1.0;

  struct Changes {
    std::optional<double> brightness, contrast, saturation, exposure, gamma, temperature, tint, hue, sharpness,
        vignette;
    std::optional<ColorLook> filter;
    std::optional<double> filterStrength;
  };
  ImageAdjust copyWith(const Changes& changes) const;

  bool isDefault() const { return *this == ImageAdjust{}; }

  // "filter" holds the look's index in the native form and its name in JSON.
  engine::Value toMap() const;
  Json toJson() const;
  // Throws OutputFormatError when `json` is not an object or a numeric member
  // is not a number.
  static ImageAdjust fromJson(const Json& json);

  friend bool operator==(const ImageAdjust&, const ImageAdjust&) = default;
};

}  // namespace omvia::app

template <>
struct std::hash<omvia::app::ImageAdjust> {
  size_t operator()(const omvia::app::ImageAdjust& a) const noexcept;
};
