/*
 * Presents the output format, crop, picture adjustments, colour filter and presets, and writes
 * changes back through update(). The crop is stored as a rectangle but edited as zoom and two
 * pans, so CropControls::of() converts it both for display and before each crop change. The
 * adjustment sliders come from one table that build() and onActivate() share. Preset rows carry
 * the preset's name inside their ids, and presets are applied, deleted and saved by direct calls
 * to the controller instead of update().
 */
#include "image_panel_model.h"

#include <cmath>

#include "background_task.h"
#include "receiver_controller.h"
#include "typed_name.h"

namespace omvia_ui {

using omvia::app::ColorLook;
using omvia::app::FitMode;
using omvia::app::ImageAdjust;
using omvia::app::NormRect;
using omvia::app::OutputSettings;

namespace {

// The member pointer lets the same entry read the setting in build() and write it in onActivate().
struct AdjustSlider {
  const char* key;
  double ImageAdjust::*field;
  double min, max;
};

// Each key is at once the row id, the catalog key of the label and the id format() looks at. A new
// entry gets its slider and its handling from the table, but reads as a percentage unless format()
// names it.
constexpr AdjustSlider kAdjustSliders[] = {
    {"brightness", &ImageAdjust::brightness, -1, 1}, {"contrast", &ImageAdjust::contrast, -1, 1},
    {"saturation", &ImageAdjust::saturation, -1, 1}, {"exposure", &ImageAdjust::exposure, -2, 2},
    {"gamma", &ImageAdjust::gamma, 0.5, 2},          {"temperature", &ImageAdjust::temperature, -1, 1},
    {"tint", &ImageAdjust::tint, -1, 1},             {"hue", &ImageAdjust::hue, -180, 180},
    {"sharpness", &ImageAdjust::sharpness, 0, 1},    {"vignette", &ImageAdjust::vignette, 0, 1},
};

constexpr std::pair<int, int> kSizes[] = {{640, 360},   {854, 480},   {1280, 720}, {1920, 1080}, {2560, 1440},
                                          {3840, 2160}, {1080, 1920}, {720, 1280}, {1080, 1080}};

// onActivate() splits this key at the 'x' to get the numbers back, so the form "1280x720" must
// stay in step with it.
QString sizeKey(int w, int h) { return QString::number(w) + "x" + QString::number(h); }

QString pct(double v) { return QString::number(std::lround(v * 100)); }

// The result points into the static table and stays valid; nullptr means the id is not an
// adjustment.
const AdjustSlider* adjustSlider(const QString& id) {
  for (const auto& slider : kAdjustSliders) {
    if (id == slider.key) return &slider;
  }
  return nullptr;
}

template <typename E>
QString nameOf(E value) {
  const auto name = omvia::app::enumName(value);
  return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

}  // namespace

CropControls CropControls::of(const NormRect& crop) {
  CropControls c;
  c.zoom = crop.w > 0 ? 1.0 / crop.w : 1.0;
  // The margin on each side when the crop is centred. With w 0.5 and x 0.125, zoom is 2, m is 0.25
  // and panX is 0.125 / 0.25 - 1 = -0.5. The same m serves the vertical pan, which presumes equal
  // normalized width and height.
  const double m = (1 - crop.w) / 2;
  // A full-width crop has no margin: the division would fail, and the pans stay at 0.
  if (m > 0) {
    c.panX = crop.x / m - 1;
    c.panY = crop.y / m - 1;
  }
  return c;
}

ImagePanelModel::ImagePanelModel(omvia::app::ReceiverController& controller, Translate translate, QObject* parent)
    : PanelModel(std::move(translate), parent), controller_(controller) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &PanelModel::refresh);
  refresh();
}

std::vector<PanelSection> ImagePanelModel::build() const {
  const OutputSettings& o = controller_.userOutput();
  std::vector<PanelSection> sections;

  PanelSection output{t("output"), {}};
  Options sizes;
  for (const auto& [w, h] : kSizes) sizes.emplace_back(sizeKey(w, h), QString::number(w) + " × " + QString::number(h));
  output.rows << dropdownRow("outputSize", t("outputSize"), sizes, sizeKey(o.width, o.height));
  output.rows << dropdownRow("fps", t("frameRate"), {{15, "15"}, {24, "24"}, {30, "30"}, {60, "60"}}, o.fps);
  output.rows << choiceRow("fit", t("fit"),
                           {{"fill", t("fitFill")}, {"fit", t("fitFit")}, {"stretch", t("fitStretch")}}, nameOf(o.fit));
  output.rows << switchRow("flip", t("flip"), o.flip);
  sections.push_back(output);

  const CropControls crop = CropControls::of(o.crop);
  // The small tolerance keeps rounding in 1 / w from counting as a zoom; a width of 0.995 gives
  // about 1.005 and no panning.
  const bool panning = crop.zoom > 1.01;
  sections.push_back({t("crop"),
                      {sliderRow("cropZoom", t("zoom"), 1, 4, crop.zoom, format("cropZoom", std::clamp(crop.zoom, 1.0, 4.0))),
                       sliderRow("panX", "↔", -1, 1, crop.panX, format("panX", std::clamp(crop.panX, -1.0, 1.0)), 0, panning),
                       sliderRow("panY", "↕", -1, 1, crop.panY, format("panY", std::clamp(crop.panY, -1.0, 1.0)), 0, panning)}});

  PanelSection image{t("image"), {}};
  for (const auto& slider : kAdjustSliders) {
    // Slider position and read-out both use the clamped value, so they cannot disagree.
    const double value = std::clamp(o.adjust.*slider.field, slider.min, slider.max);
    image.rows << sliderRow(slider.key, t(slider.key), slider.min, slider.max, value, format(slider.key, value));
  }
  image.rows << switchRow("lowLight", t("lowLight"), o.lowLight);
  RowContent reset{t("reset"), {}, "restart", !o.adjust.isDefault() || o.lowLight};
  image.rows << infoRow("reset", reset);
  sections.push_back(image);

  PanelSection filter{t("filter"), {}};
  Options looks;
  // The chips follow the enum's own names, so a new look appears by itself but needs a catalog
  // text under "filter_" plus its name.
  for (const auto& name : omvia::app::EnumNames<ColorLook>::names) {
    const QString key = QString::fromUtf8(name.data(), qsizetype(name.size()));
    looks.emplace_back(key, t("filter_" + key));
  }
  filter.rows << chipsRow("filterLook", looks, nameOf(o.adjust.filter));
  // Strength has no meaning without a look, so its row comes and goes with the selection.
  if (o.adjust.filter != ColorLook::none) {
    const double strength = std::clamp(o.adjust.filterStrength, 0.0, 1.0);
    filter.rows << sliderRow("filterStrength", t("filterStrength"), 0, 1, strength, format("filterStrength", strength));
  }
  sections.push_back(filter);

  PanelSection presets{t("presets"), {}};
  for (const auto& [name, settings] : controller_.presets()) {
    // The row and its trailing button have separate ids: for a preset named Desk they are
    // "preset:Desk" and "deletePreset:Desk", and onActivate() cuts the name out again.
    presets.rows << buttonRow("preset:" + name, {name, {}, "bookmark", true}, "deletePreset:" + name, {}, "delete",
                              t("delete"));
  }
  presets.rows << tapRow("savePreset", {t("savePreset"), {}, "add"});
  sections.push_back(presets);
  return sections;
}

QString ImagePanelModel::format(const QString& id, double value) const {
  if (id == "cropZoom") return QString::number(value, 'f', 1) + "×";
  // Only the plus has to be added, as a negative number brings its own sign: 0.5 gives "+0.5 EV"
  // and -1 gives "-1.0 EV".
  if (id == "exposure") return (value >= 0 ? "+" : "") + QString::number(value, 'f', 1) + " EV";
  if (id == "gamma" || id == "panX" || id == "panY") return QString::number(value, 'f', 2);
  if (id == "hue") return QString::number(std::lround(value)) + "°";
  return pct(value);
}

void ImagePanelModel::update(const OutputSettings& settings) {
  omvia::app::guarded(controller_.updateOutput(settings), "changing the output");
}

void ImagePanelModel::onActivate(const QString& id, const QVariant& value) {
  OutputSettings o = controller_.userOutput();
  // Changing one crop slider rebuilds the whole rectangle, so the other two values are recovered
  // from the current crop first. At zoom 2 and panX -0.5, moving panY to 1 calls zoom(2, -0.5, 1).
  const CropControls crop = CropControls::of(o.crop);
  if (id == "outputSize") {
    const QStringList parts = value.toString().split('x');
    o.width = parts.value(0).toInt();
    o.height = parts.value(1).toInt();
  } else if (id == "fps") {
    o.fps = value.toInt();
  } else if (id == "fit") {
    o.fit = omvia::app::enumFromName(value.toString().toStdString(), FitMode::fill);
  } else if (id == "flip") {
    o.flip = value.toBool();
  } else if (id == "cropZoom") {
    o.crop = NormRect::zoom(value.toDouble(), crop.panX, crop.panY);
  } else if (id == "panX") {
    o.crop = NormRect::zoom(crop.zoom, value.toDouble(), crop.panY);
  } else if (id == "panY") {
    o.crop = NormRect::zoom(crop.zoom, crop.panX, value.toDouble());
  } else if (const AdjustSlider* slider = adjustSlider(id)) {
    // The value is already within the table's range, because checked() clamps it to the min and
    // max of the shown row.
    o.adjust.*slider->field = value.toDouble();
  } else if (id == "lowLight") {
    o.lowLight = value.toBool();
  } else if (id == "reset") {
    // Reset starts from a fresh ImageAdjust but carries the filter and its strength over, since
    // they belong to a section of their own.
    ImageAdjust defaults;
    defaults.filter = o.adjust.filter;
    defaults.filterStrength = o.adjust.filterStrength;
    o.adjust = defaults;
    o.lowLight = false;
  } else if (id == "filterLook") {
    o.adjust.filter = omvia::app::enumFromName(value.toString().toStdString(), ColorLook::none);
  } else if (id == "filterStrength") {
    o.adjust.filterStrength = value.toDouble();
  } else if (id.startsWith("preset:")) {
    // 7 is the length of "preset:", and 13 below that of "deletePreset:"; a changed prefix needs a
    // changed number. Everything after it is the name, even if it contains a colon.
    omvia::app::guarded(controller_.applyPreset(id.mid(7)), "applying a preset");
    return;
  } else if (id.startsWith("deletePreset:")) {
    controller_.deletePreset(id.mid(13));
    // Rebuilds at once so that the deleted preset's row is gone from row() when this returns.
    refresh();
    return;
  } else if (id == "savePreset") {
    emit savePresetRequested();
    return;
  } else {
    return;
  }
  update(o);
}

QString ImagePanelModel::cleanPresetName(const QString& typed) const { return cleanName(typed, kPresetNameBytes); }

void ImagePanelModel::savePreset(const QString& typed) {
  const QString name = cleanPresetName(typed);
  // The test comes after cleaning, so input of which nothing remains is dropped as well.
  if (name.isEmpty()) return;
  controller_.savePreset(name);
  refresh();
}

}  // namespace omvia_ui
