// A bare GStreamer decode of a recorded phone stream, played in real time:
// the reference a phone's cost in the receiver is compared with.
#pragma once

#include <QProcess>
#include <QString>

#include <string>

namespace omvia_bench {

struct BareDecode {
  double cpuPercent = 0;  // of one core, while decoding in real time
  double fps = 0;
  std::string error;      // empty when it ran
};

// Decodes `file` (Matroska, H.264) paced at its own timestamps with the
// decoder element and settings the receiver gives a phone's video, up to the
// receiver's I420 pictures; measures this process's CPU over the decode.
BareDecode decodeRecording(const std::string& file);

// decodeRecording in a child process (this program with `--bare-decode
// FILE`), so that it can run beside the receiver's phones, under the same
// load, without its CPU counting as theirs.
class BareDecodeChild {
 public:
  void start(const QString& program, const QString& file);
  bool finished() const { return process_.state() == QProcess::NotRunning; }
  BareDecode wait();

 private:
  QProcess process_;
};

// The line a child prints and its parent reads.
std::string toLine(const BareDecode& decode);

}  // namespace omvia_bench
