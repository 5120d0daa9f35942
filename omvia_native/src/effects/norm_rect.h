// A rectangle in coordinates normalised to the frame: 0 is the left or top
// edge, 1 the right or bottom edge.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

namespace omvia::app {

struct NormRect {
  double x = 0.0;
  double y = 0.0;
  double w = 1.0;
  double h = 1.0;

  static NormRect fromList(const std::array<double, 4>& xywh) { return {xywh[0], xywh[1], xywh[2], xywh[3]}; }
  std::array<double, 4> toList() const { return {x, y, w, h}; }

  // Crop window for a digital zoom: `level` is clamped to [1, 8] and the pans
  // to [-1, 1]; pan -1 puts the window at the left/top edge, +1 at the
  // right/bottom edge.
  static NormRect zoom(double level, double panX, double panY);

  friend bool operator==(const NormRect&, const NormRect&) = default;
};

}  // namespace omvia::app

template <>
struct std::hash<omvia::app::NormRect> {
  size_t operator()(const omvia::app::NormRect& r) const noexcept;
};
