// ProcessFrame and the picture-in-picture step: turns one frame of the active
// source into the output picture of the configured size with every effect
// applied. Worker only; all its images are reused from frame to frame.
#pragma once

#include <cstdint>

#include "imaging/background.h"
#include "imaging/color_processor.h"
#include "imaging/effects.h"
#include "imaging/image.h"
#include "pipeline/image_store.h"
#include "pipeline/pipeline_config.h"
#include "pipeline/segmenter_slot.h"

namespace omvia {

class FrameProcessor {
 public:
  FrameProcessor(SegmenterSlot& segmenter, ImageStore& images);

  // Processes `frame` (needing `rotation` degrees clockwise) into Output().
  // `configVersion` tells when the colour processor must be rebuilt.
  void Process(const Image& frame, int32_t rotation, const PipelineConfig& config, uint64_t configVersion);
  // Draws a second source's frame, oriented by its own rotation only, into the
  // corner of the output that the configuration's PiP rectangle names.
  void DrawPictureInPicture(const Image& pipFrame, int32_t pipRotation, const PipelineConfig& config);
  // Restarts automatic framing from the whole frame (on an active source change).
  void ResetAutoFrame() { autoFrame_ = RectF{0, 0, 1, 1}; }

  Image& Output() { return output_; }

 private:
  SegmenterSlot& segmenter_;
  ImageStore& images_;

  Image oriented_;
  Image output_;
  Image sharpenScratch_;
  Image pipOriented_;
  Gray segMask_;
  Gray compositeMask_;
  BackgroundState background_;
  BeautifyScratch beautify_;
  RectF autoFrame_{0, 0, 1, 1};
  float lowLightGain_ = 1;
  ColorProcessor color_;
  uint64_t colorVersion_ = 0;
};

}  // namespace omvia
