// Per-thread scratch buffers for the row loops: they grow to the largest size
// asked for and are then reused, so steady-state frames allocate nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace omvia {

// Returns a buffer of at least `count` elements; `slot` tells several buffers
// of one thread apart.
template <class T, int slot>
T* ThreadScratch(size_t count) {
  thread_local std::vector<T> buffer;
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

}  // namespace omvia
