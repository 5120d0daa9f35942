// The built receiver started as its own process without a display, with a
// private home folder, for whole-program tests: its printed lines, its
// pairing URI, commands on its standard input and an orderly stop.
#pragma once

#include <QProcess>
#include <QRegularExpressionMatch>
#include <QString>
#include <QUrl>
#include <functional>

namespace e2e {

// The test program's event loop, created on first use.
void ensureApplication();

// Runs the event loop until `done` holds or `timeoutMs` has passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

class ReceiverProcess {
 public:
  // Without a display unless `environment` names one (DISPLAY); its entries
  // are added to the receiver's environment.
  ReceiverProcess(const QString& program, const QString& home, const QProcessEnvironment& environment = {});
  ~ReceiverProcess();

  // The URI of the last "omvia: pairing <uri>" line; invalid when none came.
  QUrl pairingUri(int timeoutMs = 20000);
  // Port and PIN of the pairing URI.
  bool pairing(int& port, QString& pin);
  // The TCP port the receiver listens on for phones (found through its own
  // sockets, so other receivers on the machine do not matter); 0 when it
  // listens on none in time.
  int listeningPort(int timeoutMs = 20000);
  // Waits for a whole printed line matching `pattern`; returns its captures.
  QRegularExpressionMatch line(const QString& pattern, int timeoutMs = 30000);
  void command(const QString& line);
  // SIGTERM, then the exit code; -1 when it did not end normally in time.
  int terminate();

  QProcess& process() { return process_; }
  const QString& output() const { return output_; }
  const QString& errors() const { return errors_; }

 private:
  QProcess process_;
  QString output_;
  QString errors_;
};

}  // namespace e2e
