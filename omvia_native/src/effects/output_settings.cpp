/*
 * Copies the output settings and converts them to and from their serial forms. Nested groups
 * convert themselves, and this code places their results under one key each. Reading runs from
 * text to a parsed document to the fields, and failures to parse and members of a rejected kind
 * both surface as OutputFormatError. Width, rotation and the other numbers pass through without a
 * range check.
 */
#include "effects/output_settings.h"

namespace omvia::app {

using namespace json_fields;

namespace {

// Order is x, y, width, height, the one NormRect::fromList expects.
engine::Value rectToValue(const NormRect& r) { return engine::ValueList{r.x, r.y, r.w, r.h}; }
Json rectToJson(const NormRect& r) { return Json::array({r.x, r.y, r.w, r.h}); }

}  // namespace

// The initial copy is what carries pipRect over, as Changes has no member for it. Nested groups
// are replaced whole: to alter one adjustment, pass the result of that group's own copyWith.
OutputSettings OutputSettings::copyWith(const Changes& c) const {
  OutputSettings s = *this;
  s.width = c.width.value_or(width);
  s.height = c.height.value_or(height);
  s.fps = c.fps.value_or(fps);
  s.rotation = c.rotation.value_or(rotation);
  s.mirror = c.mirror.value_or(mirror);
  s.flip = c.flip.value_or(flip);
  s.crop = c.crop.value_or(crop);
  s.fit = c.fit.value_or(fit);
  s.adjust = c.adjust.value_or(adjust);
  s.chroma = c.chroma.value_or(chroma);
  s.beautify = c.beautify.value_or(beautify);
  s.background = c.background.value_or(background);
  s.autoFrame = c.autoFrame.value_or(autoFrame);
  s.lowLight = c.lowLight.value_or(lowLight);
  s.pipSource = c.pipSource.value_or(pipSource);
  return s;
}

engine::Value OutputSettings::toMap() const {
  return engine::ValueMap{
      {"width", width},
      {"height", height},
      {"fps", fps},
      {"rotation", rotation},
      {"mirror", mirror},
      {"flip", flip},
      {"crop", rectToValue(crop)},
      {"fit", std::string(enumName(fit))},
      {"adjust", adjust.toMap()},
      {"chroma", chroma.toMap()},
      {"beautify", beautify},
      {"background", background.toMap()},
      {"autoFrame", autoFrame},
      {"lowLight", lowLight},
      {"pipSource", pipSource},
      {"pipRect", rectToValue(pipRect)},
  };
}

Json OutputSettings::toJson() const {
  Json j = Json::object();
  j["width"] = width;
  j["height"] = height;
  j["fps"] = fps;
  j["rotation"] = rotation;
  j["mirror"] = mirror;
  j["flip"] = flip;
  j["crop"] = rectToJson(crop);
  j["fit"] = enumName(fit);
  j["adjust"] = adjust.toJson();
  j["chroma"] = chroma.toJson();
  j["beautify"] = beautify;
  j["background"] = background.toJson();
  j["autoFrame"] = autoFrame;
  j["lowLight"] = lowLight;
  // Written for completeness of the form, though fromJson ignores it.
  j["pipSource"] = pipSource;
  j["pipRect"] = rectToJson(pipRect);
  return j;
}

OutputSettings OutputSettings::fromJson(const Json& json) {
  const Json& j = requireObject(json, "output settings");
  // Source of the fallbacks for numbers and rectangles.
  const OutputSettings d;
  OutputSettings s;
  s.width = readInt(j, "width", d.width);
  s.height = readInt(j, "height", d.height);
  s.fps = readInt(j, "fps", d.fps);
  s.rotation = readInt(j, "rotation", d.rotation);
  s.mirror = readBool(j, "mirror");
  s.flip = readBool(j, "flip");
  // Needs exactly four numbers, else the full frame is used. Their values are not checked, so a
  // zero or negative size is kept.
  s.crop = NormRect::fromList(readQuad(j, "crop", d.crop.toList()));
  s.fit = readEnum(j, "fit", FitMode::fill);
  // An absent group arrives as an empty object and so becomes all defaults; a group of another
  // kind, such as a list, throws.
  s.adjust = ImageAdjust::fromJson(readObject(j, "adjust"));
  s.chroma = ChromaKeySettings::fromJson(readObject(j, "chroma"));
  s.beautify = readDouble(j, "beautify", d.beautify);
  s.background = BackgroundEffect::fromJson(readObject(j, "background"));
  s.autoFrame = readBool(j, "autoFrame");
  s.lowLight = readBool(j, "lowLight");
  // pipSource is left out just before this, so it keeps -1 from the initialiser while the
  // rectangle is restored.
  s.pipRect = NormRect::fromList(readQuad(j, "pipRect", d.pipRect.toList()));
  return s;
}

// Converts the library's parse error into the same type that fromJson throws, so callers can catch
// one type for both.
OutputSettings OutputSettings::fromJsonText(const std::string& text) {
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw OutputFormatError(std::string("output settings are not valid JSON: ") + e.what());
  }
  // Outside the try block: errors from the field readers pass through with their own message.
  return fromJson(parsed);
}

}  // namespace omvia::app
