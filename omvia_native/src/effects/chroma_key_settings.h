// Chroma key: pixels near the key colour become transparent.
#pragma once

#include <optional>

#include "effects/json_fields.h"
#include "effects/rgb.h"
#include "engine/value.h"

namespace omvia::app {

// Plain value type whose member initialisers double as the fallbacks of fromJson; changing one
// also changes how stored records lacking that member are read.
struct ChromaKeySettings {
  bool enabled = false;
  Rgb color{0, 177, 64};
  double threshold = 0.18;
  double smoothness = 0.08;
  double spill = 0.5;

  // An unset member means keep the current value.
  struct Changes {
    std::optional<bool> enabled;
    std::optional<Rgb> color;
    std::optional<double> threshold, smoothness, spill;
  };
  ChromaKeySettings copyWith(const Changes& changes) const;

  engine::Value toMap() const;
  Json toJson() const;
  static ChromaKeySettings fromJson(const Json& json);

  // Doubles are compared exactly, without a tolerance.
  friend bool operator==(const ChromaKeySettings&, const ChromaKeySettings&) = default;
};

}  // namespace omvia::app
