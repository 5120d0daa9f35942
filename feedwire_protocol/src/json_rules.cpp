/*
 * Reads single fields out of JSON objects and converts numbers without overflow. The readers build
 * on one another: a lookup folds absent and null together, the optional readers add a type check,
 * and the required ones turn a missing value into an error. Type failures are thrown as
 * DecodeError, while the literal tests and the text lookup quietly give a result for any type.
 */
#include "json_rules.h"

#include <cmath>
#include <limits>

namespace feedwire {

std::string dumpCompact(const Json& value) {
  // Indent -1 puts everything on one line and `false` leaves non-ASCII text as UTF-8. The default
  // error handler would throw on invalid UTF-8; `replace` writes U+FFFD instead.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace rules {

void fail(std::string_view key, std::string_view expected) {
  // Key "sdp" and "a string" give: "sdp" must be a string.
  throw DecodeError("\"" + std::string(key) + "\" must be " + std::string(expected));
}

const Json* present(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into `object`, so the result must not outlive it.
  return &*it;
}

std::int64_t truncateToInt64(const Json& number) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Tested first because is_number_integer is also true for unsigned values. Converting one above
  // 2^63 - 1 directly would wrap to a negative number; here it becomes kMax.
  if (number.is_number_unsigned()) {
    auto value = number.get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(value);
  }
  if (number.is_number_integer()) return number.get<std::int64_t>();
  double value = std::trunc(number.get<double>());
  // Casting NaN or an out-of-range double to an integer is undefined behaviour, so these checks
  // must come before the cast.
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (value >= 9223372036854775808.0) return kMax;
  // Strictly less, because -2^63 is itself a valid result.
  if (value < -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(value);
}

int truncateToInt(const Json& number) {
  std::int64_t value = truncateToInt64(number);
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(key, "a string");
  return value->get<std::string>();
}

// The fallback stands in only for an absent or null value; an empty string that is present is
// returned as it is.
std::string stringOr(const Json& object, std::string_view key, std::string_view fallback) {
  auto value = optionalString(object, key);
  return value ? std::move(*value) : std::string(fallback);
}

std::string requiredString(const Json& object, std::string_view key) {
  auto value = optionalString(object, key);
  // fail does not return, which is what makes the dereference below valid. An empty string passes.
  if (!value) fail(key, "a string");
  return std::move(*value);
}

std::optional<std::int64_t> optionalInt64(const Json& object, std::string_view key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) fail(key, "a number");
  return truncateToInt64(*value);
}

std::optional<int> optionalInt(const Json& object, std::string_view key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) fail(key, "a number");
  return truncateToInt(*value);
}

std::int64_t requiredInt64(const Json& object, std::string_view key) {
  auto value = optionalInt64(object, key);
  if (!value) fail(key, "a number");
  return *value;
}

std::optional<double> optionalDouble(const Json& object, std::string_view key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) fail(key, "a number");
  return value->get<double>();
}

// Returns a pointer into `object` instead of a copy; nullptr means absent or null.
const Json* optionalObject(const Json& object, std::string_view key) {
  const Json* value = present(object, key);
  if (value && !value->is_object()) fail(key, "an object");
  return value;
}

bool isLiteralTrue(const Json& object, std::string_view key) {
  auto it = object.find(key);
  // The type is tested before get<bool>, which would throw on a value that is not a boolean.
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool isNotLiteralFalse(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return !(it != object.end() && it->is_boolean() && !it->get<bool>());
}

// Accepts nullptr so that it can wrap present() directly. The view refers to the string inside
// `value` and lives no longer than it.
std::optional<std::string_view> textOf(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

void requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) throw DecodeError(std::string(what) + " must be a JSON object");
}

}  // namespace rules
}  // namespace feedwire
