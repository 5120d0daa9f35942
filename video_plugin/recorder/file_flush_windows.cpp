/*
 * Flushes a recording through a second handle of its own, opened from a UTF-8 path converted to
 * UTF-16.
 */
#include <windows.h>

#include <string>

#include "recorder/file_flusher.h"

namespace omvia {
namespace {

std::wstring Wide(const std::string& utf8) {
  // The length of -1 makes the count include the terminating null, which pop_back drops below:
  // "a.mp4" counts 6 and yields 5 characters. A failed conversion counts 0 and yields an empty
  // string.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
  if (!wide.empty()) wide.pop_back();
  return wide;
}

class HandleFlush final : public FileFlushHandle {
 public:
  explicit HandleFlush(HANDLE handle) : handle_(handle) {}
  ~HandleFlush() override { CloseHandle(handle_); }
  void Flush() override { FlushFileBuffers(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<FileFlushHandle> FileFlushHandle::Open(const std::string& path) {
  // Flushing needs write access; the writer keeps the file open beside us.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with this value, not with null.
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HandleFlush>(handle);
}

}  // namespace omvia
