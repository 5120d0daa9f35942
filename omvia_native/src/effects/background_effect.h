// What happens behind the person: nothing, blur, a picture or a colour fill.
#pragma once

#include <optional>

#include "effects/effect_enums.h"
#include "effects/json_fields.h"
#include "effects/rgb.h"
#include "engine/value.h"

namespace omvia::app {

struct BackgroundEffect {
  BackgroundMode mode = BackgroundMode::none;
  int blur = 8;
  Rgb color{20, 20, 24};

  struct Changes {
    std::optional<BackgroundMode> mode;
    std::optional<int> blur;
    std::optional<Rgb> color;
  };
  BackgroundEffect copyWith(const Changes& changes) const;

  // "mode" holds the index in the native form and the name in JSON.
  engine::Value toMap() const;
  Json toJson() const;
  static BackgroundEffect fromJson(const Json& json);

  friend bool operator==(const BackgroundEffect&, const BackgroundEffect&) = default;
};

}  // namespace omvia::app
