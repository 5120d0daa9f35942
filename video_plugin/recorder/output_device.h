// Finding an audio output by part of its name.
#pragma once

#include <gst/gst.h>

#include <string>

namespace omvia {

// The first audio output (in the system's order) whose display name contains
// `name`, letter case ignored; null when `name` is empty or nothing matches.
// The caller unrefs the device.
GstDevice* FindOutputDevice(const std::string& name);

// Lower-case form of UTF-8 text (letters of every script).
std::string LowerCase(const std::string& text);

}  // namespace omvia
