// The answers of "stats" and "virtualCameraStatus" as the application reads
// them: missing or ill-typed keys read as zero, false or empty.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "engine/value.h"

namespace omvia::app {

class PipelineStats {
 public:
  PipelineStats() = default;
  explicit PipelineStats(engine::ValueMap values) : values_(std::move(values)) {}

  double inFps() const { return number("inFps"); }
  double outFps() const { return number("outFps"); }
  double processMs() const { return number("processMs"); }
  double recordSeconds() const { return number("recordSeconds"); }
  int sourceWidth() const { return truncated("sourceWidth"); }
  int sourceHeight() const { return truncated("sourceHeight"); }
  bool vcamRunning() const { return flag("vcamRunning"); }
  bool vcamConnected() const { return flag("vcamConnected"); }
  bool recording() const { return flag("recording"); }
  bool frameTap() const { return flag("frameTap"); }
  // Why the native side ended a recording by itself; none when it did not.
  std::optional<QString> recordError() const;

  const engine::ValueMap& values() const { return values_; }

 private:
  double number(const char* key) const;
  int truncated(const char* key) const;
  bool flag(const char* key) const;

  engine::ValueMap values_;
};

struct VirtualCameraStatus {
  bool loaded = false;
  bool registered = false;
  bool running = false;
  bool connected = false;
  std::string dllPath;

  // Each flag is true exactly when its key holds true; anything else, or no
  // answer at all, gives the all-false status with an empty path.
  static VirtualCameraStatus fromValue(const engine::Value& answer);

  friend bool operator==(const VirtualCameraStatus&, const VirtualCameraStatus&) = default;
};

}  // namespace omvia::app
