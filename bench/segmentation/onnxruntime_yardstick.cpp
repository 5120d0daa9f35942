/*
 * Runs inference in a node child process and talks to it in text lines over two pipes. Start()
 * forks the child and waits for its "ready" line; each Run() then writes "run" and reads back one
 * line holding the milliseconds. Run() needs a Start() that returned true, because the streams are
 * null before that.
 */
#include "onnxruntime_yardstick.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace omvia {
namespace {

// Wraps text for the shell in single quotes, closing and reopening them around an inner quote:
// it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Returns an empty string at end of input, which callers take as a child that has gone.
std::string ReadLine(FILE* from) {
  char line[512];
  if (!std::fgets(line, sizeof line, from)) return {};
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

bool OnnxRuntimeYardstick::Install(std::string& message) {
  const std::string command = "sh " + Quoted(OMVIA_BENCH_ORT_INSTALL) + " " + Quoted(OMVIA_BENCH_ORT_DIR);
  if (std::system(command.c_str()) == 0) return true;
  message = "onnxruntime-node could not be installed (see above)";
  return false;
}

OnnxRuntimeYardstick::~OnnxRuntimeYardstick() {
  if (toChild_) std::fclose(toChild_);  // the script ends with its input
  if (fromChild_) std::fclose(fromChild_);
  // Reaps the child after its input is closed; waiting first would block on a script that is still
  // reading.
  if (child_ > 0) waitpid(child_, nullptr, 0);
}

bool OnnxRuntimeYardstick::Start(const std::string& model, int threads, const std::string& shape,
                                 std::string& message) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that died shows as a failed write
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return message = "no pipe for node", false;
  const std::string threadText = std::to_string(threads);
  child_ = fork();
  if (child_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // If the child kept its copy of in[1], its own input would never reach end of file.
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    execlp("node", "node", OMVIA_BENCH_ORT_SCRIPT, OMVIA_BENCH_ORT_DIR, model.c_str(), threadText.c_str(),
           shape.c_str(), static_cast<char*>(nullptr));
    // Stdout is already the pipe here, so this line reaches the parent as the first line and
    // becomes Start()'s message.
    std::printf("error cannot run node: %s\n", std::strerror(errno));
    std::fflush(stdout);
    _exit(127);
  }
  // While the parent held out[1] open, ReadLine would wait forever on a dead child instead of
  // seeing end of file.
  close(in[0]), close(out[1]);
  if (child_ < 0) {
    close(in[1]), close(out[0]);
    return message = "cannot start node", false;
  }
  toChild_ = fdopen(in[1], "w");
  fromChild_ = fdopen(out[0], "r");
  const std::string first = ReadLine(fromChild_);
  if (first == "ready") return true;
  message = first.empty() ? "node ended without a word" : first;
  return false;
}

double OnnxRuntimeYardstick::Run() {
  if (std::fputs("run\n", toChild_) < 0 || std::fflush(toChild_) != 0) return -1;
  const std::string line = ReadLine(fromChild_);
  char* end = nullptr;
  const double ms = std::strtod(line.c_str(), &end);
  // When strtod parses nothing, end stays at the start of the text, so an error line or an empty
  // one gives -1.
  return end != line.c_str() ? ms : -1;
}

}  // namespace omvia
