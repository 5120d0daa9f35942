// What a phone's camera and audio can do, as the phone reports it inside
// "hello" and "state", with the small range and point types it uses.
#pragma once

#include "feedwire/enum_names.h"
#include "feedwire/json.h"
#include "feedwire/quality.h"

#include <optional>
#include <string>
#include <vector>

namespace feedwire {

enum class LensFacing { front, back, external };
enum class LensKind { main, ultraWide, tele, other };

template <>
struct EnumNames<LensFacing> {
  static constexpr std::array<std::string_view, 3> names{"front", "back", "external"};
};
template <>
struct EnumNames<LensKind> {
  static constexpr std::array<std::string_view, 4> names{"main", "ultraWide", "tele", "other"};
};

// A closed range [min, max]; on the wire a list of two numbers.
struct NumRange {
  double min = 0.0;
  double max = 0.0;

  // A two-element list must hold two numbers (else DecodeError) and gives the
  // range as is; any other value (null, object, other length) gives none.
  static std::optional<NumRange> fromJson(const Json& value);
  Json toJson() const;  // both bounds as floating-point numbers

  bool operator==(const NumRange&) const = default;
};

// A point in normalised picture coordinates, 0..1 on both axes.
struct NormPoint {
  double x = 0.0;
  double y = 0.0;

  // As NumRange::fromJson, with both coordinates clamped to 0..1.
  static std::optional<NormPoint> fromJson(const Json& value);
  Json toJson() const;

  bool operator==(const NormPoint&) const = default;
};

struct LensInfo {
  std::string id;
  LensFacing facing = LensFacing::back;
  LensKind kind = LensKind::other;
  std::optional<std::string> label;

  // "id" is required; "facing" absent means back and must otherwise name a
  // facing exactly; an unknown "kind" is other.
  static LensInfo fromJson(const Json& object);
  Json toJson() const;

  bool operator==(const LensInfo&) const = default;
};

struct DeviceCaps {
  std::vector<LensInfo> lenses;
  VideoResolution maxResolution = VideoResolution::p720;
  int maxFps = 30;
  bool torch = false;
  std::optional<NumRange> zoom;
  bool focusPoint = false;
  bool focusLock = false;
  bool manualFocus = false;
  bool exposurePoint = false;
  bool exposureLock = false;
  std::optional<NumRange> exposureBias;
  std::optional<NumRange> iso;
  bool shutter = false;
  bool whiteBalanceLock = false;
  std::optional<NumRange> whiteBalanceKelvin;
  std::vector<VideoCodec> codecs{VideoCodec::h264};
  bool stereoMic = false;
  bool backgroundCapture = false;
  bool screenDim = true;
  bool timeLapse = true;

  // Lenient where keys are absent, strict on present values of a wrong type.
  static DeviceCaps fromJson(const Json& object);
  // All keys in order; the four ranges only when present.
  Json toJson() const;

  bool operator==(const DeviceCaps&) const = default;
};

}  // namespace feedwire
