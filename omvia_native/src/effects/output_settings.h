// Everything the native pipeline does to the active phone's video: size and
// frame rate, orientation, crop and fit, colour, chroma key, beautify,
// background, framing, low light and picture-in-picture.
//
// Two serial forms: the native map form sent with "configure", and the JSON
// form kept in the preferences. They differ only in the colour look and the
// background mode, written as index numbers natively and as names in JSON.
// Nothing is clamped here; the native side sanitises what it receives.
#pragma once

#include <optional>
#include <string>

#include "effects/background_effect.h"
#include "effects/chroma_key_settings.h"
#include "effects/effect_enums.h"
#include "effects/image_adjust.h"
#include "effects/json_fields.h"
#include "effects/norm_rect.h"
#include "engine/value.h"

namespace omvia::app {

struct OutputSettings {
  static constexpr NormRect defaultPipRect{0.7, 0.68, 0.27, 0.27};

  int width = 1280;
  int height = 720;
  int fps = 30;
  int rotation = 0;
  bool mirror = false;
  bool flip = false;
  NormRect crop{};
  FitMode fit = FitMode::fill;
  ImageAdjust adjust{};
  ChromaKeySettings chroma{};
  double beautify = 0.0;
  BackgroundEffect background{};
  bool autoFrame = false;
  bool lowLight = false;
  int pipSource = -1;  // texture id of the picture-in-picture phone, -1 for none
  NormRect pipRect = defaultPipRect;

  // Every field but pipRect, which is carried over unchanged.
  struct Changes {
    std::optional<int> width, height, fps, rotation;
    std::optional<bool> mirror, flip;
    std::optional<NormRect> crop;
    std::optional<FitMode> fit;
    std::optional<ImageAdjust> adjust;
    std::optional<ChromaKeySettings> chroma;
    std::optional<double> beautify;
    std::optional<BackgroundEffect> background;
    std::optional<bool> autoFrame, lowLight;
    std::optional<int> pipSource;
  };
  OutputSettings copyWith(const Changes& changes) const;

  engine::Value toMap() const;
  Json toJson() const;
  std::string toJsonText() const { return toJson().dump(); }

  // Lenient: every member is optional, and booleans, rectangles, colours and
  // names that do not fit fall back to their defaults. A number or object
  // member of the wrong kind throws OutputFormatError. "pipSource" is never
  // read back: the result has no picture-in-picture source.
  static OutputSettings fromJson(const Json& json);
  // Parses `text` first; a parse error throws OutputFormatError too.
  static OutputSettings fromJsonText(const std::string& text);

  friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

}  // namespace omvia::app
