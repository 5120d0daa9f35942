// Values carried by method channels: null, bool, 32- and 64-bit integers,
// doubles, UTF-8 strings, byte lists, lists and maps from value to value.
// Everything is copied across the channel; nothing is shared by reference.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::map<Value, Value>;
using Bytes = std::vector<uint8_t>;

// Holds the variant as a member rather than deriving from it: a derived
// variant makes C++20's comparison rewriting recurse through map<Value, Value>.
class Value {
 public:
  using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Bytes, ValueList,
                               ValueMap>;

  Value() = default;
  Value(bool v) : data_(v) {}
  Value(int32_t v) : data_(v) {}
  Value(int64_t v) : data_(v) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(const char* v) : data_(std::string(v)) {}
  Value(std::string_view v) : data_(std::string(v)) {}
  Value(Bytes v) : data_(std::move(v)) {}
  Value(ValueList v) : data_(std::move(v)) {}
  Value(ValueMap v) : data_(std::move(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(data_); }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(data_); }
  template <typename T>
  const T& as() const { return std::get<T>(data_); }
  template <typename T>
  T& as() { return std::get<T>(data_); }
  template <typename T>
  const T* tryAs() const { return std::get_if<T>(&data_); }
  const Variant& variant() const { return data_; }

  // Map lookup by string key; nullptr when this is not a map or the key is absent.
  const Value* find(const std::string& key) const;

  friend bool operator==(const Value& a, const Value& b);
  friend bool operator<(const Value& a, const Value& b);

 private:
  Variant data_;
};

}  // namespace engine
