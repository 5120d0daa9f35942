/*
 * Reads single members out of parsed JSON. The readers look a key up through one helper that
 * treats null like absent, then each applies its own policy to a wrong kind: numbers and nested
 * objects throw, booleans read as false, and lists fall back. Integers go through a saturating
 * conversion, so out-of-range numbers never wrap.
 */
#include "effects/json_fields.h"

#include <cmath>
#include <limits>

namespace omvia::app::json_fields {

namespace {

// The pointer refers into the object and is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Names the key in the error, so a rejected record shows which member was at fault.
double numberOrThrow(const Json& value, const char* key) {
  if (!value.is_number()) throw OutputFormatError(std::string("\"") + key + "\" is not a number");
  return value.get<double>();
}

}  // namespace

const Json& requireObject(const Json& value, const char* what) {
  if (!value.is_object()) throw OutputFormatError(std::string(what) + " is not a JSON object");
  return value;
}

// 2.9 gives 2, -2.9 gives -2, and 1e12 gives the largest int. The range checks come before the
// cast because converting an out-of-range double to int is undefined behaviour.
int truncateToInt(double value) {
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  // NaN fails both comparisons below, so it needs its own case.
  if (std::isnan(value)) return 0;
  if (value <= lo) return std::numeric_limits<int>::min();
  if (value >= hi) return std::numeric_limits<int>::max();
  return static_cast<int>(std::trunc(value));
}

int numberToInt(const Json& value) {
  // Whole numbers are read exactly instead of through a double.
  if (value.is_number_unsigned()) {
    auto v = value.get<uint64_t>();
    return v > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                      : static_cast<int>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<int64_t>();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
  }
  return truncateToInt(value.get<double>());
}

int readInt(const Json& object, const char* key, int fallback) {
  const Json* value = member(object, key);
  if (!value) return fallback;
  // Called only for its exception; the double it returns is dropped in favour of the exact integer
  // path.
  numberOrThrow(*value, key);
  return numberToInt(*value);
}

double readDouble(const Json& object, const char* key, double fallback) {
  const Json* value = member(object, key);
  return value ? numberOrThrow(*value, key) : fallback;
}

bool readBool(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

const Json& readObject(const Json& object, const char* key) {
  // Static, so that the returned reference stays valid after the call.
  static const Json empty = Json::object();
  const Json* value = member(object, key);
  if (!value) return empty;
  return requireObject(*value, (std::string("\"") + key + "\"").c_str());
}

std::array<double, 4> readQuad(const Json& object, const char* key, const std::array<double, 4>& fallback) {
  const Json* value = member(object, key);
  // A wrong length counts as malformed, so three numbers yield the fallback and not a partly
  // filled list.
  if (!value || !value->is_array() || value->size() != 4) return fallback;
  std::array<double, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    // One bad entry discards the whole list, so values read and fallback values are never mixed.
    if (!(*value)[i].is_number()) return fallback;
    out[i] = (*value)[i].get<double>();
  }
  return out;
}

std::array<int, 3> readRgb(const Json& object, const char* key, const std::array<int, 3>& fallback) {
  const Json* value = member(object, key);
  if (!value || !value->is_array() || value->size() != 3) return fallback;
  std::array<int, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    const Json& channel = (*value)[i];
    if (!channel.is_number()) return fallback;
    // Channels are truncated and saturated to int but not limited to 0 to 255.
    out[i] = numberToInt(channel);
  }
  return out;
}

}  // namespace omvia::app::json_fields
