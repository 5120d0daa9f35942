/*
 * Turns an ONNX file into a ready segmenter, then maps each frame to a mask in three steps: sample
 * into the graph's input buffer, invoke, smooth the output plane. Frames share those buffers, so
 * calls to Run on one segmenter must not overlap.
 */
#include "segmentation/xnn_segmenter.h"

#include <algorithm>

#include "segmentation/available_cores.h"
#include "segmentation/create_segmenter.h"
#include "segmentation/onnx_model.h"

namespace omvia {

std::unique_ptr<XnnSegmenter> XnnSegmenter::Load(const std::string& path, int threads, std::string& message) {
  onnx::ModelProto model;
  if (!ReadOnnxModel(path, model, message)) return nullptr;
  // More threads than cores makes the pool's workers wait on each other.
  const int cores = AvailableCores();
  // Zero or a negative count becomes kDefaultThreads (1), so no pool is made; a request for 4 on 2
  // cores gives 2.
  threads = std::min(threads > 0 ? threads : kDefaultThreads, cores);
  std::unique_ptr<XnnSegmenter> segmenter(new XnnSegmenter());
  segmenter->threads_ = threads;
  if (threads > 1) {
    segmenter->pool_ = pthreadpool_create(static_cast<size_t>(threads));
    if (!segmenter->pool_) {
      message = "cannot start the segmenter's thread pool";
      return nullptr;
    }
  }
  segmenter->graph_ = XnnGraph::Build(model, segmenter->pool_, message);
  // Dropping the segmenter here runs its destructor, which also frees the pool.
  if (!segmenter->graph_) return nullptr;
  return segmenter;
}

XnnSegmenter::~XnnSegmenter() {
  graph_.reset();  // the runtime uses the pool until it is gone
  if (pool_) pthreadpool_destroy(pool_);
}

bool XnnSegmenter::Run(const Image& frame, Gray& mask) {
  // A buffer shorter than stride times height is refused before sampling, leaving the mask
  // untouched.
  if (frame.Empty() || frame.data.size() < frame.Stride() * static_cast<size_t>(frame.height)) return false;
  SampleFrameRgb(frame, InputWidth(), InputHeight(), graph_->Input(), pool_);
  if (!graph_->Invoke()) return false;
  smoother_.Apply(graph_->Plane(), InputWidth(), InputHeight(), mask);
  return true;
}

std::unique_ptr<Segmenter> CreateSegmenter(const std::string& path, std::string& message) {
  return XnnSegmenter::Load(path, 0, message);
}

}  // namespace omvia
