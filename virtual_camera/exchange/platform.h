// The operating-system pieces the frame exchange stands on: a named mutex, a
// named shared-memory area, a high-resolution counter and a millisecond sleep.
// One implementation per platform (platform_win32.cpp, platform_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace omvia {

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // Opens the mutex of that name, creating it when it does not exist yet.
  static std::unique_ptr<NamedMutex> OpenOrCreate(const std::string& name);
  // Waits without limit; a mutex left by a process that died is taken over.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class SharedArea {
 public:
  virtual ~SharedArea() = default;
  // Creates a new area of at least `size` bytes; null when the name already exists.
  static std::unique_ptr<SharedArea> CreateNew(const std::string& name, size_t size);
  // Opens an existing area read/write; null when there is none.
  static std::unique_ptr<SharedArea> OpenExisting(const std::string& name);
  virtual uint8_t* Data() = 0;
  // The size of the mapped region as the system reports it (whole pages).
  virtual size_t RegionSize() const = 0;
};

int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Waits `milliseconds` (at least 1) with millisecond accuracy.
void SleepMilliseconds(uint32_t milliseconds);

class MutexGuard {
 public:
  explicit MutexGuard(NamedMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexGuard() { mutex_.Unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  NamedMutex& mutex_;
};

}  // namespace omvia
