/*
 * Reads and writes the description of what a phone's camera can do: its lenses, its numeric ranges
 * and its supported features. Decoding runs from the caps object down to each lens and each number
 * pair, and a DecodeError at any depth abandons the whole result. Many odd values are tolerated
 * and replaced by a fallback, so the strict cases are the ones to watch. Encoding mirrors this and
 * leaves out a range or lens label that is not set.
 */
#include "feedwire/caps.h"

#include "json_rules.h"

#include <algorithm>

namespace feedwire {
namespace {

// The two numbers of a two-element list, or none for any other value.
std::optional<std::pair<double, double>> numberPair(const Json& value) {
  // The shape decides between no value and an error: [1, 2, 3] or "wide" yields none, while [1,
  // "a"] has the right length but throws below.
  if (!value.is_array() || value.size() != 2) return std::nullopt;
  if (!value[0].is_number() || !value[1].is_number()) throw DecodeError("a pair must hold two numbers");
  return std::pair{value[0].get<double>(), value[1].get<double>()};
}

// A null needs no check here, because it is not an array and so comes back from NumRange::fromJson
// as none.
std::optional<NumRange> rangeField(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? std::nullopt : NumRange::fromJson(*it);
}

}  // namespace

std::optional<NumRange> NumRange::fromJson(const Json& value) {
  auto pair = numberPair(value);
  if (!pair) return std::nullopt;
  return NumRange{pair->first, pair->second};
}

Json NumRange::toJson() const { return Json::array({min, max}); }

std::optional<NormPoint> NormPoint::fromJson(const Json& value) {
  auto pair = numberPair(value);
  if (!pair) return std::nullopt;
  // Each coordinate is limited to 0..1 on its own, so [1.4, -0.2] becomes (1.0, 0.0) rather than
  // being refused.
  return NormPoint{std::clamp(pair->first, 0.0, 1.0), std::clamp(pair->second, 0.0, 1.0)};
}

Json NormPoint::toJson() const { return Json::array({x, y}); }

// Only the id is mandatory. A missing facing, kind or label leaves the member as a new LensInfo
// has it.
LensInfo LensInfo::fromJson(const Json& object) {
  rules::requireObject(object, "a lens");
  LensInfo lens;
  lens.id = rules::requiredString(object, "id");
  if (auto facing = rules::optionalString(object, "facing")) {
    auto member = enumFromName<LensFacing>(*facing);
    // An unknown facing rejects the lens, and with it the caps that contain it; an unknown kind
    // below merely becomes `other`.
    if (!member) throw DecodeError("unknown lens facing \"" + *facing + "\"");
    lens.facing = *member;
  }
  // textOf drops a value that is not a string, so a kind of 7 keeps the initial kind, whereas a
  // facing of 7 throws.
  if (auto kind = rules::textOf(rules::present(object, "kind"))) {
    lens.kind = enumFromName<LensKind>(*kind).value_or(LensKind::other);
  }
  lens.label = rules::optionalString(object, "label");
  return lens;
}

Json LensInfo::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["facing"] = nameOf(facing);
  json["kind"] = nameOf(kind);
  if (label) json["label"] = *label;
  return json;
}

DeviceCaps DeviceCaps::fromJson(const Json& object) {
  rules::requireObject(object, "caps");
  DeviceCaps caps;
  if (const Json* lenses = rules::present(object, "lenses")) {
    if (!lenses->is_array()) rules::fail("lenses", "a list");
    // One malformed lens throws out of the loop, so a caller does not receive a shortened list.
    for (const Json& lens : *lenses) caps.lenses.push_back(LensInfo::fromJson(lens));
  }
  // Absent, null or unrecognised text gives p720, the default fallback of fromName; a value that
  // is not a string throws.
  caps.maxResolution = VideoResolution::fromName(rules::optionalString(object, "maxResolution"));
  caps.maxFps = rules::optionalInt(object, "maxFps").value_or(30);
  caps.torch = rules::isLiteralTrue(object, "torch");
  caps.zoom = rangeField(object, "zoom");
  caps.focusPoint = rules::isLiteralTrue(object, "focusPoint");
  caps.focusLock = rules::isLiteralTrue(object, "focusLock");
  caps.manualFocus = rules::isLiteralTrue(object, "manualFocus");
  caps.exposurePoint = rules::isLiteralTrue(object, "exposurePoint");
  caps.exposureLock = rules::isLiteralTrue(object, "exposureLock");
  caps.exposureBias = rangeField(object, "exposureBias");
  caps.iso = rangeField(object, "iso");
  caps.shutter = rules::isLiteralTrue(object, "shutter");
  caps.whiteBalanceLock = rules::isLiteralTrue(object, "whiteBalanceLock");
  caps.whiteBalanceKelvin = rangeField(object, "whiteBalanceKelvin");
  if (const Json* codecs = rules::present(object, "codecs")) {
    if (!codecs->is_array()) rules::fail("codecs", "a list");
    // The received list replaces the initial one instead of extending it. An empty list therefore
    // leaves no codecs, while an absent or null key keeps the initial list.
    caps.codecs.clear();
    for (const Json& codec : *codecs) {
      if (!codec.is_null() && !codec.is_string()) rules::fail("codecs", "a list of strings");
      // Each element produces one entry. A null or unknown name maps to h264, so ["xyz", "hevc"]
      // is read as h264, hevc.
      caps.codecs.push_back(VideoCodec::fromName(rules::textOf(&codec)));
    }
  }
  caps.stereoMic = rules::isLiteralTrue(object, "stereoMic");
  caps.backgroundCapture = rules::isLiteralTrue(object, "backgroundCapture");
  // For this flag and timeLapse a missing key counts as supported; only a JSON false switches them
  // off. The flags read with isLiteralTrue work the other way round.
  caps.screenDim = rules::isNotLiteralFalse(object, "screenDim");
  caps.timeLapse = rules::isNotLiteralFalse(object, "timeLapse");
  return caps;
}

// The statement order fixes the key order on the wire, so a new key belongs where it should appear
// in the output.
Json DeviceCaps::toJson() const {
  Json json = Json::object();
  Json lensList = Json::array();
  for (const LensInfo& lens : lenses) lensList.push_back(lens.toJson());
  json["lenses"] = std::move(lensList);
  json["maxResolution"] = maxResolution.name();
  json["maxFps"] = maxFps;
  json["torch"] = torch;
  // An unset range is left out rather than written as null; fromJson reads both forms as none.
  if (zoom) json["zoom"] = zoom->toJson();
  json["focusPoint"] = focusPoint;
  json["focusLock"] = focusLock;
  json["manualFocus"] = manualFocus;
  json["exposurePoint"] = exposurePoint;
  json["exposureLock"] = exposureLock;
  if (exposureBias) json["exposureBias"] = exposureBias->toJson();
  if (iso) json["iso"] = iso->toJson();
  json["shutter"] = shutter;
  json["whiteBalanceLock"] = whiteBalanceLock;
  if (whiteBalanceKelvin) json["whiteBalanceKelvin"] = whiteBalanceKelvin->toJson();
  Json codecNames = Json::array();
  for (VideoCodec codec : codecs) codecNames.push_back(codec.name());
  json["codecs"] = std::move(codecNames);
  json["stereoMic"] = stereoMic;
  json["backgroundCapture"] = backgroundCapture;
  json["screenDim"] = screenDim;
  json["timeLapse"] = timeLapse;
  return json;
}

}  // namespace feedwire
