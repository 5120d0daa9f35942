/*
 * Reads commands from standard input as they arrive and runs each complete line against the
 * controller. Bytes collect in pending_ until a newline ends a line; the line is then offered to
 * the firewall, media and link handlers in turn, and what none of them claims must be a control or
 * action for the active phone. A non-empty result is the reason for failure and goes to standard
 * error.
 */
#include "headless_console.h"

#include <unistd.h>

#include <cstdio>

#include "headless_link.h"
#include "headless_link_commands.h"
#include "headless_media_commands.h"
#include "outside_text.h"
#include "receiver_controller.h"

namespace omvia_ui {

namespace {

// Limit in bytes on what may wait in pending_ without a newline.
constexpr qsizetype kMaxLine = 64 * 1024;

std::optional<feedwire::Json> parseObject(const QString& text, QString& error) {
  // Empty text stands for an empty object, which lets an action be sent without arguments.
  if (text.isEmpty()) return feedwire::Json::object();
  // With exceptions switched off, bad JSON comes back as a discarded value, so it is reported
  // through error like a value of the wrong type.
  feedwire::Json json = feedwire::Json::parse(text.toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = QStringLiteral("not a JSON object: ") + text;
    return std::nullopt;
  }
  return json;
}

}  // namespace

QString runHeadlessCommand(omvia::app::ReceiverController& controller, const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty()) return {};
  // This handler gets the whole line because it splits the words itself; the later ones take the
  // command and the rest separately.
  if (auto handled = runHeadlessFirewallCommand(controller, trimmed)) return *handled;
  const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
  const QString command = trimmed.left(space < 0 ? trimmed.size() : space);
  const QString rest = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();
  if (auto outcome = runHeadlessMediaCommand(controller, command, rest)) return *outcome;
  if (auto outcome = runHeadlessLinkCommand(controller, command, rest)) return *outcome;
  if (command != QStringLiteral("control") && command != QStringLiteral("action")) {
    return QStringLiteral("unknown command: ") + command;
  }
  omvia::app::PhoneSlot* slot = controller.activeSlot();
  if (!slot) return QStringLiteral("no phone is connected");
  QString error;
  try {
    if (command == QStringLiteral("control")) {
      if (rest.isEmpty()) return QStringLiteral("control needs a JSON object of settings");
      if (auto patch = parseObject(rest, error)) slot->control(*patch);
      return error;
    }
    // For "nextLens {...}" the name ends at the first space and everything after it is parsed as
    // the arguments.
    const qsizetype argsAt = rest.indexOf(QLatin1Char(' '));
    const QString name = rest.left(argsAt < 0 ? rest.size() : argsAt);
    if (name.isEmpty()) return QStringLiteral("action needs a name");
    if (auto args = parseObject(argsAt < 0 ? QString() : rest.mid(argsAt + 1).trimmed(), error)) {
      slot->action(name.toStdString(), *args);
    }
    return error;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

HeadlessConsole::HeadlessConsole(omvia::app::ReceiverController& controller, QObject* parent)
    : QObject(parent), controller_(controller), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &HeadlessConsole::readInput);
}

void HeadlessConsole::readInput() {
  char buffer[4096];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) {
    // At end of input the descriptor stays readable, so an enabled notifier would keep firing.
    notifier_.setEnabled(false);  // end of input: nothing more will come
    return;
  }
  pending_.append(buffer, got);
  qsizetype end;
  // One read may bring several lines or part of one; an unfinished tail stays for the next call.
  // Decoding whole lines also keeps a UTF-8 character split between two reads intact.
  while ((end = pending_.indexOf('\n')) >= 0) {
    const QString line = QString::fromUtf8(pending_.left(end));
    pending_.remove(0, end + 1);
    const QString error = runHeadlessCommand(controller_, line);
    if (!error.isEmpty()) std::fprintf(stderr, "omvia: %s\n", omvia::app::logText(error, 512).toUtf8().constData());
  }
  // Checked after the complete lines are taken out, so only an unfinished line counts towards the
  // limit.
  if (pending_.size() > kMaxLine) {
    std::fprintf(stderr, "omvia: input line too long, dropped\n");
    pending_.clear();
  }
}

}  // namespace omvia_ui
