// POSIX form of the exchange's system objects. The named mutex is an advisory
// lock on a file in /dev/shm (released by the kernel when a holder dies, like an
// abandoned Windows mutex) plus an in-process mutex, since the file lock does not
// separate threads that share one descriptor. Shared areas are POSIX shared
// memory; the creator unlinks the name when it closes, so a later sender may
// create a new area even while receivers still map the old one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform.h"

namespace omvia {
namespace {

// Object names may hold "/" and spaces; POSIX wants one leading "/" and no other.
std::string PosixName(const std::string& name) {
  std::string out = "/";
  for (char c : name) out += (c == '/' || c == ' ' || c == '\\') ? '_' : c;
  return out;
}

class FileLockMutex final : public NamedMutex {
 public:
  explicit FileLockMutex(int fd) : fd_(fd) {}
  ~FileLockMutex() override { ::close(fd_); }
  void Lock() override {
    local_.lock();
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  void Unlock() override {
    ::flock(fd_, LOCK_UN);
    local_.unlock();
  }

 private:
  int fd_;
  std::mutex local_;
};

size_t PageRounded(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

class PosixArea final : public SharedArea {
 public:
  PosixArea(uint8_t* data, size_t size, std::string unlinkName)
      : data_(data), size_(size), unlinkName_(std::move(unlinkName)) {}
  ~PosixArea() override {
    ::munmap(data_, size_);
    if (!unlinkName_.empty()) ::shm_unlink(unlinkName_.c_str());
  }
  uint8_t* Data() override { return data_; }
  size_t RegionSize() const override { return size_; }

 private:
  uint8_t* data_;
  size_t size_;
  std::string unlinkName_;
};

std::unique_ptr<SharedArea> MapArea(int fd, size_t size, std::string unlinkName) {
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) {
    if (!unlinkName.empty()) ::shm_unlink(unlinkName.c_str());
    return nullptr;
  }
  return std::make_unique<PosixArea>(static_cast<uint8_t*>(data), size, std::move(unlinkName));
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::OpenOrCreate(const std::string& name) {
  const std::string path = "/dev/shm" + PosixName(name) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<FileLockMutex>(fd);
}

std::unique_ptr<SharedArea> SharedArea::CreateNew(const std::string& name, size_t size) {
  const std::string posixName = PosixName(name);
  const int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const size_t region = PageRounded(size);
  if (::ftruncate(fd, static_cast<off_t>(region)) != 0) {
    ::close(fd);
    ::shm_unlink(posixName.c_str());
    return nullptr;
  }
  return MapArea(fd, region, posixName);
}

std::unique_ptr<SharedArea> SharedArea::OpenExisting(const std::string& name) {
  const int fd = ::shm_open(PosixName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  return MapArea(fd, static_cast<size_t>(info.st_size), {});
}

int64_t PerformanceCounter() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

void SleepMilliseconds(uint32_t milliseconds) {
  timespec duration{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, &duration) == EINTR) {
  }
}

}  // namespace omvia
