// Recordings that cannot be written, and recordings whose process dies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recorder/create_recorder.h"
#include "recording_fixture.h"
#include "recording_reader.h"

namespace recorder_testing {
namespace {

// The test writer program in a child process, its output read line by line.
class WriterProcess {
 public:
  // `fileSizeLimit` > 0 caps the size of every file the child writes, the way
  // a full disk would stop it.
  WriterProcess(const std::vector<std::string>& args, rlim_t fileSizeLimit) {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> argv{OMVIA_RECORDER_TEST_WRITER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (fileSizeLimit > 0) {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // A write past the limit then fails with EFBIG instead of killing the child.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, nullptr);
      }
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  ~WriterProcess() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (output_) fclose(output_);
  }

  // The next line the child printed, empty once it has closed its output.
  std::string Line() {
    char buffer[512];
    if (!output_ || !fgets(buffer, sizeof buffer, output_)) return {};
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  void Kill() { kill(pid_, SIGKILL); }
  int Wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int status_ = -1;
};

class RecorderFailures : public RecordingFolder {};

TEST_F(RecorderFailures, AFileThatCannotBeCreatedFailsTheStart) {
  std::ofstream(File("plain-file")) << "not a folder";
  std::filesystem::create_directories(File("folder.mp4"));
  struct Case {
    const char* what;
    std::string path;
    const char* reason;  // the system's words, given to the user
  };
  const std::vector<Case> cases{
      {"missing folder", File("missing/clip.mp4"), "No such file or directory"},
      {"a file where the folder should be", File("plain-file/clip.mp4"), "Not a directory"},
      {"a folder where the file should be", File("folder.mp4"), "Is a directory"},
      {"a file type that is not recorded", File("clip.avi"), "only .mp4, .m4v and .mov"},
      {"no file type", File("clip"), "only .mp4, .m4v and .mov"},
  };
  auto recorder = omvia::CreateRecorder();
  for (const Case& c : cases) {
    omvia::RecordOptions options;
    options.path = c.path;
    options.width = 320;
    options.height = 240;
    options.audio = false;
    std::string message;
    EXPECT_FALSE(recorder->Start(options, message)) << c.what;
    EXPECT_NE(message.find("failed"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
    EXPECT_FALSE(recorder->IsRecording()) << c.what;
  }
}

TEST_F(RecorderFailures, AFullDiskEndsTheRecordingAsAFailureNeverAsASuccess) {
  const std::string path = File("full.mp4");
  // 4 s of noise at 4 Mbit/s is about 2 MB; the limit lets 256 kB through.
  WriterProcess writer({path, "320", "240", "30", "4", "4000"}, 256 * 1024);
  std::string line, last, ended;
  while (!(line = writer.Line()).empty()) {
    if (line.rfind("ended: ", 0) == 0) ended = line;
    last = line;
  }
  const int status = writer.Wait();
  EXPECT_NE(ended.find("File too large"), std::string::npos) << "the recording ends by itself: " << ended;
  ASSERT_TRUE(WIFEXITED(status)) << "the child died instead of reporting: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << last;
  EXPECT_EQ(last.rfind("failed: ", 0), 0u) << last;
  EXPECT_NE(last.find("File too large"), std::string::npos) << "the system's reason is given: " << last;
}

TEST_F(RecorderFailures, AKilledRecordingPlaysUpToAboutASecondBeforeTheEnd) {
  const std::string path = File("killed.mp4");
  WriterProcess writer({path, "320", "240", "30", "30", "1000"}, 0);
  int frames = 0;
  // Four seconds of frames, then the process dies without any clean-up.
  for (std::string line; frames < 120 && !(line = writer.Line()).empty();) {
    if (line.rfind("frames ", 0) == 0) frames = std::stoi(line.substr(7));
  }
  ASSERT_EQ(frames, 120);
  writer.Kill();
  writer.Wait();

  const DecodedVideo video = DecodeVideo(path);
  EXPECT_TRUE(video.complete) << video.error;
  EXPECT_GE(static_cast<int>(video.times.size()), frames - 45) << "more than 1.5 s lost";
  EXPECT_LE(static_cast<int>(video.times.size()), frames);
}

}  // namespace
}  // namespace recorder_testing
