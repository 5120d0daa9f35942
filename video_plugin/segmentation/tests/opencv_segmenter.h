// The reference for our segmenter in tests and benchmarks: OpenCV's DNN
// module runs the same ONNX model on the same nearest-neighbour sample of the
// frame, followed by the same mask steps.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "segmentation/segment_steps.h"

namespace omvia {

class OpenCvSegmenter {
 public:
  OpenCvSegmenter(const std::string& path, int width, int height)
      : net_(cv::dnn::readNetFromONNX(path)), width_(width), height_(height), rgb_(size_t(width) * height * 3) {
    const int dims[4] = {1, 3, height, width};
    blob_.create(4, dims, CV_32F);
  }

  void Run(const Image& frame, Gray& mask) {
    SampleFrameRgb(frame, width_, height_, rgb_.data());
    const size_t area = size_t(width_) * height_;
    float* planes = blob_.ptr<float>();
    for (size_t k = 0; k < area; ++k)
      for (size_t c = 0; c < 3; ++c) planes[c * area + k] = rgb_[k * 3 + c];
    net_.setInput(blob_);
    cv::Mat out = net_.forward();
    smoother_.Apply(out.ptr<float>(), width_, height_, mask);
  }

 private:
  cv::dnn::Net net_;
  int width_, height_;
  std::vector<float> rgb_;
  cv::Mat blob_;
  MaskSmoother smoother_;
};

}  // namespace omvia
