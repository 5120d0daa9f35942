/*
 * Measures one simulator run: a local server hands its first session to a listener, the simulator
 * is started against that server's port, and the listener's pulses are polled until enough flashes
 * have a beep close by. The last polled snapshot then yields the beep offsets, the report figures
 * and, with the pulse events the simulator printed, the lateness against plan. Pulse times are in
 * NTP seconds throughout and become milliseconds only in the result.
 */
#include "pulse_run.h"

#include "peer_test_server.h"
#include "pulse_listener.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_test_client.h"

#include <cmath>
#include <memory>

namespace phone_sim {

namespace {

// 25567 days of 86400 s: the 70 years from 1900 to 1970 with their 17 leap days.
constexpr double kNtpFrom1970 = 2208988800.0;

// Pairs every flash with the nearest beep no further than 100 ms away.
std::vector<double> beepOffsetsMs(const DeclaredPulses& pulses) {
  // The sign survives the search: a flash at 10.000 with beeps at 9.980 and 10.450 gives -20 ms.
  // With no beeps, best stays at 1e9 and the flash is dropped.
  std::vector<double> offsets;
  for (double flash : pulses.flashes) {
    double best = 1e9;
    for (double beep : pulses.beeps) {
      if (std::abs(beep - flash) < std::abs(best)) best = beep - flash;
    }
    if (std::abs(best) <= 0.1) offsets.push_back(best * 1000);
  }
  return offsets;
}

}  // namespace

PulseRun runPulses(const QStringList& simulatorOptions, int pulseEveryMs, size_t pulses, int timeoutMs) {
  using feedwire::testing::PhoneSim;
  PulseRun run;
  std::unique_ptr<PulseListener> listener;
  // Only the first session gets a listener; later ones are ignored. The callback holds a reference
  // to listener, which is declared first so that it outlives the server.
  PeerTestServer server([&](std::shared_ptr<feedwire::SenderSession> session) {
    if (!listener) listener = std::make_unique<PulseListener>(std::move(session));
  }, [](const feedwire::HelloMessage&) { return true; }, QStringList{PhoneSim::kOrigin});
  PhoneSim phone(QStringList{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port), "--pulse-every",
                             QString::number(pulseEveryMs), "--timeout", QString::number(timeoutMs / 1000 + 30)} +
                 simulatorOptions);
  if (!phone.started()) {
    run.failure = "the simulator does not start: " + phone.failure().toStdString();
    return run;
  }
  DeclaredPulses declared;
  const bool enough = feedwire::testing::waitUntil([&] {
    // A listener error also ends the wait with true, so the error has to be checked before enough
    // is.
    if (!listener || !listener->error().empty()) return listener != nullptr;
    declared = listener->pulses();
    return beepOffsetsMs(declared).size() >= pulses;
  }, timeoutMs);
  if (listener && !listener->error().empty()) {
    run.failure = listener->error();
  } else if (!enough) {
    run.failure = listener ? "too few pulses before the time-out" : "the simulator never connected";
  }
  // Filled in after a failure too, so a caller can report how many flashes and beeps did arrive.
  run.offsetsMs = beepOffsetsMs(declared);
  std::vector<double> planned;
  for (const feedwire::Json& event : phone.events()) {
    // Milliseconds since 1970 on the page; seconds since 1900 on the NTP clock.
    if (event.value("event", "") == "pulse") planned.push_back(event.value("at", 0.0) / 1000 + kNtpFrom1970);
  }
  auto nearest = [&](double t) {
    double best = 1e18;
    for (double p : planned) if (std::abs(p - t) < std::abs(best - t)) best = p;
    return best;
  };
  for (double flash : declared.flashes) {
    for (double beep : declared.beeps) {
      if (std::abs(beep - flash) > 0.1) continue;
      // Both are measured from the pulse planned nearest the flash, so their difference is still
      // beep minus flash: planned 100.000, flash 100.030 and beep 100.032 give 30 and 32. Pushing
      // them together keeps the two lists index-aligned.
      run.flashLateMs.push_back((flash - nearest(flash)) * 1000);
      run.beepLateMs.push_back((beep - nearest(flash)) * 1000);
    }
  }
  run.flashes = declared.flashes.size();
  run.beeps = declared.beeps.size();
  run.videoReportSpreadMs = declared.videoReportSpread * 1000;
  run.audioReportSpreadMs = declared.audioReportSpread * 1000;
  run.videoReports = declared.videoReports;
  run.audioReports = declared.audioReports;
  phone.command(feedwire::Json{{"cmd", "bye"}});
  listener.reset();
  return run;
}

}  // namespace phone_sim
