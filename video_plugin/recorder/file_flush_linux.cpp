/*
 * Syncs a recording to disk through a descriptor of its own, separate from the writer's.
 */
#include <fcntl.h>
#include <unistd.h>

#include "recorder/file_flusher.h"

namespace omvia {
namespace {

class DescriptorFlush final : public FileFlushHandle {
 public:
  explicit DescriptorFlush(int fd) : fd_(fd) {}
  ~DescriptorFlush() override { close(fd_); }
  // Flushes the file's data whichever descriptor wrote it.
  void Flush() override { fdatasync(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FileFlushHandle> FileFlushHandle::Open(const std::string& path) {
  // Read-only access is enough for fdatasync, and O_CLOEXEC keeps the descriptor from leaking into
  // programs started by exec.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<DescriptorFlush>(fd);
}

}  // namespace omvia
