// A colour as three ints, red, green and blue, and its two serial forms.
#pragma once

#include <array>

#include "effects/json_fields.h"
#include "engine/value.h"

namespace omvia::app {

using Rgb = std::array<int, 3>;

inline engine::Value rgbToValue(const Rgb& c) { return engine::ValueList{c[0], c[1], c[2]}; }
inline Json rgbToJson(const Rgb& c) { return Json::array({c[0], c[1], c[2]}); }

}  // namespace omvia::app
