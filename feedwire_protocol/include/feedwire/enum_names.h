// Enumerations that travel on the wire by member name.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace feedwire {

// Specialised for every enumeration with a member `names`, an array of the
// member names in declaration order.
template <class E>
struct EnumNames;

template <class E>
constexpr std::string_view nameOf(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The member whose name equals the text exactly, or none.
template <class E>
constexpr std::optional<E> enumFromName(std::string_view text) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace feedwire
