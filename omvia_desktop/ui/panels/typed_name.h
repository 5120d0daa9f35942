// Names the user types: the computer's name and preset names. Control and
// formatting characters (line breaks, tabs, bidirectional overrides,
// zero-width marks) are removed, runs of white space become one space, the
// ends are trimmed, and the result is cut to a number of UTF-8 bytes without
// splitting a character. An empty result means "no name": nothing is saved.
#pragma once

#include <QString>

namespace omvia_ui {

// The computer's name is announced on the network, where a service name
// holds at most 63 bytes.
constexpr int kComputerNameBytes = 63;
constexpr int kPresetNameBytes = 80;

QString cleanName(const QString& typed, int maxBytes);

}  // namespace omvia_ui
