// Runs the phone simulator with sync pulses again and again and prints, for
// each run, where its beeps lie against their flashes on the phone's own
// clock (beep minus flash: median, lowest, highest, in ms), how many sender
// reports each stream sent and how far they disagree, and for each pulse
// how much later than the page planned it its flash and its beep are
// declared (the browser's NTP clock is the machine's wall clock).
//   phone_sim_pulse_offsets [runs] [pulses per run] [simulator options...]
#include "pulse_run.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const size_t pulses = argc > 2 ? size_t(std::max(2, std::atoi(argv[2]))) : 8;
  QStringList options;
  for (int i = 3; i < argc; ++i) options << QString::fromLocal8Bit(argv[i]);
  std::printf("run  pulses  median   lowest  highest  (beep - flash, ms)   sender reports video/audio: count, spread (ms)\n");
  for (int r = 1; r <= runs; ++r) {
    phone_sim::PulseRun run = phone_sim::runPulses(options + QStringList{"--color", "#203040"}, 500, pulses, int(pulses) * 1000 + 30000);
    if (!run.failure.empty()) {
      std::printf("%3d  failed: %s\n", r, run.failure.c_str());
      continue;
    }
    std::vector<double> sorted = run.offsetsMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%3d  %6zu  %+6.1f  %+7.1f  %+7.1f                       %2zu %5.2f / %2zu %5.2f   [", r, sorted.size(),
                sorted[sorted.size() / 2], sorted.front(), sorted.back(), run.videoReports, run.videoReportSpreadMs,
                run.audioReports, run.audioReportSpreadMs);
    for (double offset : run.offsetsMs) std::printf(" %+.1f", offset);
    std::printf(" ]\n     flash/beep declared after planned:");
    for (size_t i = 0; i < run.flashLateMs.size(); ++i) std::printf(" %.1f/%.1f", run.flashLateMs[i], run.beepLateMs[i]);
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
