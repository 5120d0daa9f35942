// Windows form of the exchange's system objects: a named mutex, a page-file
// backed file mapping, the performance counter and one-shot multimedia timers.
#include <windows.h>
#include <mmsystem.h>

#include "platform.h"

namespace omvia {
namespace {

class Win32Mutex final : public NamedMutex {
 public:
  explicit Win32Mutex(HANDLE handle) : handle_(handle) {}
  ~Win32Mutex() override { CloseHandle(handle_); }
  // WAIT_ABANDONED hands over a mutex whose owner died; carry on as usual.
  void Lock() override { WaitForSingleObject(handle_, INFINITE); }
  void Unlock() override { ReleaseMutex(handle_); }

 private:
  HANDLE handle_;
};

class Win32Area final : public SharedArea {
 public:
  Win32Area(HANDLE mapping, uint8_t* data, size_t size) : mapping_(mapping), data_(data), size_(size) {}
  // A named mapping lives until its last handle and view are gone, so the name stays taken while
  // another process still has the area open.
  ~Win32Area() override {
    UnmapViewOfFile(data_);
    CloseHandle(mapping_);
  }
  uint8_t* Data() override { return data_; }
  size_t RegionSize() const override { return size_; }

 private:
  HANDLE mapping_;
  uint8_t* data_;
  size_t size_;
};

// Takes ownership of the mapping handle: it is closed on either failure, or passed to the
// Win32Area, which unmaps and closes it.
std::unique_ptr<SharedArea> MapArea(HANDLE mapping) {
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view) {
    CloseHandle(mapping);
    return nullptr;
  }
  // The view covers the whole mapping, since its length was given as 0, so its size has to be
  // asked for. The answer is in whole pages: with 4096-byte pages a 921624-byte area reports
  // 925696.
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(view, &info, sizeof info) == 0) {
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return nullptr;
  }
  return std::make_unique<Win32Area>(mapping, static_cast<uint8_t*>(view), info.RegionSize);
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::OpenOrCreate(const std::string& name) {
  // FALSE leaves the mutex unowned at creation; if the name exists, the call opens that mutex
  // instead.
  HANDLE handle = CreateMutexA(nullptr, FALSE, name.c_str());
  if (!handle) return nullptr;
  return std::make_unique<Win32Mutex>(handle);
}

std::unique_ptr<SharedArea> SharedArea::CreateNew(const std::string& name, size_t size) {
  const unsigned long long size64 = size;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
                                      static_cast<DWORD>(size64 & 0xFFFFFFFFu), name.c_str());
  if (!mapping) return nullptr;
  // An existing name still yields a valid handle, to the old area, so only the error code tells
  // the cases apart. It must be read before another call replaces it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return nullptr;
  }
  return MapArea(mapping);
}

std::unique_ptr<SharedArea> SharedArea::OpenExisting(const std::string& name) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str());
  if (!mapping) return nullptr;
  return MapArea(mapping);
}

int64_t PerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

void SleepMilliseconds(uint32_t milliseconds) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event) {
    // TIME_CALLBACK_EVENT_SET makes the timer signal the event instead of calling a function,
    // hence the cast. If the event or the timer cannot be had, plain Sleep does the waiting.
    const MMRESULT timer = timeSetEvent(milliseconds, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                                        TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    if (timer != 0) {
      WaitForSingleObject(event, INFINITE);
      CloseHandle(event);
      return;
    }
    CloseHandle(event);
  }
  Sleep(milliseconds);
}

}  // namespace omvia
