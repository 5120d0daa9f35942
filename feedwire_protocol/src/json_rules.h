// Field readers shared by the decoders. They implement the tolerance rules of
// the protocol: an absent key and a JSON null read the same way, a present
// value of the wrong JSON type throws DecodeError, numbers meant as integers
// are truncated toward zero.
#pragma once

#include "feedwire/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feedwire::rules {

[[noreturn]] void fail(std::string_view key, std::string_view expected);

// The value under `key`, or nullptr when the key is absent or null.
const Json* present(const Json& object, std::string_view key);

// A number truncated toward zero, saturated to the range of the result.
std::int64_t truncateToInt64(const Json& number);
int truncateToInt(const Json& number);

std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::string stringOr(const Json& object, std::string_view key, std::string_view fallback);
std::string requiredString(const Json& object, std::string_view key);

std::optional<std::int64_t> optionalInt64(const Json& object, std::string_view key);
std::optional<int> optionalInt(const Json& object, std::string_view key);
std::int64_t requiredInt64(const Json& object, std::string_view key);

std::optional<double> optionalDouble(const Json& object, std::string_view key);

// An object or nothing; another type throws.
const Json* optionalObject(const Json& object, std::string_view key);

// Literal comparisons, which never fail: true only for the JSON literal true,
// false only for the JSON literal false.
bool isLiteralTrue(const Json& object, std::string_view key);
bool isNotLiteralFalse(const Json& object, std::string_view key);

// The text of a string value, or none for any other value.
std::optional<std::string_view> textOf(const Json* value);

// Throws unless `value` is a JSON object.
void requireObject(const Json& value, std::string_view what);

}  // namespace feedwire::rules
