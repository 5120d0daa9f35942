#include "pipeline/pipeline_config.h"

#include <algorithm>

namespace omvia {

void SanitiseConfig(PipelineConfig& config) {
  // The upper bound keeps a mistyped size from making the worker allocate
  // gigabytes for every picture it holds.
  const auto outputSide = [](int32_t v) { return std::clamp<int32_t>(v - v % 4, 64, kMaxOutputSide); };
  config.width = outputSide(config.width);
  config.height = outputSide(config.height);
  config.fps = std::clamp<int32_t>(config.fps, 1, 120);
}

}  // namespace omvia
