// An ONNX image model compiled into an XNNPACK runtime. Activations are kept
// channels-last (NHWC) inside; the graph's ONNX shapes are tracked alongside
// with the axis order each tensor is stored in, so layout-only Transposes cost
// nothing. The input is always fed as interleaved RGB rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>
#include <pthreadpool.h>
#include <xnnpack.h>

namespace omvia {

class XnnGraph {
 public:
  // Compiles `model`; nullptr with a message naming the first unsupported
  // operator or the offending input. `pool` may be null (single thread) and
  // must outlive the graph.
  static std::unique_ptr<XnnGraph> Build(const onnx::ModelProto& model, pthreadpool_t pool,
                                         std::string& message);
  ~XnnGraph();
  XnnGraph(const XnnGraph&) = delete;
  XnnGraph& operator=(const XnnGraph&) = delete;

  bool ChannelsFirst() const { return channelsFirst_; }
  int32_t InputWidth() const { return inputWidth_; }
  int32_t InputHeight() const { return inputHeight_; }
  // InputHeight x InputWidth x 3 floats, red, green, blue per pixel.
  float* Input() { return input_.data(); }
  bool Invoke();
  // The first InputWidth x InputHeight values of the output in the output's
  // own row-major order (the first plane of a channels-first output), valid
  // until the next Invoke.
  const float* Plane();

 private:
  friend class GraphBuilder;
  XnnGraph() = default;

  bool channelsFirst_ = true;
  int32_t inputWidth_ = 0;
  int32_t inputHeight_ = 0;
  std::vector<float> input_;
  std::vector<float> output_;
  std::vector<uint32_t> planeIndex_;  // plane position -> offset in output_; empty when equal
  std::vector<float> plane_;
  std::vector<std::vector<float>> weights_;  // static data the runtime refers to
  xnn_subgraph_t subgraph_ = nullptr;
  xnn_runtime_t runtime_ = nullptr;
};

}  // namespace omvia
