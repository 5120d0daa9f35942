/*
 * Turns loosely typed channel values into plain C++ ones. AsInteger and AsNumber hold the numeric
 * conversion rules and accept a null pointer, so the keyed readers can pass on the result of a
 * lookup unchecked and add their fallback afterwards. The field readers use the same conversions
 * but write only when a value was accepted. No state is kept between calls.
 */
#include "plugin/argument_readers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace omvia_native {
int64_t TruncateToInteger(double v) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double while the largest int64_t is not, so the test uses >= against 2^63.
  // Converting an out-of-range double to an integer is undefined, hence the checks before the
  // cast.
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits into int64_t, so only smaller values are saturated.
  if (v < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

std::optional<int64_t> AsInteger(const engine::Value* value) {
  if (!value) return std::nullopt;
  if (const auto* v = value->tryAs<int32_t>()) return *v;
  if (const auto* v = value->tryAs<int64_t>()) return *v;
  if (const auto* v = value->tryAs<double>()) {
    if (!std::isfinite(*v)) return std::nullopt;
    return TruncateToInteger(*v);
  }
  return std::nullopt;
}

std::optional<double> AsNumber(const engine::Value* value) {
  if (!value) return std::nullopt;
  if (const auto* v = value->tryAs<double>()) {
    if (!std::isfinite(*v)) return std::nullopt;
    return *v;
  }
  if (const auto* v = value->tryAs<int32_t>()) return static_cast<double>(*v);
  if (const auto* v = value->tryAs<int64_t>()) return static_cast<double>(*v);
  return std::nullopt;
}

int64_t ReadInteger(const engine::Value& args, const char* key, int64_t fallback) {
  return AsInteger(args.find(key)).value_or(fallback);
}

int32_t ReadInt32(const engine::Value& args, const char* key, int32_t fallback) {
  const int64_t v = ReadInteger(args, key, fallback);
  // Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double ReadNumber(const engine::Value& args, const char* key, double fallback) {
  return AsNumber(args.find(key)).value_or(fallback);
}

// Numbers do not count as booleans: a 1 under the key gives the fallback.
bool ReadBool(const engine::Value& args, const char* key, bool fallback) {
  const engine::Value* value = args.find(key);
  const bool* v = value ? value->tryAs<bool>() : nullptr;
  return v ? *v : fallback;
}

std::string ReadString(const engine::Value& args, const char* key) {
  const engine::Value* value = args.find(key);
  const std::string* v = value ? value->tryAs<std::string>() : nullptr;
  return v ? *v : std::string();
}

std::vector<double> ReadNumberList(const engine::Value& args, const char* key) {
  std::vector<double> numbers;
  const engine::Value* value = args.find(key);
  const engine::ValueList* list = value ? value->tryAs<engine::ValueList>() : nullptr;
  if (!list) return numbers;
  for (const engine::Value& element : *list) {
    // A skipped element shortens the result, so a caller that needs a fixed count can notice it.
    if (auto number = AsNumber(&element)) numbers.push_back(*number);
  }
  return numbers;
}

engine::Bytes ReadBytes(const engine::Value& args, const char* key) {
  const engine::Value* value = args.find(key);
  const engine::Bytes* v = value ? value->tryAs<engine::Bytes>() : nullptr;
  return v ? *v : engine::Bytes();
}

void ReadIntField(const engine::Value& map, const char* key, int32_t& field) {
  // Wraps where ReadInt32 saturates: 4294967297 is 2^32 + 1 and is stored as 1. Going through
  // unsigned types makes the cut to the low bits explicit.
  if (auto v = AsInteger(map.find(key))) field = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*v)));
}

void ReadFloatField(const engine::Value& map, const char* key, float& field) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  // Clamped first because converting a double beyond the float range is undefined; 1e300 becomes
  // the largest float.
  if (auto v = AsNumber(map.find(key))) field = static_cast<float>(std::clamp(*v, -kFloatMax, kFloatMax));
}

void ReadBoolField(const engine::Value& map, const char* key, bool& field) {
  const engine::Value* value = map.find(key);
  if (const bool* v = value ? value->tryAs<bool>() : nullptr) field = *v;
}

}  // namespace omvia_native
