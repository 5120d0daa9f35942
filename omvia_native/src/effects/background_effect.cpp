/*
 * Copies and converts the background settings. Both serial forms use the same keys, and reading
 * starts from a default instance, so an empty object yields the defaults.
 */
#include "effects/background_effect.h"

namespace omvia::app {

using namespace json_fields;

BackgroundEffect BackgroundEffect::copyWith(const Changes& c) const {
  BackgroundEffect b = *this;
  // An unset optional keeps the current value; a set one wins even when it equals the default.
  b.mode = c.mode.value_or(mode);
  b.blur = c.blur.value_or(blur);
  b.color = c.color.value_or(color);
  return b;
}

engine::Value BackgroundEffect::toMap() const {
  return engine::ValueMap{{"mode", enumIndex(mode)}, {"blur", blur}, {"color", rgbToValue(color)}};
}

Json BackgroundEffect::toJson() const {
  Json j = Json::object();
  j["mode"] = enumName(mode);
  j["blur"] = blur;
  j["color"] = rgbToJson(color);
  return j;
}

BackgroundEffect BackgroundEffect::fromJson(const Json& json) {
  const Json& j = requireObject(json, "\"background\"");
  const BackgroundEffect d;
  BackgroundEffect b;
  // A missing, non-string or unknown name gives none, whereas a non-numeric blur throws.
  b.mode = readEnum(j, "mode", BackgroundMode::none);
  b.blur = readInt(j, "blur", d.blur);
  b.color = readRgb(j, "color", d.color);
  return b;
}

}  // namespace omvia::app
