/*
 * Runs a PulseAudio daemon as a child process in its own temporary directory, and measures what a
 * sink plays by recording its monitor through GStreamer. The constructor sets PULSE_SERVER and
 * initialises GStreamer, and loudness relies on both, so an instance must be alive when it is
 * called. The variable belongs to the whole process, so instances should not overlap.
 */
#include "private_pulse_server.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace test_support {

PrivatePulseServer::PrivatePulseServer(const std::vector<std::string>& nullSinks) {
  char pattern[] = "/tmp/omvia-pulse-XXXXXX";
  // Leaves pid_ at -1, runtime_ empty and running_ false, so the destructor has no process to stop
  // and no directory to remove.
  if (!mkdtemp(pattern)) return;
  runtime_ = pattern;
  const std::string socket = runtime_ + "/native";
  std::vector<std::string> args{"pulseaudio",          "-n", "--daemonize=no", "--exit-idle-time=-1",
                                "--use-pid-file=no",   "--disable-shm=yes", "--log-target=stderr",
                                "--log-level=error",
                                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
  for (const std::string& sink : nullSinks) args.push_back("--load=module-null-sink " + sink);
  pid_ = fork();
  if (pid_ == 0) {
    // The kernel sends the daemon SIGTERM if the test process dies first, so a crashed test leaves
    // no server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("HOME", runtime_.c_str(), 1);
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until execvp.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("pulseaudio", argv.data());
    // Reached only if execvp fails; _exit skips the exit handlers inherited from the test process.
    // No socket appears then, so running_ ends up false.
    _exit(127);
  }
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  // Waits at most 100 times 50 ms, about 5 seconds, for the socket.
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) usleep(50'000);
  running_ = std::filesystem::exists(socket);
  gst_init(nullptr, nullptr);
}

PrivatePulseServer::~PrivatePulseServer() {
  unsetenv("PULSE_SERVER");
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child, and makes sure it has ended before its directory is deleted.
    waitpid(pid_, nullptr, 0);
  }
  if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
}

double PrivatePulseServer::loudness(const std::string& sink) {
  const std::string description = "pulsesrc device=" + sink +
                                  ".monitor ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=48000 "
                                  "! appsink name=out sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    g_clear_error(&error);
    if (pipeline) gst_object_unref(pipeline);
    return -1;
  }
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  double sum = 0;
  size_t count = 0;
  size_t skipped = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Half a second after a fifth of a second to settle.
  while (count < 24000 && std::chrono::steady_clock::now() < deadline) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 200 * GST_MSECOND);
    if (sample == nullptr) continue;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* samples = reinterpret_cast<const int16_t*>(map.data);
      for (size_t i = 0; i < map.size / 2; ++i) {
        // 9600 samples are 0.2 s at 48 kHz, counted across buffers.
        if (skipped < 9600) {
          ++skipped;
          continue;
        }
        sum += double(samples[i]) * samples[i];
        ++count;
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  // Silence gives 0, distinct from -1. If the deadline cuts the recording short, the samples
  // gathered so far are used.
  return count > 0 ? std::sqrt(sum / double(count)) : -1;
}

}  // namespace test_support
