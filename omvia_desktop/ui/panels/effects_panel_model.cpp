/*
 * Turns the receiver's output settings into the rows of the effects panel, and accepted input back
 * into settings. build() reads userOutput() and adds the rows that depend on a mode or switch only
 * while it is active. For a settings row, onActivate() copies the same settings, changes the copy
 * and hands it whole to updateOutput(). Picture rows take a detour: they emit
 * imageChoiceRequested, and the picked path comes back through chooseBackgroundImage() or
 * chooseOverlayImage(). The controller's changed signal leads to the next refresh.
 */
#include "effects_panel_model.h"

#include <QUrl>
#include <cmath>

#include "background_task.h"
#include "receiver_controller.h"

namespace omvia_ui {

using omvia::app::BackgroundMode;
using omvia::app::OutputSettings;
using omvia::app::Rgb;

namespace {

// A swatch's key is its index here, and onActivate() indexes the same array with the key it gets
// back, so both sides must use one array. The settings hold the colour itself, not the index.
constexpr Rgb kBackgroundColors[] = {{20, 20, 24},  {245, 245, 247}, {10, 132, 255},
                                     {48, 209, 88}, {255, 159, 10},  {191, 90, 242}};
constexpr Rgb kKeyColors[] = {{0, 177, 64}, {0, 71, 187}};
constexpr int kTimelapseFactors[] = {1, 2, 4, 8, 16, 30};

// The masks keep each channel to two hex digits: {10, 132, 255} becomes #0a84ff.
QString hex(const Rgb& c) { return QString::asprintf("#%02x%02x%02x", c[0] & 255, c[1] & 255, c[2] & 255); }

// N is deduced from the array, so adding a colour needs no change here. A current colour that is
// not in the palette leaves selected at -1.
template <size_t N>
QVariantMap swatches(const QString& id, const Rgb (&colors)[N], const Rgb& current) {
  std::vector<std::pair<int, QString>> list;
  int selected = -1;
  for (size_t i = 0; i < N; ++i) {
    list.emplace_back(int(i), hex(colors[i]));
    if (colors[i] == current) selected = int(i);
  }
  return swatchesRow(id, list, selected);
}

// Auto-framing needs the segmentation model in any case; a background mode needs it only while the
// chroma key is off.
bool needsModel(const OutputSettings& o) {
  return o.autoFrame || (o.background.mode != BackgroundMode::none && !o.chroma.enabled);
}

}  // namespace

QString pickedPath(const QString& picked) {
  if (picked.isEmpty()) return {};
  const QUrl url(picked);
  if (url.isLocalFile()) return url.toLocalFile();
  // "C:/a.png" parses with the scheme "c" and falls through as a plain path, while an "https" URL
  // gives an empty result.
  if (url.scheme().size() > 1) return {};  // another scheme (a drive letter is one character)
  return picked;
}

QString EffectsPanelModel::fileName(const QString& path) {
  // Both separators count, whichever comes last. Without one, cut is -1 and mid(0) returns the
  // whole text.
  const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.mid(cut + 1);
}

EffectsPanelModel::EffectsPanelModel(omvia::app::ReceiverController& controller, Translate translate, QObject* parent)
    : PanelModel(std::move(translate), parent), controller_(controller) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &PanelModel::refresh);
  // The first build has to happen here: build() is pure virtual in the base, and it reads
  // controller_, which is set only after the base constructor has run.
  refresh();
}

std::vector<PanelSection> EffectsPanelModel::build() const {
  const OutputSettings& o = controller_.userOutput();
  std::vector<PanelSection> sections;

  PanelSection background{t("background"), {}};
  // The enum's name serves as the row's selected key, so the keys listed below must be spelled
  // like the names of BackgroundMode.
  const auto mode = omvia::app::enumName(o.background.mode);
  background.rows << choiceRow("bgMode", t("background"),
                               {{"none", t("bgNone")}, {"blur", t("bgBlur")}, {"replace", t("bgReplace")}, {"color", t("bgColor")}},
                               QString::fromUtf8(mode.data(), qsizetype(mode.size())));
  if (o.background.mode == BackgroundMode::blur) {
    // Clamps only what is shown; a stored value outside 2 to 24 stays as it is until the user
    // moves the slider.
    const int blur = std::clamp(o.background.blur, 2, 24);
    background.rows << sliderRow("bgBlur", t("bgBlur"), 2, 24, blur, QString::number(blur), 1);
  } else if (o.background.mode == BackgroundMode::replace) {
    background.rows << tapRow("bgImage", {t("chooseImage"), fileName(controller_.backgroundImagePath().value_or(QString())), "image"});
  } else if (o.background.mode == BackgroundMode::color) {
    background.rows << swatches("bgColor", kBackgroundColors, o.background.color);
  }
  // An error from the segmenter is shown only while the current settings depend on it.
  if (controller_.segmenterError() && needsModel(o)) {
    background.rows << infoRow("segmenterError", {t("segmenterFailed"), *controller_.segmenterError(), "error", false, true});
  }
  sections.push_back(background);

  PanelSection chroma{t("chromaKey"), {switchRow("chroma", t("chromaKey"), o.chroma.enabled)}};
  if (o.chroma.enabled) {
    chroma.rows << swatches("keyColor", kKeyColors, o.chroma.color);
    // The read-out is clamped to the slider's range, so a stored threshold of 0.7 reads 60.
    chroma.rows << sliderRow("threshold", t("threshold"), 0.02, 0.6, o.chroma.threshold, format("threshold", std::clamp(o.chroma.threshold, 0.02, 0.6)));
    chroma.rows << sliderRow("smoothness", t("smoothness"), 0, 0.4, o.chroma.smoothness, format("smoothness", std::clamp(o.chroma.smoothness, 0.0, 0.4)));
    chroma.rows << sliderRow("spill", t("spill"), 0, 1, o.chroma.spill, format("spill", std::clamp(o.chroma.spill, 0.0, 1.0)));
  }
  sections.push_back(chroma);

  sections.push_back({t("beauty"),
                      {sliderRow("beautify", t("beauty"), 0, 1, o.beautify, format("beautify", std::clamp(o.beautify, 0.0, 1.0))),
                       switchRow("autoFrame", t("autoFrame"), o.autoFrame)}});

  PanelSection overlay{t("overlay"), {}};
  const auto overlayPath = controller_.overlayImagePath();
  overlay.rows << tapRow("overlayImage", {t("chooseImage"), fileName(overlayPath.value_or(QString())), "layers"});
  // PanelModel::activate() ignores ids that are not shown, so leaving this row out also rules out
  // removing an overlay that does not exist.
  if (overlayPath) overlay.rows << tapRow("overlayRemove", {t("remove"), {}, "close"});
  sections.push_back(overlay);

  Options factors;
  for (int factor : kTimelapseFactors) factors.emplace_back(factor, factor == 1 ? t("none") : ltr(QString::number(factor) + "×"));
  sections.push_back({t("timeLapse"), {choiceRow("timelapse", t("timeLapse"), factors, controller_.timelapse(), !controller_.recording())}});
  return sections;
}

// Blur is a whole number on its own scale; the other sliders read as percentages, so 0.35 gives
// "35".
QString EffectsPanelModel::format(const QString& id, double value) const {
  if (id == "bgBlur") return QString::number(std::lround(value));
  return QString::number(std::lround(value * 100));
}

void EffectsPanelModel::onActivate(const QString& id, const QVariant& value) {
  using omvia::app::guarded;
  // Works on a full copy so that the fields not touched below go back to the controller unchanged.
  OutputSettings o = controller_.userOutput();
  if (id == "bgMode") {
    o.background.mode = omvia::app::enumFromName(value.toString().toStdString(), BackgroundMode::none);
  } else if (id == "bgBlur") {
    o.background.blur = int(std::lround(value.toDouble()));
  } else if (id == "bgColor") {
    // The index needs no range check here because checked() returns a key of the shown row, which
    // swatches() took from this array.
    o.background.color = kBackgroundColors[value.toInt()];
  } else if (id == "chroma") {
    o.chroma.enabled = value.toBool();
    // Switching the key on with no background picks the plain colour. Switching it off again does
    // not restore none: the mode stays color, which then makes needsModel() true.
    if (o.chroma.enabled && o.background.mode == BackgroundMode::none) o.background.mode = BackgroundMode::color;
  } else if (id == "keyColor") {
    o.chroma.color = kKeyColors[value.toInt()];
  } else if (id == "threshold") {
    o.chroma.threshold = value.toDouble();
  } else if (id == "smoothness") {
    o.chroma.smoothness = value.toDouble();
  } else if (id == "spill") {
    o.chroma.spill = value.toDouble();
  } else if (id == "beautify") {
    o.beautify = value.toDouble();
  } else if (id == "autoFrame") {
    o.autoFrame = value.toBool();
  } else if (id == "bgImage") {
    emit imageChoiceRequested("background");
    // Nothing has been picked yet, so the settings must not be sent; the same holds for the
    // overlay below.
    return;
  } else if (id == "overlayImage") {
    emit imageChoiceRequested("overlay");
    return;
  } else if (id == "overlayRemove") {
    guarded(controller_.setOverlayImage(std::nullopt), "removing the overlay");
    return;
  } else if (id == "timelapse") {
    controller_.setTimelapse(value.toInt());
    return;
  } else {
    return;
  }
  guarded(controller_.updateOutput(o), "changing the effects");
}

void EffectsPanelModel::chooseBackgroundImage(const QString& picked) {
  const QString path = pickedPath(picked);
  // An empty path covers both a cancelled dialog and a URL that is not a local file, and the
  // current picture stays.
  if (!path.isEmpty()) omvia::app::guarded(controller_.setBackgroundImage(path), "choosing the background picture");
}

void EffectsPanelModel::chooseOverlayImage(const QString& picked) {
  const QString path = pickedPath(picked);
  if (!path.isEmpty()) omvia::app::guarded(controller_.setOverlayImage(path), "choosing the overlay picture");
}

}  // namespace omvia_ui
