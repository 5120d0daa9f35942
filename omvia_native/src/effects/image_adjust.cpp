/*
 * Copies, converts and hashes the adjustments. The map form and the JSON form carry the same
 * twelve keys and differ only in how the filter is written. Fields are listed by hand in each
 * function, so a new one must be added to the copy, both writers, the reader and the hash.
 */
#include "effects/image_adjust.h"

#include "effects/hash_combine.h"

namespace omvia::app {

using namespace json_fields;

// Starts from a full copy and overrides the fields that are set. Setting contrast to 0.0 therefore
// resets it, while leaving it unset keeps, say, 0.3.
ImageAdjust ImageAdjust::copyWith(const Changes& c) const {
  ImageAdjust a = *this;
  a.brightness = c.brightness.value_or(brightness);
  a.contrast = c.contrast.value_or(contrast);
  a.saturation = c.saturation.value_or(saturation);
  a.exposure = c.exposure.value_or(exposure);
  a.gamma = c.gamma.value_or(gamma);
  a.temperature = c.temperature.value_or(temperature);
  a.tint = c.tint.value_or(tint);
  a.hue = c.hue.value_or(hue);
  a.sharpness = c.sharpness.value_or(sharpness);
  a.vignette = c.vignette.value_or(vignette);
  a.filter = c.filter.value_or(filter);
  a.filterStrength = c.filterStrength.value_or(filterStrength);
  return a;
}

// The filter goes out as its position in the enum, for example sepia as 2, so reordering ColorLook
// changes the meaning of this form.
engine::Value ImageAdjust::toMap() const {
  return engine::ValueMap{
      {"brightness", brightness},   {"contrast", contrast},
      {"saturation", saturation},   {"exposure", exposure},
      {"gamma", gamma},             {"temperature", temperature},
      {"tint", tint},               {"hue", hue},
      {"sharpness", sharpness},     {"vignette", vignette},
      {"filter", enumIndex(filter)}, {"filterStrength", filterStrength},
  };
}

Json ImageAdjust::toJson() const {
  Json j = Json::object();
  j["brightness"] = brightness;
  j["contrast"] = contrast;
  j["saturation"] = saturation;
  j["exposure"] = exposure;
  j["gamma"] = gamma;
  j["temperature"] = temperature;
  j["tint"] = tint;
  j["hue"] = hue;
  j["sharpness"] = sharpness;
  j["vignette"] = vignette;
  // Stored by name, so saved records survive a reordering of the enum but not a renaming.
  j["filter"] = enumName(filter);
  j["filterStrength"] = filterStrength;
  return j;
}

ImageAdjust ImageAdjust::fromJson(const Json& json) {
  const Json& j = requireObject(json, "\"adjust\"");
  // Gamma and filter strength default to 1.0 and not to zero, so fallbacks come from a default
  // instance.
  const ImageAdjust d;
  ImageAdjust a;
  a.brightness = readDouble(j, "brightness", d.brightness);
  a.contrast = readDouble(j, "contrast", d.contrast);
  a.saturation = readDouble(j, "saturation", d.saturation);
  a.exposure = readDouble(j, "exposure", d.exposure);
  a.gamma = readDouble(j, "gamma", d.gamma);
  a.temperature = readDouble(j, "temperature", d.temperature);
  a.tint = readDouble(j, "tint", d.tint);
  a.hue = readDouble(j, "hue", d.hue);
  a.sharpness = readDouble(j, "sharpness", d.sharpness);
  a.vignette = readDouble(j, "vignette", d.vignette);
  // An unknown look becomes none without an error; the numeric members throw when they are of the
  // wrong kind.
  a.filter = readEnum(j, "filter", ColorLook::none);
  a.filterStrength = readDouble(j, "filterStrength", d.filterStrength);
  return a;
}

}  // namespace omvia::app

// Covers the same fields as operator==, so equal adjustments hash alike. The mixing depends on the
// order of the arguments.
size_t std::hash<omvia::app::ImageAdjust>::operator()(const omvia::app::ImageAdjust& a) const noexcept {
  return omvia::app::hashValues(a.brightness, a.contrast, a.saturation, a.exposure, a.gamma, a.temperature, a.tint,
                                a.hue, a.sharpness, a.vignette, a.filter, a.filterStrength);
}
