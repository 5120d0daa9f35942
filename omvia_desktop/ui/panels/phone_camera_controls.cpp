/*
 * Turns a phone's reported abilities and last settings into panel sections, and turns a control's
 * new value into the settings patch to send. The row ids tie the parts together:
 * phoneCameraSections gives them out, and cameraReadout and cameraPatch choose their format or
 * setting by the same ids, so a renamed row has to change in each. The shutter slider works in
 * base-2 logarithms of seconds, which both of those functions undo. Nothing is stored between
 * calls.
 */
#include "phone_camera_controls.h"

#include <cmath>

namespace omvia_ui {

namespace {

using feedwire::Json;

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Shutter limits in seconds, the same for each phone, because `caps.shutter` is only tested as a
// yes or no below.
constexpr double kShortestShutter = 1.0 / 8000;
constexpr double kLongestShutter = 0.25;

// A reported range a slider can use: none when it is absent, empty or inverted.
std::optional<feedwire::NumRange> usable(const std::optional<feedwire::NumRange>& range) {
  // Writing the test as "not greater" also rejects NaN, for which every comparison is false. A
  // range such as 100 to 100 is rejected too, as it leaves the slider nothing to move over.
  if (!range || !(range->max > range->min) || !std::isfinite(range->min) || !std::isfinite(range->max)) {
    return std::nullopt;
  }
  return range;
}

template <typename Mode>
QVariantMap modeRow(const QString& id, const QString& title, bool lock, bool manual, Mode value, const Translate& t) {
  // The keys have to equal the names that nameOf gives the modes, or the current mode finds no
  // match. A mode the phone does not offer is left out, and if it is the current one the row shows
  // no selection.
  Options modes{{"auto", t("auto", {})}};
  if (lock) modes.emplace_back("locked", t("locked", {}));
  if (manual) modes.emplace_back("manual", t("manual", {}));
  return choiceRow(id, title, modes, qs(feedwire::nameOf(value)));
}

// A negative number brings its own minus sign, so only the plus is added: 1.5 gives "+1.5" and
// zero gives "+0.0".
QString signedOneDecimal(double value) { return (value >= 0 ? "+" : "") + QString::number(value, 'f', 1); }

}  // namespace

feedwire::NumRange zoomSliderRange(const feedwire::NumRange& reported) {
  const double min = reported.min;
  // The cap of 10 is applied first and the minimum width last, so the upper end stays above the
  // lower. A report of 1 to 30 becomes 1 to 10, and 2 to 2 becomes 2 to 2.1.
  return {min, std::max(min + 0.1, std::min(reported.max, 10.0))};
}

// The phone's own label wins when it is not empty. Otherwise the label is the translated facing,
// followed by the kind's untranslated name unless the lens is the main one.
QString lensLabel(const feedwire::LensInfo& lens, const Translate& t) {
  if (lens.label && !lens.label->empty()) return QString::fromStdString(*lens.label);
  QString label = t(lens.facing == feedwire::LensFacing::front ? "front" : "back", {});
  if (lens.kind != feedwire::LensKind::main) label += " · " + qs(feedwire::nameOf(lens.kind));
  return label;
}

std::vector<PanelSection> phoneCameraSections(const feedwire::DeviceCaps& caps, const feedwire::CameraSettings& s,
                                              const Translate& t) {
  std::vector<PanelSection> sections;
  PanelSection camera{t("phoneCamera", {}), {}};
  if (!caps.lenses.empty()) {
    Options lenses;
    for (const auto& lens : caps.lenses) lenses.emplace_back(QString::fromStdString(lens.id), lensLabel(lens, t));
    // Until a lens has been set, the first reported one is shown as selected.
    camera.rows << dropdownRow("lens", t("lens", {}), lenses, QString::fromStdString(s.lensId.value_or(caps.lenses[0].id)));
  }
  Options resolutions;
  // Resolutions are compared by pixel count, not side by side: a maximum of 1920 × 1080 is
  // 2,073,600 pixels, so 1280 × 720 with 921,600 would pass.
  const int maxPixels = caps.maxResolution.width() * caps.maxResolution.height();
  for (auto r : feedwire::VideoResolution::all) {
    const feedwire::VideoResolution resolution(r);
    if (resolution.width() * resolution.height() <= maxPixels) resolutions.emplace_back(qs(resolution.name()), qs(resolution.label()));
  }
  camera.rows << dropdownRow("resolution", t("resolution", {}), resolutions,
                             qs(s.resolution.clampTo(caps.maxResolution).name()));
  Options rates;
  for (int fps : {15, 24, 30, 60}) {
    // A maximum of 30 offers 15, 24 and 30. Below 15 nothing is left, and the whole row is
    // dropped.
    if (fps <= caps.maxFps) rates.emplace_back(fps, QString::number(fps));
  }
  if (!rates.empty()) camera.rows << dropdownRow("fps", t("frameRate", {}), rates, s.fps);
  Options codecs;
  for (auto codec : caps.codecs) {
    const QString key = qs(codec.name());
    // A codec name reported more than once is listed once, at its first place.
    if (std::none_of(codecs.begin(), codecs.end(), [&](const auto& o) { return o.first == key; })) {
      codecs.emplace_back(key, qs(codec.label()));
    }
  }
  if (!codecs.empty()) camera.rows << dropdownRow("codec", t("codec", {}), codecs, qs(s.codec.name()));
  Options profiles;
  for (auto p : feedwire::StreamProfile::all) profiles.emplace_back(qs(feedwire::StreamProfile(p).name()), qs(feedwire::StreamProfile(p).label()));
  camera.rows << dropdownRow("profile", t("profile", {}), profiles, qs(s.profile.name()));
  camera.rows << choiceRow("landscape", t("orientation", {}), {{true, t("landscape", {})}, {false, t("portrait", {})}},
                           s.landscape);
  camera.rows << switchRow("torch", t("torch", {}), s.torch);
  camera.rows << switchRow("dimScreen", t("dimScreen", {}), s.dimScreen);
  // The section is copied into the list here, so rows added to `camera` after this would not show.
  sections.push_back(camera);

  if (caps.zoom) {
    const auto range = zoomSliderRange(*caps.zoom);
    sections.push_back({{}, {sliderRow("zoom", t("zoom", {}), range.min, range.max, s.zoom, cameraReadout("zoom", s.zoom))}});
  }

  PanelSection focus{t("focus", {}), {}};
  focus.rows << modeRow("focusMode", t("focus", {}), caps.focusLock, caps.manualFocus, s.focusMode, t);
  // The slider needs both the manual mode and a phone that supports it. Without a known distance
  // it starts at 0.5, the middle of its range.
  if (s.focusMode == feedwire::FocusMode::manual && caps.manualFocus) {
    const double distance = s.focusDistance.value_or(0.5);
    focus.rows << sliderRow("focusDistance", t("manual", {}), 0, 1, distance, cameraReadout("focusDistance", distance));
  }
  // This row is only a hint: it is not tappable, and cameraPatch has no patch for its id.
  if (caps.focusPoint) focus.rows << infoRow("tapToFocus", {t("tapToFocus", {}), {}, "focus"});
  sections.push_back(focus);

  PanelSection exposure{t("exposure", {}), {}};
  const auto iso = usable(caps.iso);
  // Manual mode is offered when either the ISO or the shutter can be set. An unusable ISO range
  // counts as none.
  exposure.rows << modeRow("exposureMode", t("exposure", {}), caps.exposureLock, iso || caps.shutter, s.exposureMode, t);
  // Exposure bias does not depend on the mode, unlike the ISO and shutter sliders below.
  if (const auto bias = usable(caps.exposureBias)) {
    exposure.rows << sliderRow("exposureBias", "EV", bias->min, bias->max, s.exposureBias,
                               cameraReadout("exposureBias", std::clamp(s.exposureBias, bias->min, bias->max)));
  }
  const bool manualExposure = s.exposureMode == feedwire::ExposureMode::manual;
  if (manualExposure && iso) {
    // Clamping before the row is built keeps the slider and its read-out at the same value. An
    // unset ISO starts at the lowest.
    const double value = std::clamp(s.iso.value_or(iso->min), iso->min, iso->max);
    exposure.rows << sliderRow("iso", t("iso", {}), iso->min, iso->max, value, cameraReadout("iso", value));
  }
  if (manualExposure && caps.shutter) {
    // On the logarithmic scale each whole step doubles the exposure time, which spreads the short
    // times out evenly. The slider runs from about -12.97 (1/8000 s) to -2 (1/4 s), and the
    // default of 1/60 s sits at about -5.91.
    const double p = std::clamp(std::log2(s.shutterSeconds.value_or(1.0 / 60)), std::log2(kShortestShutter),
                                std::log2(kLongestShutter));
    exposure.rows << sliderRow("shutter", t("shutter", {}), std::log2(kShortestShutter), std::log2(kLongestShutter), p,
                               cameraReadout("shutter", p));
  }
  sections.push_back(exposure);

  const auto kelvin = usable(caps.whiteBalanceKelvin);
  // Without a lock or a usable kelvin range only "auto" would be left to choose, so the section is
  // omitted.
  if (caps.whiteBalanceLock || kelvin) {
    PanelSection balance{t("whiteBalance", {}), {}};
    balance.rows << modeRow("whiteBalanceMode", t("whiteBalance", {}), caps.whiteBalanceLock, bool(kelvin),
                            s.whiteBalanceMode, t);
    if (s.whiteBalanceMode == feedwire::WhiteBalanceMode::manual && kelvin) {
      // The 5500 default is clamped like a set value: on a phone reporting 2000 to 5000 it becomes
      // 5000.
      const double value = std::clamp(s.kelvin.value_or(5500), kelvin->min, kelvin->max);
      balance.rows << sliderRow("kelvin", "K", kelvin->min, kelvin->max, value, cameraReadout("kelvin", value));
    }
    sections.push_back(balance);
  }
  return sections;
}

QString cameraReadout(const QString& id, double value) {
  if (id == "zoom") return QString::number(value, 'f', 1) + "×";
  if (id == "exposureBias") return signedOneDecimal(value);
  if (id == "iso") return QString::number(std::lround(value));
  // The value is the slider's logarithm, not seconds: -2 is 0.25 s and reads "1/4".
  if (id == "shutter") return "1/" + QString::number(std::lround(1.0 / std::exp2(value)));
  if (id == "kelvin") return QString::number(std::lround(value)) + " K";
  return QString::number(value, 'f', 2);
}

std::optional<Json> cameraPatch(const QString& id, const QVariant& value) {
  const std::string key = id.toStdString();
  // The lens row's id is "lens" but the setting is `lensId`, so both are accepted.
  if (id == "lensId" || id == "lens") return Json{{"lensId", value.toString().toStdString()}};
  for (const char* text : {"resolution", "codec", "profile", "focusMode", "exposureMode", "whiteBalanceMode"}) {
    if (key == text) return Json{{key, value.toString().toStdString()}};
  }
  for (const char* flag : {"landscape", "torch", "dimScreen"}) {
    if (key == flag) return Json{{key, value.toBool()}};
  }
  if (id == "fps") return Json{{"fps", value.toInt()}};
  // Turns the slider's position back into seconds, the reverse of the log2 in phoneCameraSections:
  // -2 sends 0.25.
  if (id == "shutter") return Json{{"shutterSeconds", std::exp2(value.toDouble())}};
  for (const char* number : {"zoom", "focusDistance", "exposureBias", "iso", "kelvin"}) {
    if (key == number) return Json{{key, value.toDouble()}};
  }
  return std::nullopt;
}

}  // namespace omvia_ui
