// Pushes a recording's written bytes from the system's cache to the disk once
// a second, on a thread of its own, so a power cut loses no more of the file
// than a crash does (the last fragment).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace omvia {

// The platform's way to flush one file's data (one file per platform).
class FileFlushHandle {
 public:
  virtual ~FileFlushHandle() = default;
  // Null when the file cannot be opened.
  static std::unique_ptr<FileFlushHandle> Open(const std::string& path);
  virtual void Flush() = 0;
};

class FileFlusher {
 public:
  // Does nothing when the file cannot be opened.
  explicit FileFlusher(const std::string& path);
  // Stops the thread after one last flush.
  ~FileFlusher();
  FileFlusher(const FileFlusher&) = delete;
  FileFlusher& operator=(const FileFlusher&) = delete;

 private:
  std::unique_ptr<FileFlushHandle> handle_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool running_ = true;
  std::thread thread_;
};

}  // namespace omvia
