// One run of the phone simulator with sync pulses against a PulseListener on
// 127.0.0.1: how far each beep lies from its flash on the phone's own clock.
#pragma once

#include <QStringList>

#include <string>
#include <vector>

namespace phone_sim {

struct PulseRun {
  // Beep minus flash for every flash that has a beep within 100 ms (ms).
  std::vector<double> offsetsMs;
  // For each of those flashes: its flash and its beep as declared, minus the
  // moment the page planned the pulse for (ms on the page's wall clock).
  std::vector<double> flashLateMs, beepLateMs;
  size_t flashes = 0, beeps = 0;
  double videoReportSpreadMs = 0, audioReportSpreadMs = 0;
  size_t videoReports = 0, audioReports = 0;
  std::string failure;  // empty when the run got its pulses
};

// Runs the simulator with `simulatorOptions` added to its address and a
// pulse every `pulseEveryMs`, until `pulses` flashes have their beep (at
// most `timeoutMs`). Needs the process's QCoreApplication.
PulseRun runPulses(const QStringList& simulatorOptions, int pulseEveryMs, size_t pulses, int timeoutMs);

}  // namespace phone_sim
