// Test helpers for the Linux camera: a private PipeWire daemon with its session
// manager in a temporary runtime folder, and a GStreamer consumer that records
// what it receives from the "Omvia Camera" node into a file.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace omvia::testing {

class ChildCommand {
 public:
  ChildCommand(const std::vector<std::string>& argv, const std::string& logPath);
  ~ChildCommand();
  bool Started() const { return pid_ > 0; }
  // Waits up to `seconds` for the child to end by itself; kills it otherwise.
  // Returns true when it ended by itself with status 0.
  bool WaitExited(double seconds);
  void Kill();

 private:
  pid_t pid_ = -1;
};

class PrivatePipeWire {
 public:
  // Starts a session bus, pipewire and wireplumber and points this process's XDG_RUNTIME_DIR at them.
  PrivatePipeWire();
  ~PrivatePipeWire();
  bool Ready() const { return ready_; }
  const std::string& RuntimeDir() const { return dir_; }

 private:
  std::string dir_;
  std::vector<ChildCommand*> children_;
  bool ready_ = false;
};

// A test suite whose tests share one private daemon.
class PrivatePipeWireTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon = new PrivatePipeWire; }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(daemon->Ready()) << "pipewire and wireplumber must start"; }
  static inline PrivatePipeWire* daemon = nullptr;
};

// Streams `frames` pictures of width x height from the camera node in the
// GStreamer raw video `format` ("BGR" or "YUY2").
class CameraConsumer {
 public:
  CameraConsumer(const std::string& folder, int width, int height, int frames, const std::string& format = "BGR");
  bool Finish(double seconds) { return process_.WaitExited(seconds); }
  // Every picture received, each width x height x (3 for BGR, 2 for YUY2) bytes.
  std::vector<std::vector<uint8_t>> Pictures() const;

 private:
  std::string path_;
  size_t pictureBytes_;
  ChildCommand process_;
};

}  // namespace omvia::testing
