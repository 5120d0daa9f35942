// Lenient readers for members of a JSON object, shared by the fromJson
// conversions of the output model. An absent or null member takes the default;
// a present member of the wrong kind where a number or an object is required
// throws OutputFormatError, which rejects the whole record.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "effects/effect_enums.h"

namespace omvia::app {

using Json = nlohmann::ordered_json;

class OutputFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json_fields {

// Whole object required: anything else throws.
const Json& requireObject(const Json& value, const char* what);

// A number truncated toward zero; values beyond the int range saturate.
int readInt(const Json& object, const char* key, int fallback);
double readDouble(const Json& object, const char* key, double fallback);
// True exactly when the member is the JSON literal true; never throws.
bool readBool(const Json& object, const char* key);
// A nested object, or an empty object when absent or null.
const Json& readObject(const Json& object, const char* key);
// A list of exactly N numbers, else `fallback`; never throws.
std::array<double, 4> readQuad(const Json& object, const char* key, const std::array<double, 4>& fallback);
std::array<int, 3> readRgb(const Json& object, const char* key, const std::array<int, 3>& fallback);

template <typename E>
E readEnum(const Json& object, const char* key, E fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return enumFromName(it->template get_ref<const std::string&>(), fallback);
}

// Integer conversion of a JSON number: truncation toward zero, saturating at
// the int range. `value` must be a number.
int numberToInt(const Json& value);
int truncateToInt(double value);

}  // namespace json_fields
}  // namespace omvia::app
