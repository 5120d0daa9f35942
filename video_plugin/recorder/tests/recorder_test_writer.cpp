// Records changing frames in real time into a file, for tests that need the
// recording in another process: one that is killed mid-way, or one whose file
// size is limited.
//
//   recorder_test_writer <path> <width> <height> <fps> <seconds> <bitrateKbps>
//
// Prints "frames <n>" after every written frame, "ended: <failure>" when the
// recording ended by itself, then "stopped" or "failed: <message>". Exit status: 0 recorded, 1 the recording failed,
// 2 it could not start. Sound is off: the tests using this program look at
// the file, not at the sound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "pipeline/clock.h"
#include "recorder/create_recorder.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s path width height fps seconds bitrateKbps\n", argv[0]);
    return 2;
  }
  omvia::RecordOptions options;
  options.path = argv[1];
  options.width = std::atoi(argv[2]);
  options.height = std::atoi(argv[3]);
  options.fps = std::atoi(argv[4]);
  const double seconds = std::atof(argv[5]);
  options.bitrateKbps = std::atoi(argv[6]);
  options.audio = false;

  auto recorder = omvia::CreateRecorder();
  std::string message;
  if (!recorder->Start(options, message)) {
    std::printf("failed: %s\n", message.c_str());
    return 2;
  }
  // Noise keeps the encoder at its bit rate, so the file grows steadily.
  omvia::Image frame;
  frame.Resize(options.width, options.height);
  std::minstd_rand random(7);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / options.fps);
  const auto start = std::chrono::steady_clock::now();
  const int total = static_cast<int>(seconds * options.fps);
  for (int n = 0; n < total; ++n) {
    if (!recorder->IsRecording()) {
      std::printf("ended: %s\n", recorder->Failure().c_str());
      break;
    }
    for (auto& byte : frame.data) byte = static_cast<uint8_t>(random());
    std::this_thread::sleep_until(start + n * period);
    recorder->WriteFrame(frame, {omvia::MonotonicNs()});
    std::printf("frames %d\n", n + 1);
    std::fflush(stdout);
  }
  if (!recorder->Stop(message)) {
    std::printf("failed: %s\n", message.c_str());
    return 1;
  }
  std::printf("stopped\n");
  return 0;
}
