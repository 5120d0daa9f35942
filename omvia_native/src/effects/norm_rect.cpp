/*
 * Computes the crop window of a digital zoom and hashes rectangles.
 */
#include "effects/norm_rect.h"

#include <algorithm>
#include <functional>

#include "effects/hash_combine.h"

namespace omvia::app {

NormRect NormRect::zoom(double level, double panX, double panY) {
  const double z = std::clamp(level, 1.0, 8.0);
  const double px = std::clamp(panX, -1.0, 1.0);
  const double py = std::clamp(panY, -1.0, 1.0);
  // The gap on each side of a centred window. Level 2 gives 0.25, so pan 0 starts at 0.25 and pan
  // 1 at 0.5, with size 0.5. At level 1 it is 0 and panning has no effect.
  const double margin = (1.0 - 1.0 / z) / 2.0;
  return {(px + 1.0) * margin, (py + 1.0) * margin, 1.0 / z, 1.0 / z};
}

}  // namespace omvia::app

size_t std::hash<omvia::app::NormRect>::operator()(const omvia::app::NormRect& r) const noexcept {
  return omvia::app::hashValues(r.x, r.y, r.w, r.h);
}
