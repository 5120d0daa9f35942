// What the window costs: the same 720p30 phone streams into the built receiver
// twice, once headless and once with its window on a private X server, and the
// receiver's own processor time is measured over the same stretch of each run.
// Prints both as a share of one core and the window's extra cost as a ratio of
// the headless receiver's.
//
// Run: build/bin/window_cost_bench [seconds]   (default 10; Xvfb, node and Chromium needed)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <unistd.h>

#include "receiver_peer_phone_sim.h"
#include "receiver_process.h"
#include "virtual_display.h"

namespace {

// User plus system time of a process, in seconds.
double processorSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // Fields after the command name, which is in parentheses and may hold spaces.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Share of one core the receiver uses while the phone streams.
double measure(const QProcessEnvironment& environment, int seconds) {
  QTemporaryDir home;
  {
    QSettings preferences(home.filePath(QStringLiteral(".config/Omvia/Omvia.conf")), QSettings::IniFormat);
    preferences.setValue(QStringLiteral("requirePin"), false);
    preferences.setValue(QStringLiteral("allowedOrigins"), QStringList{feedwire::testing::PhoneSim::kOrigin});
  }
  e2e::ReceiverProcess receiver(QStringLiteral(OMVIA_DESKTOP_PATH), home.path(), environment);
  const int port = receiver.listeningPort();
  if (port == 0) {
    std::fprintf(stderr, "the receiver did not start: %s\n", qPrintable(receiver.errors()));
    return -1;
  }
  feedwire::testing::PhoneSim phone({"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port), "--width", "1280",
                                     "--height", "720", "--fps", "30", "--timeout", QString::number(seconds + 40)});
  if (!phone.started() || !phone.next("welcome")) {
    std::fprintf(stderr, "the phone was not admitted: %s\n", qPrintable(phone.failure()));
    for (const auto& event : phone.events()) std::fprintf(stderr, "  phone: %s\n", event.dump().c_str());
    std::fprintf(stderr, "%s", qPrintable(receiver.errors()));
    return -1;
  }
  // Let the stream ramp up to full size before measuring.
  e2e::waitUntil([] { return false; }, 8000);
  const qint64 pid = receiver.process().processId();
  QElapsedTimer clock;
  clock.start();
  const double before = processorSeconds(pid);
  e2e::waitUntil([] { return false; }, seconds * 1000);
  const double used = processorSeconds(pid) - before;
  const double share = used / (clock.elapsed() / 1000.0);
  receiver.terminate();
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  e2e::VirtualDisplay display;
  if (!display.started()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  QProcessEnvironment windowed;
  windowed.insert(QStringLiteral("DISPLAY"), display.name());
  for (const QString& extra : qEnvironmentVariable("WINDOW_COST_ENV").split(' ', Qt::SkipEmptyParts))
    windowed.insert(extra.section('=', 0, 0), extra.section('=', 1));

  const double headless = measure({}, seconds);
  const double window = measure(windowed, seconds);
  if (headless <= 0 || window <= 0) return 1;
  std::printf("receiver CPU, 720p30 phone, %d s each\n", seconds);
  std::printf("  headless  %5.1f %% of a core\n", headless * 100);
  std::printf("  windowed  %5.1f %% of a core\n", window * 100);
  std::printf("  window's extra cost = %.2f x the headless receiver's (goal: at most 0.50)\n",
              (window - headless) / headless);
  return 0;
}
