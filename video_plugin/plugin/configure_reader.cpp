/*
 * Copies the settings found in a channel map into an existing pipeline configuration.
 * ReadConfigure walks the top-level keys and enters the nested "adjust", "chroma" and "background"
 * maps only when they really are maps. The helpers for rectangles, colours and the fit name check
 * the complete value before writing, so none of them is ever half applied. Values are not limited
 * to sensible ranges here, so the caller has to run this where the configuration is sanitised
 * afterwards.
 */
#include "plugin/configure_reader.h"

#include "plugin/argument_readers.h"

namespace omvia_native {
namespace {

using engine::Value;
using omvia::RectF;

// Applied only when the list holds exactly four numbers.
void ReadRect(const Value& map, const char* key, RectF& rect) {
  // Elements that are not numbers are dropped before the count is checked, so four numbers and a
  // string still make a rectangle.
  const std::vector<double> n = ReadNumberList(map, key);
  if (n.size() != 4) return;
  rect = RectF{static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]), static_cast<float>(n[3])};
}

// Applied only when the list holds exactly three numbers; each is truncated
// and its low 8 bits kept.
void ReadColor(const Value& map, const char* key, uint8_t& r, uint8_t& g, uint8_t& b) {
  const std::vector<double> n = ReadNumberList(map, key);
  if (n.size() != 3) return;
  // Out-of-range components wrap instead of saturating: 300 becomes 44 and -1 becomes 255.
  const auto byte = [](double v) { return static_cast<uint8_t>(static_cast<uint64_t>(TruncateToInteger(v)) & 0xFF); };
  r = byte(n[0]);
  g = byte(n[1]);
  b = byte(n[2]);
}

// An unknown name matches none of the comparisons and leaves the fit as it was.
void ReadFit(const Value& map, int32_t& fit) {
  const Value* value = map.find("fit");
  const std::string* name = value ? value->tryAs<std::string>() : nullptr;
  if (!name) return;
  if (*name == "fill") fit = omvia::kFitFill;
  if (*name == "fit") fit = omvia::kFitFit;
  if (*name == "stretch") fit = omvia::kFitStretch;
}

// Null for an absent key and for any other kind, which lets the caller skip the whole group with
// one test.
const Value* NestedMap(const Value& map, const char* key) {
  const Value* value = map.find(key);
  return value && value->is<engine::ValueMap>() ? value : nullptr;
}

}  // namespace

void ReadConfigure(const Value& map, omvia::PipelineConfig& config) {
  ReadIntField(map, "width", config.width);
  ReadIntField(map, "height", config.height);
  ReadIntField(map, "fps", config.fps);
  ReadIntField(map, "rotation", config.rotation);
  ReadBoolField(map, "mirror", config.mirror);
  ReadBoolField(map, "flip", config.flip);
  ReadRect(map, "crop", config.crop);
  ReadFit(map, config.fit);
  if (const Value* adjust = NestedMap(map, "adjust")) {
    omvia::ColorAdjust& a = config.adjust;
    ReadFloatField(*adjust, "brightness", a.brightness);
    ReadFloatField(*adjust, "contrast", a.contrast);
    ReadFloatField(*adjust, "saturation", a.saturation);
    ReadFloatField(*adjust, "exposure", a.exposure);
    ReadFloatField(*adjust, "gamma", a.gamma);
    ReadFloatField(*adjust, "temperature", a.temperature);
    ReadFloatField(*adjust, "tint", a.tint);
    ReadFloatField(*adjust, "hue", a.hue);
    // Sharpness and vignette arrive in the "adjust" map but are stored in the configuration
    // itself, not in ColorAdjust.
    ReadFloatField(*adjust, "sharpness", config.sharpness);
    ReadFloatField(*adjust, "vignette", config.vignette);
    ReadIntField(*adjust, "filter", a.filter);
    ReadFloatField(*adjust, "filterStrength", a.filterStrength);
  }
  if (const Value* chroma = NestedMap(map, "chroma")) {
    omvia::ChromaKey& c = config.chroma;
    ReadBoolField(*chroma, "enabled", c.enabled);
    ReadColor(*chroma, "color", c.r, c.g, c.b);
    ReadFloatField(*chroma, "threshold", c.threshold);
    ReadFloatField(*chroma, "smoothness", c.smoothness);
    ReadFloatField(*chroma, "spill", c.spill);
  }
  ReadFloatField(map, "beautify", config.beautify);
  if (const Value* background = NestedMap(map, "background")) {
    omvia::BackgroundSettings& b = config.background;
    ReadIntField(*background, "mode", b.mode);
    ReadIntField(*background, "blur", b.blur);
    ReadColor(*background, "color", b.r, b.g, b.b);
  }
  ReadBoolField(map, "autoFrame", config.autoFrame);
  ReadFloatField(map, "autoFramePadding", config.autoFramePadding);
  ReadBoolField(map, "lowLight", config.lowLight);
  // Read through AsInteger because source ids are 64 bits wide; ReadIntField would cut them to 32.
  if (auto pip = AsInteger(map.find("pipSource"))) config.pipSource = *pip;
  ReadRect(map, "pipRect", config.pipRect);
}

}  // namespace omvia_native
