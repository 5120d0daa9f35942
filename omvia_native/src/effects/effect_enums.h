// The enumerations of the output model. Their declaration order is their
// index in the native map form; their names are used in the JSON form.
#pragma once

#include <array>
#include <string_view>

namespace omvia::app {

enum class FitMode { fill, fit, stretch };
enum class ColorLook { none, mono, sepia, vivid, warm, cool, fade, noir, chrome, invert };
enum class BackgroundMode { none, blur, replace, color };

template <typename E>
struct EnumNames;

template <>
struct EnumNames<FitMode> {
  static constexpr std::array<std::string_view, 3> names{"fill", "fit", "stretch"};
};
template <>
struct EnumNames<ColorLook> {
  static constexpr std::array<std::string_view, 10> names{"none", "mono",  "sepia", "vivid",  "warm",
                                                           "cool", "fade", "noir",  "chrome", "invert"};
};
template <>
struct EnumNames<BackgroundMode> {
  static constexpr std::array<std::string_view, 4> names{"none", "blur", "replace", "color"};
};

template <typename E>
constexpr std::string_view enumName(E value) {
  return EnumNames<E>::names[static_cast<size_t>(value)];
}

template <typename E>
constexpr int enumIndex(E value) {
  return static_cast<int>(value);
}

// The member whose name equals `name` exactly, else `fallback`.
template <typename E>
constexpr E enumFromName(std::string_view name, E fallback) {
  const auto& names = EnumNames<E>::names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return fallback;
}

}  // namespace omvia::app
