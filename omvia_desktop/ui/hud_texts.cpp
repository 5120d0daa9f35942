/*
 * Turns link and battery numbers into short texts, level names and icon names. The functions share
 * no state; latencyMs() makes the estimate that latencyLevel() and latencyText() take, and a
 * missing number stays an empty optional until one of those words it.
 */
#include "hud_texts.h"

#include <algorithm>
#include <cmath>

namespace omvia_ui {

std::optional<int> latencyMs(std::optional<double> rttMs, std::optional<double> fps) {
  if (!rttMs) return std::nullopt;
  // A reported rate of 0 also gets the 33 ms, which avoids a division by zero. A 20 ms round trip
  // at 30 fps gives 10 + 33.3, rounded to 43.
  const double frame = fps && *fps > 0 ? 1000.0 / *fps : 33.0;
  return static_cast<int>(std::lround(*rttMs / 2 + frame));
}

QString latencyLevel(std::optional<int> latency) {
  if (!latency) return QStringLiteral("unknown");
  if (*latency < 120) return QStringLiteral("good");
  if (*latency < 250) return QStringLiteral("warning");
  return QStringLiteral("error");
}

QString latencyText(std::optional<int> latency) {
  return latency ? QStringLiteral("%1 ms").arg(*latency) : QStringLiteral("\u2014 ms");
}

QString bitrateText(std::optional<double> kbps) {
  return kbps ? QStringLiteral("%1 Mb/s").arg(*kbps / 1000.0, 0, 'f', 1) : QString();
}

QString frameSizeText(std::optional<int> width, std::optional<int> height, std::optional<double> fps) {
  if (!width || !height) return {};
  QString text = QStringLiteral("%1\u00d7%2").arg(*width).arg(*height);
  if (fps) text += QStringLiteral(" \u00b7 %1").arg(std::lround(*fps));
  return text;
}

QString batteryIcon(int level, bool charging) {
  if (charging) return QStringLiteral("battery_charging");
  // Steps: up to 10 is empty, 11 to 35 a quarter, 36 to 75 three quarters, from 76 full. Charging
  // is tested first and hides the level.
  if (level < 11) return QStringLiteral("battery_empty");
  if (level < 36) return QStringLiteral("battery_quarter");
  if (level < 76) return QStringLiteral("battery_three_quarters");
  return QStringLiteral("battery_full");
}

bool batteryLow(int level, bool charging) { return level <= 15 && !charging; }

QString recordingTime(double seconds) {
  // Rounding comes before the split, so 59.6 s becomes "01:00", not "00:60"; negative times become
  // "00:00".
  const long total = std::max(0L, std::lround(seconds));
  return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace omvia_ui
