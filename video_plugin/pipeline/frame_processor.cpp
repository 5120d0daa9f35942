/*
 * Turns one source frame into the finished output picture: orient, segment, choose the crop,
 * scale, lift shadows, replace the background, then beautify and tone. Segmentation works on the
 * oriented frame, while the effects work on the scaled output, so the person mask has to be mapped
 * through the same placement as the picture. The automatic crop and the low-light gain carry over
 * between frames, so frames must be processed in order, one at a time.
 */
#include "pipeline/frame_processor.h"

#include <algorithm>

#include "imaging/mask_mapping.h"
#include "imaging/masked.h"
#include "imaging/masks.h"
#include "imaging/orient.h"
#include "imaging/pip.h"
#include "imaging/placement.h"
#include "imaging/tone.h"

namespace omvia {
namespace {

// The sum of two rotations without overflow; only its value modulo 360 matters.
int32_t CombinedRotation(int32_t a, int32_t b) {
  // The remainder keeps its sign: 270 + 180 gives 90, but -90 + 0 stays -90.
  return static_cast<int32_t>((static_cast<int64_t>(a) + static_cast<int64_t>(b)) % 360);
}

}  // namespace

FrameProcessor::FrameProcessor(SegmenterSlot& segmenter, ImageStore& images)
    : segmenter_(segmenter), images_(images) {}

void FrameProcessor::Process(const Image& frame, int32_t rotation, const PipelineConfig& config,
                             uint64_t configVersion) {
  if (configVersion != colorVersion_) {
    color_.Build(config.adjust);
    colorVersion_ = configVersion;
  }

  // Without rotation, mirror or flip the oriented picture is the frame itself;
  // only a real re-orientation pays for a copy.
  const int32_t turn = CombinedRotation(rotation, config.rotation);
  // A turn that is no multiple of 90 counts as upright: 45 leaves the frame unturned, while -90
  // does not.
  const bool upright = turn % 90 != 0 || turn % 360 == 0;
  const Image* orientedFrame = &frame;
  if (!upright || config.mirror || config.flip) {
    Orient(frame.data.data(), frame.width, frame.height, static_cast<int32_t>(frame.Stride()), turn, config.mirror,
           config.flip, oriented_);
    orientedFrame = &oriented_;
  }
  const Image& oriented = *orientedFrame;
  const int32_t ow = oriented.width;
  const int32_t oh = oriented.height;
  const int32_t W = config.width;
  const int32_t H = config.height;

  // Chroma keying takes precedence over segmentation for the background; automatic framing can
  // still request the person mask.
  const bool segmentBackground = config.background.mode != kBackgroundNone && !config.chroma.enabled;
  bool maskValid = false;
  if (segmentBackground || config.autoFrame) maskValid = segmenter_.Run(oriented, segMask_);

  RectF crop = config.crop;
  // Without a valid mask this frame uses the configured crop, and the automatic one keeps its last
  // position.
  if (config.autoFrame && maskValid) crop = AutoFrameStep(segMask_, config.autoFramePadding, W, H, ow, oh, autoFrame_);

  output_.Resize(W, H);
  const Placement placement = PlaceRect(ow, oh, crop, config.fit, W, H);
  RenderFitted(oriented, crop, config.fit, output_);

  if (config.lowLight) {
    LowLightStep(output_, lowLightGain_);
  } else {
    // Forgets the carried gain, so switching low light on again starts from neutral.
    lowLightGain_ = 1;
  }

  const auto compositeBackground = [&] {
    CompositeBackground(config.background, compositeMask_, output_, images_.Lock(), images_.BackgroundImage(),
                        images_.BackgroundVersion(), background_);
  };
  if (config.chroma.enabled) {
    ChromaKeyMask(output_, config.chroma, compositeMask_);
    compositeBackground();
  } else if (segmentBackground && maskValid) {
    // The mask is made at half the output size; the lower bound of 1 matters for W = 1, where W /
    // 2 is 0.
    MapMaskToOutput(placement, ow, oh, W, H, std::max(1, W / 2), std::max(1, H / 2), segMask_, compositeMask_);
    compositeBackground();
  }

  if (config.beautify > 0) Beautify(output_, config.beautify, beautify_);
  // Runs after compositing, so a replaced background gets the same colour, sharpening and vignette
  // as the person.
  ColorSharpenVignette(output_, color_, config.sharpness, config.vignette, sharpenScratch_);
}

// Draws over the current output, so it must follow Process, which would overwrite it; the inset
// therefore gets none of the effects.
void FrameProcessor::DrawPictureInPicture(const Image& pipFrame, int32_t pipRotation, const PipelineConfig& config) {
  Orient(pipFrame.data.data(), pipFrame.width, pipFrame.height, static_cast<int32_t>(pipFrame.Stride()), pipRotation,
         false, false, pipOriented_);
  DrawPip(pipOriented_, config.pipRect, output_);
}

}  // namespace omvia
