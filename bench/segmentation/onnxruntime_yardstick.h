// ONNX Runtime (onnxruntime-node, run by onnxruntime_yardstick.js in a child
// process) as a yardstick beside our segmenter: the same model and input
// shape, one inference per Run, timed inside the child.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace omvia {

class OnnxRuntimeYardstick {
 public:
  // Installs onnxruntime-node once (under the build folder); false with a
  // message when it is not available, e.g. without npm or the registry.
  static bool Install(std::string& message);

  OnnxRuntimeYardstick() = default;
  ~OnnxRuntimeYardstick();
  OnnxRuntimeYardstick(const OnnxRuntimeYardstick&) = delete;
  OnnxRuntimeYardstick& operator=(const OnnxRuntimeYardstick&) = delete;

  // Starts a session on `threads` intra-op threads for an input of `shape`
  // ("1,3,256,256") and runs it once; false with a message on failure.
  bool Start(const std::string& model, int threads, const std::string& shape, std::string& message);
  // Milliseconds one inference took, or a negative value when the child failed.
  double Run();

 private:
  pid_t child_ = -1;
  FILE* toChild_ = nullptr;
  FILE* fromChild_ = nullptr;
};

}  // namespace omvia
