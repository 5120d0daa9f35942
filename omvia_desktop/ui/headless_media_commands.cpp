/*
 * Handles the console commands for the virtual camera, recording, output settings, presets, audio
 * and pictures. The dispatcher picks a helper by the command word; the helper checks its argument
 * and returns a reason on refusal, or an empty string once the operation has been started or done.
 * Listings go to standard output through printLine(), whereas reasons are returned for the caller
 * to report. Operations passed to guarded() are not awaited here.
 */
#include "headless_media_commands.h"

#include <cstdio>

#include "background_task.h"
#include "omvia_languages.h"
#include "outside_text.h"
#include "receiver_controller.h"

namespace omvia_ui {

namespace {

using omvia::app::guarded;
using omvia::app::OutputSettings;
using omvia::app::ReceiverController;

// Preset names and device names are the user's or the system's own text.
constexpr qsizetype kLongText = 512;

// Flushes after each line, since standard output is usually buffered in blocks when it goes to a
// pipe or file and a reader would otherwise see the line late.
void printLine(const QString& line) {
  std::printf("omvia: %s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Returns the first word and puts the trimmed remainder in rest: "save My look" gives "save" and
// "My look". Without a space the whole text is the word and rest becomes empty.
QString splitWord(const QString& text, QString& rest) {
  const qsizetype space = text.indexOf(QLatin1Char(' '));
  rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
  return text.left(space < 0 ? text.size() : space);
}

QString camera(ReceiverController& controller, const QString& rest) {
  if (rest == QStringLiteral("uninstall")) {
    guarded(controller.unregisterVirtualCamera(), "camera");
    return {};
  }
  if (rest != QStringLiteral("on") && rest != QStringLiteral("off")) {
    return QStringLiteral("camera needs on, off or uninstall");
  }
  guarded(controller.setVirtualCamera(rest == QStringLiteral("on")), "camera");
  return {};
}

QString record(ReceiverController& controller, const QString& rest) {
  if (rest != QStringLiteral("start") && rest != QStringLiteral("stop")) {
    return QStringLiteral("record needs start or stop");
  }
  const bool start = rest == QStringLiteral("start");
  // The controller offers only a toggle, so the wanted state is compared with the current one
  // first; without this, "record start" during a recording would stop it.
  if (start == controller.recording()) {
    return start ? QStringLiteral("already recording") : QStringLiteral("not recording");
  }
  guarded(controller.toggleRecording(), "recording");
  return {};
}

QString timelapse(ReceiverController& controller, const QString& rest) {
  bool ok = false;
  const int factor = rest.toInt(&ok);
  // Text that is no integer leaves ok false and is refused with the same message as 0 or 1001.
  if (!ok || factor < 1 || factor > 1000) return QStringLiteral("timelapse needs a factor from 1 to 1000");
  if (controller.recording()) return QStringLiteral("the time-lapse factor cannot change while recording");
  controller.setTimelapse(factor);
  return {};
}

QString output(ReceiverController& controller, const QString& rest) {
  feedwire::Json patch = feedwire::Json::parse(rest.toStdString(), nullptr, false);
  if (patch.is_discarded() || !patch.is_object()) return QStringLiteral("output needs a JSON object of settings");
  // The patch is merged over the user's current settings, so keys it doesn't name keep their
  // values: {"width":1920} changes only the width. Under JSON merge patch rules a null removes the
  // key before fromJson() reads the result.
  feedwire::Json merged = controller.userOutput().toJson();
  merged.merge_patch(patch);
  OutputSettings settings;
  // fromJson() may throw on values it refuses; returning here means updateOutput() is never called
  // with them.
  try {
    settings = OutputSettings::fromJson(merged);
  } catch (const std::exception& e) {
    return QStringLiteral("output settings refused: ") + QString::fromUtf8(e.what());
  }
  // The second camera is put back from the current settings whatever the JSON says, so this
  // command cannot change it.
  settings.pipSource = controller.userOutput().pipSource;
  guarded(controller.updateOutput(settings), "output settings");
  return {};
}

// "preset rename OLD => NEW"
const QString kRenameArrow = QStringLiteral(" => ");

QString preset(ReceiverController& controller, const QString& rest) {
  QString name;
  const QString action = splitWord(rest, name);
  if (name.isEmpty()) return QStringLiteral("preset needs apply, save, rename or delete and a name");
  const omvia::app::Presets presets = controller.presets();
  const bool known =
      std::any_of(presets.begin(), presets.end(), [&](const auto& entry) { return entry.first == name; });
  // Saving comes before the check for a known preset because the name may be new.
  if (action == QStringLiteral("save")) {
    controller.savePreset(name);
    return {};
  }
  // Also ahead of that check, since name still holds both the old and the new name here and would
  // match no ordinary preset.
  if (action == QStringLiteral("rename") && name.contains(kRenameArrow)) {
    // Splits at the first arrow only: "A => B => C" renames "A" to "B => C".
    const QString from = name.section(kRenameArrow, 0, 0).trimmed();
    const QString to = name.section(kRenameArrow, 1).trimmed();
    if (!controller.renamePreset(from, to)) return QStringLiteral("cannot rename preset ") + from;
    return {};
  }
  if (!known) return QStringLiteral("no preset named ") + name;
  if (action == QStringLiteral("apply")) {
    guarded(controller.applyPreset(name), "preset");
  } else if (action == QStringLiteral("rename")) {
    // Reached when the name exists but no arrow was given; an unknown name has already been
    // refused above.
    return QStringLiteral("preset rename needs OLD => NEW");
  } else if (action == QStringLiteral("delete")) {
    controller.deletePreset(name);
  } else {
    return QStringLiteral("preset needs apply, save, rename or delete");
  }
  return {};
}

// Without an argument, lists the outputs and marks the selected one with a star; otherwise selects
// by device id, not by label.
QString audio(ReceiverController& controller, const QString& rest) {
  if (rest.isEmpty()) {
    for (const auto& device : controller.audioOutputs()) {
      const bool chosen = controller.audioOutputId() == device.deviceId;
      // Passing all three texts in one arg() call fills the placeholders in a single pass, so a
      // "%1" inside a device label is not taken for a placeholder.
      printLine(QStringLiteral("audio output %1%2 %3")
                    .arg(chosen ? QStringLiteral("* ") : QString(), omvia::app::logText(device.deviceId, kLongText),
                         omvia::app::logText(device.label, kLongText)));
    }
    return {};
  }
  if (rest == QStringLiteral("none")) {
    guarded(controller.selectAudioOutput(std::nullopt), "audio output");
    return {};
  }
  const auto& devices = controller.audioOutputs();
  // The id must be among the current outputs, so a mistyped one is refused before the selection
  // changes.
  if (std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.deviceId == rest; })) {
    return QStringLiteral("no audio output ") + rest;
  }
  guarded(controller.selectAudioOutput(rest), "audio output");
  return {};
}

}  // namespace

// Returns nullopt only for a command word not listed here, which lets the console try the link
// commands next; a bad argument still counts as handled.
std::optional<QString> runHeadlessMediaCommand(ReceiverController& controller, const QString& command,
                                               const QString& rest) {
  if (command == QStringLiteral("camera")) return camera(controller, rest);
  if (command == QStringLiteral("record")) return record(controller, rest);
  if (command == QStringLiteral("timelapse")) return timelapse(controller, rest);
  if (command == QStringLiteral("snapshot")) {
    guarded(controller.snapshot(), "snapshot");
    return QString();
  }
  if (command == QStringLiteral("output")) return output(controller, rest);
  if (command == QStringLiteral("preset")) return preset(controller, rest);
  if (command == QStringLiteral("presets")) {
    for (const auto& [name, settings] : controller.presets()) printLine(QStringLiteral("preset ") + omvia::app::logText(name, kLongText));
    return QString();
  }
  if (command == QStringLiteral("audio")) return audio(controller, rest);
  if (command == QStringLiteral("overlay")) {
    if (rest.isEmpty()) return QStringLiteral("overlay needs a file or none");
    // The word "none" clears the overlay by passing nullopt, so a file with exactly that name
    // needs a path such as "./none".
    guarded(controller.setOverlayImage(rest == QStringLiteral("none") ? std::nullopt : std::optional(rest)), "overlay");
    return QString();
  }
  if (command == QStringLiteral("background")) {
    if (rest.isEmpty()) return QStringLiteral("background needs a file");
    guarded(controller.setBackgroundImage(rest), "background picture");
    return QString();
  }
  if (command == QStringLiteral("language")) {
    if (rest.isEmpty()) return QStringLiteral("language needs a code or system");
    // "system" skips the lookup because it is no language code; it is passed on as nullopt.
    if (rest != QStringLiteral("system") && !omvia::ui::findLanguage(rest)) return QStringLiteral("no language ") + rest;
    guarded(controller.setLanguage(rest == QStringLiteral("system") ? std::nullopt : std::optional(rest)), "language");
    return QString();
  }
  return std::nullopt;
}

}  // namespace omvia_ui
