/*
 * Turns camera settings into a JSON object and applies a partial JSON object to them. The full
 * state is written with null for an unset optional, while a merge copies the current settings,
 * overwrites one field for each key it recognises and returns the copy. The small readers ahead of
 * both decide how a null or a wrongly typed entry is treated. A DecodeError raised midway discards
 * the copy, so the settings being patched stay as they were.
 */
#include "feedwire/camera_settings.h"

#include "json_rules.h"

namespace feedwire {
namespace {

Json orNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<NormPoint>& point) { return point ? point->toJson() : Json(nullptr); }

// Reads one patch entry; `value` is the entry as present in the patch (it may
// be null). Each function applies one of the documented per-key rules.
std::optional<std::string_view> stringOrNull(const Json& value, std::string_view key) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) rules::fail(key, "a string or null");
  // The view points into the patch entry and is valid only while the patch lives; merge copies the
  // text before storing it as the lens id.
  return std::string_view(value.get_ref<const std::string&>());
}

// Hands back the JSON number itself, so the caller picks the conversion: truncation for fps and
// the sample rate, double for the others.
const Json* numberOrNull(const Json& value, std::string_view key) {
  if (value.is_null()) return nullptr;
  if (!value.is_number()) rules::fail(key, "a number or null");
  return &value;
}

std::optional<double> doubleOrNull(const Json& value, std::string_view key) {
  const Json* number = numberOrNull(value, key);
  return number ? std::optional<double>(number->get<double>()) : std::nullopt;
}

// Tolerant where the readers above are strict: a null, a number or an unknown name leaves the mode
// at `current` instead of throwing.
template <class Mode>
Mode modeOrCurrent(const Json& value, Mode current) {
  auto text = rules::textOf(&value);
  if (!text) return current;
  return enumFromName<Mode>(*text).value_or(current);
}

bool literalTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

}  // namespace

// Assignment order becomes key order in the output. An unset optional goes out as null, which
// merge reads back as unset.
Json CameraSettings::toJson() const {
  Json json = Json::object();
  json["lensId"] = lensId ? Json(*lensId) : Json(nullptr);
  json["resolution"] = resolution.name();
  json["fps"] = fps;
  json["torch"] = torch;
  json["zoom"] = zoom;
  json["focusMode"] = nameOf(focusMode);
  json["focusPoint"] = orNull(focusPoint);
  json["focusDistance"] = orNull(focusDistance);
  json["exposureMode"] = nameOf(exposureMode);
  json["exposurePoint"] = orNull(exposurePoint);
  json["exposureBias"] = exposureBias;
  json["iso"] = orNull(iso);
  json["shutterSeconds"] = orNull(shutterSeconds);
  json["whiteBalanceMode"] = nameOf(whiteBalanceMode);
  json["kelvin"] = orNull(kelvin);
  json["codec"] = codec.name();
  json["profile"] = profile.name();
  json["landscape"] = landscape;
  json["micMuted"] = micMuted;
  json["stereo"] = stereo;
  json["sampleRate"] = sampleRate.hz();
  json["dimScreen"] = dimScreen;
  json["paused"] = paused;
  return json;
}

CameraSettings CameraSettings::merge(const Json& patch) const {
  rules::requireObject(patch, "a settings patch");
  CameraSettings next = *this;
  // A key that matches no branch is skipped without an error.
  for (const auto& [key, value] : patch.items()) {
    if (key == "lensId") {
      auto text = stringOrNull(value, key);
      next.lensId = text ? std::optional<std::string>(*text) : std::nullopt;
    } else if (key == "resolution") {
      // The current resolution is the fallback, so null or an unknown name changes nothing; a
      // number throws.
      next.resolution = VideoResolution::fromName(stringOrNull(value, key), resolution);
    } else if (key == "fps") {
      // Null leaves fps alone, and a fraction is cut off: 29.97 becomes 29.
      if (const Json* number = numberOrNull(value, key)) next.fps = rules::truncateToInt(*number);
    } else if (key == "zoom") {
      next.zoom = doubleOrNull(value, key).value_or(zoom);
    } else if (key == "exposureBias") {
      // Null resets the bias to 0.0, whereas a null zoom keeps its current value.
      next.exposureBias = doubleOrNull(value, key).value_or(0.0);
    } else if (key == "focusDistance") {
      // Null clears this optional, as it does for iso, shutterSeconds and kelvin.
      next.focusDistance = doubleOrNull(value, key);
    } else if (key == "iso") {
      next.iso = doubleOrNull(value, key);
    } else if (key == "shutterSeconds") {
      next.shutterSeconds = doubleOrNull(value, key);
    } else if (key == "kelvin") {
      next.kelvin = doubleOrNull(value, key);
    } else if (key == "focusPoint") {
      // Anything but a two-element list clears the point, while a two-element list holding a
      // non-number throws.
      next.focusPoint = NormPoint::fromJson(value);
    } else if (key == "exposurePoint") {
      next.exposurePoint = NormPoint::fromJson(value);
    } else if (key == "focusMode") {
      next.focusMode = modeOrCurrent(value, focusMode);
    } else if (key == "exposureMode") {
      next.exposureMode = modeOrCurrent(value, exposureMode);
    } else if (key == "whiteBalanceMode") {
      next.whiteBalanceMode = modeOrCurrent(value, whiteBalanceMode);
    } else if (key == "codec") {
      // Null or an unknown name selects h264, not the current codec; the profile likewise falls
      // back to balanced.
      next.codec = VideoCodec::fromName(stringOrNull(value, key));
    } else if (key == "profile") {
      next.profile = StreamProfile::fromName(stringOrNull(value, key));
    } else if (key == "sampleRate") {
      const Json* number = numberOrNull(value, key);
      // Truncation comes before the lookup, so 48000.7 is compared as 48000. Null or an unmatched
      // rate gives the high member.
      next.sampleRate = AudioSampleRate::fromHz(number ? std::optional(rules::truncateToInt64(*number)) : std::nullopt);
    } else if (key == "torch") {
      // The switches from here to paused turn on only for a JSON true; null, 1 or "true" turns
      // them off without an error.
      next.torch = literalTrue(value);
    } else if (key == "micMuted") {
      next.micMuted = literalTrue(value);
    } else if (key == "stereo") {
      next.stereo = literalTrue(value);
    } else if (key == "dimScreen") {
      next.dimScreen = literalTrue(value);
    } else if (key == "paused") {
      next.paused = literalTrue(value);
    } else if (key == "landscape") {
      // The opposite default from the other switches: only a JSON false gives false, so null or 0
      // sets landscape to true.
      next.landscape = !(value.is_boolean() && !value.get<bool>());
    }
  }
  return next;
}

}  // namespace feedwire
