/*
 * Looks up map entries by string key and compares values by held type first, then by content,
 * which is the order ValueMap keys rely on.
 */
#include "engine/value.h"

namespace engine {

const Value* Value::find(const std::string& key) const {
  const auto* map = tryAs<ValueMap>();
  if (!map) return nullptr;
  auto it = map->find(Value(key));
  return it == map->end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
  if (a.data_.index() != b.data_.index()) return false;
  return std::visit(
      [&](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        if constexpr (std::is_same_v<T, std::monostate>) return true;
        else return left == std::get<T>(b.data_);
      },
      a.data_);
}

bool operator<(const Value& a, const Value& b) {
  // The type's position in the variant decides, so int32_t 9 sorts before int64_t 1.
  if (a.data_.index() != b.data_.index()) return a.data_.index() < b.data_.index();
  return std::visit(
      [&](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        // Two nulls are equal, so neither may be less.
        if constexpr (std::is_same_v<T, std::monostate>) return false;
        else return left < std::get<T>(b.data_);
      },
      a.data_);
}

}  // namespace engine
