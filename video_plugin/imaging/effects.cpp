/*
 * Smooths skin, steers a crop toward a person and brightens dark pictures. Framing and gain each
 * move caller-held state a fixed fraction per call, so they settle over many frames instead of
 * jumping.
 */
#include "imaging/effects.h"

#include <algorithm>

#include "imaging/blur.h"
#include "imaging/convert.h"
#include "imaging/mask_mapping.h"
#include "imaging/masked.h"
#include "imaging/masks.h"
#include "imaging/tone.h"

namespace omvia {

void Beautify(Image& output, float amount, BeautifyScratch& s) {
  // The negated test also turns away a NaN amount.
  if (!(amount > 0) || output.Empty()) return;
  SkinMask(output, s.skin);
  FastBlur(output, 2, 3, s.tmpA, s.tmpB, s.blurred);
  BlendMasked(s.blurred, s.skin, amount * 0.85f, output);
}

RectF AutoFrameStep(const Gray& segMask, float padding, int32_t W, int32_t H, int32_t ow,
                    int32_t oh, RectF& state) {
  RectF box;
  if (W <= 0 || H <= 0 || ow <= 0 || oh <= 0 || !MaskBounds(segMask, 128, box)) return state;
  const float p = padding;
  float tw = std::max(0.35f, (2 * p + 1) * box.w);
  float th = std::max(0.35f, (p + 1) * box.h);
  // Output aspect in normalised source units: equal aspects give 1, while 1080 x 1920 from 1920 x
  // 1080 gives about 0.316.
  const float m = (static_cast<float>(W) / H) * (static_cast<float>(oh) / ow);
  if (tw / th > m) {
    th = tw / m;
  } else {
    tw = th * m;
  }
  const float cw = std::min(1.0f, tw), ch = std::min(1.0f, th);
  float x = box.x + box.w / 2 - cw / 2;
  float y = box.y - 0.12f * ch;
  x = std::max(0.0f, std::min(x, 1 - cw));
  y = std::max(0.0f, std::min(y, 1 - ch));
  state.x += (x - state.x) * 0.06f;
  state.y += (y - state.y) * 0.06f;
  state.w += (cw - state.w) * 0.06f;
  state.h += (ch - state.h) * 0.06f;
  return state;
}

void LowLightStep(Image& output, float& state) {
  const double luma = MeanLuma(output);
  // The dark cutoff also avoids dividing by zero. A luma of 0.21 gives target 2, moving a state of
  // 1 to 1.05.
  const float target = luma < 0.02 ? 1.0f : std::clamp(static_cast<float>(0.42 / luma), 1.0f, 2.6f);
  state += (target - state) * 0.05f;
  ApplyGain(output, state);
}

}  // namespace omvia
