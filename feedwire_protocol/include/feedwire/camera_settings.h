// The phone's camera and stream configuration, as reported in every "state"
// and changed through partial "control" patches.
#pragma once

#include "feedwire/caps.h"
#include "feedwire/enum_names.h"
#include "feedwire/json.h"
#include "feedwire/quality.h"

#include <optional>
#include <string>

namespace feedwire {

enum class FocusMode { auto_, locked, manual };
enum class ExposureMode { auto_, locked, manual };
enum class WhiteBalanceMode { auto_, locked, manual };

template <>
struct EnumNames<FocusMode> {
  static constexpr std::array<std::string_view, 3> names{"auto", "locked", "manual"};
};
template <>
struct EnumNames<ExposureMode> {
  static constexpr std::array<std::string_view, 3> names{"auto", "locked", "manual"};
};
template <>
struct EnumNames<WhiteBalanceMode> {
  static constexpr std::array<std::string_view, 3> names{"auto", "locked", "manual"};
};

// An immutable value: change it by copying and setting fields, or by merge().
// A default-constructed value is the settings of a phone that has not yet
// reported any state.
struct CameraSettings {
  std::optional<std::string> lensId;
  VideoResolution resolution = VideoResolution::p720;
  int fps = 30;
  bool torch = false;
  double zoom = 1.0;
  FocusMode focusMode = FocusMode::auto_;
  std::optional<NormPoint> focusPoint;
  std::optional<double> focusDistance;
  ExposureMode exposureMode = ExposureMode::auto_;
  std::optional<NormPoint> exposurePoint;
  double exposureBias = 0.0;
  std::optional<double> iso;
  std::optional<double> shutterSeconds;
  WhiteBalanceMode whiteBalanceMode = WhiteBalanceMode::auto_;
  std::optional<double> kelvin;
  VideoCodec codec = VideoCodec::h264;
  StreamProfile profile = StreamProfile::balanced;
  bool landscape = true;
  bool micMuted = false;
  bool stereo = false;
  AudioSampleRate sampleRate = AudioSampleRate::high;
  bool dimScreen = false;
  bool paused = false;

  // All 23 keys in order every time; absent optionals as null, "zoom" and
  // "exposureBias" as floating-point numbers, "sampleRate" in hertz.
  Json toJson() const;

  // A new value with every key present in `patch` applied by that key's rule;
  // keys the patch lacks keep their values and unknown keys are ignored.
  // Throws DecodeError, changing nothing, when a value has a forbidden type.
  CameraSettings merge(const Json& patch) const;

  bool operator==(const CameraSettings&) const = default;
};

}  // namespace feedwire
