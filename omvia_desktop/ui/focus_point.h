// Where a click on the preview points in the phone's own picture: the click's
// position normalised to the preview, undone from the output's mirror and
// flip, then mapped through the output's crop rectangle.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <optional>

#include "effects/output_settings.h"
#include "feedwire/json.h"

namespace feedwire {
struct DeviceCaps;
}

namespace omvia_ui {

QPointF picturePoint(const QPointF& click, const QSizeF& preview, const omvia::app::OutputSettings& output);

// The control patch that focuses and meters at `point`: "focusPoint" with
// "focusMode" "auto" when the phone can focus on a point, "exposurePoint"
// when it can meter on one; none when it can do neither.
std::optional<feedwire::Json> focusPatch(const QPointF& point, const feedwire::DeviceCaps& caps);

}  // namespace omvia_ui
