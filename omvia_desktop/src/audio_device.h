// An audio output device as the screens list it, and the virtual audio cable
// among a list of them.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace omvia::app {

struct AudioDevice {
  QString deviceId;
  QString kind;  // always "audiooutput"
  QString label;
  friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// The first device whose label names a virtual cable ("cable input" or
// "blackhole", in any case), if any.
inline std::optional<AudioDevice> virtualCable(const std::vector<AudioDevice>& devices) {
  for (const AudioDevice& device : devices) {
    const QString label = device.label.toLower();
    if (label.contains(QStringLiteral("cable input")) || label.contains(QStringLiteral("blackhole"))) return device;
  }
  return std::nullopt;
}

}  // namespace omvia::app
