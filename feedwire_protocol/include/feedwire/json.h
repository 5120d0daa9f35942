// The JSON value type of the wire protocol and the error every decoder throws.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace feedwire {

// Keeps keys in insertion order and integers apart from doubles, so encoded
// objects come out in the documented key order with the documented number kinds.
using Json = nlohmann::ordered_json;

// A text or object that does not form a valid record. Decoders never return
// a partial record: they either succeed completely or throw this.
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const std::string& message) : std::runtime_error(message) {}
};

// Writes a value compactly; text that is not valid UTF-8 is replaced rather
// than failing, so encoding a record never throws.
std::string dumpCompact(const Json& value);

}  // namespace feedwire
