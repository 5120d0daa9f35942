// Combines the standard hashes of several fields into one.
#pragma once

#include <cstddef>
#include <functional>

namespace omvia::app {

template <typename... T>
size_t hashValues(const T&... values) {
  size_t seed = 0;
  ((seed ^= std::hash<T>{}(values) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)), ...);
  return seed;
}

}  // namespace omvia::app
