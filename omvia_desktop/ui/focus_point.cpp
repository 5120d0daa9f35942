/*
 * Turns a click on the preview into a point in the phone's picture, and that point into the
 * settings patch a phone with the given capabilities can use.
 */
#include "focus_point.h"

#include <algorithm>

#include "feedwire/caps.h"

namespace omvia_ui {

QPointF picturePoint(const QPointF& click, const QSizeF& preview, const omvia::app::OutputSettings& output) {
  // A preview without width counts as a click in the middle, which also avoids dividing by zero.
  // Mirrored, a click at 0.25 becomes 0.75; with crop.x 0.25 and crop.w 0.5 it lands at 0.25 +
  // 0.375 = 0.625.
  double x = preview.width() > 0 ? std::clamp(click.x() / preview.width(), 0.0, 1.0) : 0.5;
  double y = preview.height() > 0 ? std::clamp(click.y() / preview.height(), 0.0, 1.0) : 0.5;
  if (output.mirror) x = 1.0 - x;
  if (output.flip) y = 1.0 - y;
  return {output.crop.x + x * output.crop.w, output.crop.y + y * output.crop.h};
}

std::optional<feedwire::Json> focusPatch(const QPointF& point, const feedwire::DeviceCaps& caps) {
  if (!caps.focusPoint && !caps.exposurePoint) return std::nullopt;
  const feedwire::Json at = feedwire::Json::array({point.x(), point.y()});
  feedwire::Json patch = feedwire::Json::object();
  if (caps.focusPoint) {
    patch["focusPoint"] = at;
    patch["focusMode"] = "auto";
  }
  if (caps.exposurePoint) patch["exposurePoint"] = at;
  return patch;
}

}  // namespace omvia_ui
