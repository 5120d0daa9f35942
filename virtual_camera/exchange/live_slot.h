// The process-wide slot that holds the one live camera object. Exported
// functions accept a handle only when it is the object in the slot.
#pragma once

#include <atomic>

namespace omvia {

template <typename T>
class LiveSlot {
 public:
  bool Claim(T* object) {
    T* expected = nullptr;
    return slot_.compare_exchange_strong(expected, object);
  }
  bool Release(T* object) {
    T* expected = object;
    return object && slot_.compare_exchange_strong(expected, nullptr);
  }
  bool Holds(const void* handle) const { return handle && slot_.load() == handle; }
  bool Occupied() const { return slot_.load() != nullptr; }

 private:
  std::atomic<T*> slot_{nullptr};
};

}  // namespace omvia
