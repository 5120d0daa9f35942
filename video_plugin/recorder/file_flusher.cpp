/*
 * Runs the flush thread only if the file opened, and joins it before the handle is destroyed.
 */
#include "recorder/file_flusher.h"

#include <chrono>

namespace omvia {

FileFlusher::FileFlusher(const std::string& path) : handle_(FileFlushHandle::Open(path)) {
  if (!handle_) return;
  thread_ = std::thread([this] {
    std::unique_lock guard(lock_);
    while (running_) {
      // The predicate ends the wait early at shutdown and ignores spurious wakeups.
      wake_.wait_for(guard, std::chrono::seconds(1), [this] { return !running_; });
      // Unlocked so that a slow flush doesn't block the destructor from clearing running_.
      guard.unlock();
      handle_->Flush();
      guard.lock();
    }
  });
}

FileFlusher::~FileFlusher() {
  {
    std::lock_guard guard(lock_);
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace omvia
