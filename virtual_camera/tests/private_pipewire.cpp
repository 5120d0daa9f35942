/*
 * Runs the programs the camera tests need and reads back what a consumer recorded. PrivatePipeWire
 * starts the session bus, pipewire and wireplumber in that order in a new temporary folder, and
 * points this process's environment there so that later children inherit it. CameraConsumer runs a
 * GStreamer pipeline that writes raw pictures into a file, to be split up once the process has
 * ended. Both rely on ChildCommand, where a positive pid_ means a child that still has to be
 * reaped.
 */
#include "private_pipewire.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace omvia::testing {

ChildCommand::ChildCommand(const std::vector<std::string>& argv, const std::string& logPath) {
  // posix_spawnp wants a null-terminated array of char pointers. They point into `argv`, which
  // outlives the call.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is opened first and then duplicated to standard error, so the order matters.
  // Appending lets the three daemons share one log.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildCommand::~ChildCommand() { Kill(); }

bool ChildCommand::WaitExited(double seconds) {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the process id may be reused; clearing it keeps Kill() from signalling a
      // stranger.
      pid_ = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Kill();
  return false;
}

void ChildCommand::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Allows about 2 s (200 x 10 ms) for a clean end before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PrivatePipeWire::PrivatePipeWire() {
  char pattern[] = "/tmp/omvia-pipewire-XXXXXX";
  // dir_ stays empty and ready_ false, so the destructor has nothing to remove.
  if (!::mkdtemp(pattern)) return;
  dir_ = pattern;
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  ::unsetenv("PIPEWIRE_REMOTE");
  ::unsetenv("PIPEWIRE_RUNTIME_DIR");
  // A private session bus: the session manager needs one.
  const std::string log = dir_ + "/daemons.log";
  const std::string bus = dir_ + "/bus";
  children_.push_back(new ChildCommand(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, log));
  for (int i = 0; i < 500 && !std::filesystem::exists(bus); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
  children_.push_back(new ChildCommand({"pipewire"}, log));
  const std::string socket = dir_ + "/pipewire-0";
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // ready_ stays false, which fails each test in SetUp.
  if (!std::filesystem::exists(socket)) return;
  children_.push_back(new ChildCommand({"wireplumber"}, log));
  ready_ = children_.back()->Started();
}

PrivatePipeWire::~PrivatePipeWire() {
  // Last started, first stopped. Each delete waits for its child to end, so the folder is removed
  // only afterwards.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) delete *it;
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

// The command line uses path_, so path_ must stay declared before process_ in the class.
CameraConsumer::CameraConsumer(const std::string& folder, int width, int height, int frames,
                               const std::string& format)
    : path_(folder + "/received." + format),
      pictureBytes_(static_cast<size_t>(width) * static_cast<size_t>(height) * (format == "YUY2" ? 2 : 3)),
      process_({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Omvia Camera", "always-copy=true",
                "num-buffers=" + std::to_string(frames), "!",
                "video/x-raw,format=" + format + ",width=" + std::to_string(width) +
                    ",height=" + std::to_string(height),
                "!", "filesink", "location=" + path_},
               folder + "/consumer.log") {}

std::vector<std::vector<uint8_t>> CameraConsumer::Pictures() const {
  std::ifstream file(path_, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> pictures;
  // An incomplete picture at the end is dropped: at 9216 bytes each, 20000 bytes yield two.
  for (size_t at = 0; at + pictureBytes_ <= bytes.size(); at += pictureBytes_) {
    pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + pictureBytes_));
  }
  return pictures;
}

}  // namespace omvia::testing
