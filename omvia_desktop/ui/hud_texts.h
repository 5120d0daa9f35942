// The head-up display's read-outs of a phone's link and battery.
#pragma once

#include <QString>
#include <optional>

namespace omvia_ui {

// Half the round trip plus one frame interval (33 ms when the rate is
// unknown); none when the round trip is unknown.
std::optional<int> latencyMs(std::optional<double> rttMs, std::optional<double> fps);
// "good" below 120 ms, "warning" below 250 ms, "error" from 250 ms, "unknown".
QString latencyLevel(std::optional<int> latency);
// "133 ms", or "— ms" when unknown.
QString latencyText(std::optional<int> latency);
// "2.5 Mb/s"; empty when unknown.
QString bitrateText(std::optional<double> kbps);
// "1280×720 · 30", or "1280×720" without a rate; empty without a size.
QString frameSizeText(std::optional<int> width, std::optional<int> height, std::optional<double> fps);
// The battery icon for a level in percent.
QString batteryIcon(int level, bool charging);
// Low enough to warn: at most 15 % and not charging.
bool batteryLow(int level, bool charging);
// Recording time as minutes and seconds, "62:05" for 3725 s.
QString recordingTime(double seconds);

}  // namespace omvia_ui
