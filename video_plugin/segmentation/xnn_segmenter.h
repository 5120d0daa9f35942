// The plug-in's segmenter: an ONNX person-segmentation model run on the
// processor through XNNPACK, on a thread pool of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "segmentation/segment_steps.h"
#include "segmentation/segmenter.h"
#include "segmentation/xnn_graph.h"

namespace omvia {

class XnnSegmenter : public Segmenter {
 public:
  // Loads the ONNX model at `path` (UTF-8). `threads` is capped at the cores
  // really available; 0 picks kDefaultThreads. Layers run on a WorkerPool of
  // the segmenter's own (xnn_thread_pool.cpp). On a busy 8-core machine
  // (load 7 to 18) one inference of the square model took about as long on 2
  // threads as on 1 (2.6 to 2.9 ms against 2.5 to 2.8, the landscape model
  // 1.5 to 2.0 against 1.6; segmentation_bench): a second thread first has to
  // be woken for each frame and then competes for a core. So the default is
  // the calling thread alone, which also leaves the cores to the row loops.
  static std::unique_ptr<XnnSegmenter> Load(const std::string& path, int threads, std::string& message);
  static constexpr int kDefaultThreads = 1;

  ~XnnSegmenter() override;
  bool Run(const Image& frame, Gray& mask) override;
  std::string Name() const override { return "xnnpack-selfie"; }

  bool ChannelsFirst() const { return graph_->ChannelsFirst(); }
  int32_t InputWidth() const { return graph_->InputWidth(); }
  int32_t InputHeight() const { return graph_->InputHeight(); }
  int Threads() const { return threads_; }

 private:
  XnnSegmenter() = default;

  int threads_ = 1;
  pthreadpool_t pool_ = nullptr;  // null when running on the caller's thread only
  std::unique_ptr<XnnGraph> graph_;
  MaskSmoother smoother_;
};

}  // namespace omvia
