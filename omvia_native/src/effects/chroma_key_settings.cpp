/*
 * Copies and converts the chroma key settings. The map and JSON forms share keys and value kinds,
 * so a new field has to be added to the copy, both writers and the reader, or it is silently lost
 * on one of those paths.
 */
#include "effects/chroma_key_settings.h"

namespace omvia::app {

using namespace json_fields;

ChromaKeySettings ChromaKeySettings::copyWith(const Changes& c) const {
  ChromaKeySettings s = *this;
  s.enabled = c.enabled.value_or(enabled);
  s.color = c.color.value_or(color);
  s.threshold = c.threshold.value_or(threshold);
  s.smoothness = c.smoothness.value_or(smoothness);
  s.spill = c.spill.value_or(spill);
  return s;
}

engine::Value ChromaKeySettings::toMap() const {
  return engine::ValueMap{{"enabled", enabled},
                          {"color", rgbToValue(color)},
                          {"threshold", threshold},
                          {"smoothness", smoothness},
                          {"spill", spill}};
}

Json ChromaKeySettings::toJson() const {
  Json j = Json::object();
  j["enabled"] = enabled;
  j["color"] = rgbToJson(color);
  j["threshold"] = threshold;
  j["smoothness"] = smoothness;
  j["spill"] = spill;
  return j;
}

ChromaKeySettings ChromaKeySettings::fromJson(const Json& json) {
  const Json& j = requireObject(json, "\"chroma\"");
  // Supplies the fallbacks, so the defaults are stated only in the struct.
  const ChromaKeySettings d;
  ChromaKeySettings s;
  // Anything but a literal true reads as false, which is also the field's default.
  s.enabled = readBool(j, "enabled");
  // A malformed colour falls back as a whole, while a non-numeric threshold, smoothness or spill
  // throws.
  s.color = readRgb(j, "color", d.color);
  s.threshold = readDouble(j, "threshold", d.threshold);
  s.smoothness = readDouble(j, "smoothness", d.smoothness);
  s.spill = readDouble(j, "spill", d.spill);
  return s;
}

}  // namespace omvia::app
