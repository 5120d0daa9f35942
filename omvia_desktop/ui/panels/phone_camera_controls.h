// The active phone's camera controls, built from what the phone reports it
// can do and showing its last known settings, and the settings patch each
// control sends. A phone that reports no lenses gets no lens menu, no zoom
// range no zoom slider, and so on; ranges that make no sense (a maximum below
// the minimum) are not offered, except zoom, whose slider always spans at
// least 0.1.
#pragma once

#include <optional>
#include <vector>

#include "feedwire/camera_settings.h"
#include "feedwire/caps.h"
#include "panel_model.h"

namespace omvia_ui {

std::vector<PanelSection> phoneCameraSections(const feedwire::DeviceCaps& caps, const feedwire::CameraSettings& settings,
                                              const Translate& t);

// The patch a control of those sections sends for a value already checked
// against its row; none for ids that are not phone camera controls.
std::optional<feedwire::Json> cameraPatch(const QString& id, const QVariant& value);

// The read-out of a camera slider at a position.
QString cameraReadout(const QString& id, double value);

QString lensLabel(const feedwire::LensInfo& lens, const Translate& t);

// The slider range of a reported zoom range: at least 0.1 wide, at most 10.
feedwire::NumRange zoomSliderRange(const feedwire::NumRange& reported);

}  // namespace omvia_ui
