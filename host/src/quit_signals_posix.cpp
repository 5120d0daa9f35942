/*
 * A signal handler may call only async-signal-safe functions, so it just writes a byte to a socket
 * pair; a notifier on the other end wakes the event loop and emits the request there.
 */
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "host/host_context.h"
#include "quit_signals.h"

namespace host {

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(g_pipe[1], &byte, 1);
}
}  // namespace

void watchQuitSignals(HostEvents& events) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &events);
  QObject::connect(notifier, &QSocketNotifier::activated, &events, [&events] {
    char byte;
    [[maybe_unused]] auto got = ::read(g_pipe[0], &byte, 1);
    emit events.quitRequested();
  });
  // Installed last, so the handler finds the pair open; when the pair cannot be made, the signals
  // keep their previous action.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace host
