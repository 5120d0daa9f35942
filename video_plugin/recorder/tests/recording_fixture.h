// What the recorder tests share: a private folder for the files, and frames
// fed to a recorder at their real pace.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "pipeline/clock.h"
#include "pipeline/outputs.h"

namespace recorder_testing {

class RecordingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("omvia-recorder-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

inline omvia::Image GrayFrame(int32_t width, int32_t height, uint8_t level) {
  omvia::Image frame;
  frame.Resize(width, height);
  for (size_t i = 0; i < frame.data.size(); i += 4) {
    frame.data[i] = frame.data[i + 1] = frame.data[i + 2] = level;
    frame.data[i + 3] = 255;
  }
  return frame;
}

// The decoded brightness of a grey level: video keeps luma in 16..235.
inline double VideoLuma(int level) { return 16 + level * 219.0 / 255.0; }

// Offers `count` frames `fps` a second, each due `dueAfterNs` after the
// moment it is offered; `frameFor(n)` gives frame n.
inline void FeedFrames(omvia::VideoRecorder& recorder, int count, int fps,
                       const std::function<const omvia::Image&(int)>& frameFor, int64_t dueAfterNs = 0) {
  const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < count; ++n) {
    std::this_thread::sleep_until(start + n * period);
    recorder.WriteFrame(frameFor(n), {omvia::MonotonicNs() + dueAfterNs});
  }
}

}  // namespace recorder_testing
