// Builds the plug-in's segmenter from an ONNX model file.
#pragma once

#include <memory>
#include <string>

#include "segmentation/segmenter.h"

namespace omvia {

// Loads the model at `path` and prepares it for inference on the processor.
// Returns nullptr and sets `message` (UTF-8, for the "segmenter" error reply)
// when the file is missing, is not a usable model, or uses an operator the
// graph builder does not support.
std::unique_ptr<Segmenter> CreateSegmenter(const std::string& path, std::string& message);

}  // namespace omvia
