/*
 * Handles the console commands that concern the computer's name, the PIN, the connected phones and
 * the preview. The dispatcher matches the command word and either acts directly or calls a helper;
 * arguments are checked first, and a failed check returns its reason before anything is changed.
 * Longer operations are handed to guarded() and not awaited, so an empty reply means started, not
 * finished.
 */
#include "headless_link_commands.h"

#include "background_task.h"
#include "receiver_controller.h"
#include "typed_name.h"

namespace omvia_ui {

namespace {

using omvia::app::guarded;
using omvia::app::PhoneSlot;
using omvia::app::ReceiverController;

// Matches the number against each slot's own slot() value, not its position in the list. Text that
// is no integer and a number no phone has both give null, so callers report them alike.
PhoneSlot* slotNumbered(const ReceiverController& controller, const QString& text) {
  bool ok = false;
  const int number = text.toInt(&ok);
  if (!ok) return nullptr;
  for (PhoneSlot* slot : controller.phoneSlots()) {
    if (slot->slot() == number) return slot;
  }
  return nullptr;
}

QString name(ReceiverController& controller, const QString& rest) {
  const QString cleaned = cleanName(rest, kComputerNameBytes);
  if (cleaned.isEmpty()) return QStringLiteral("name needs a text");
  // An unchanged name is accepted without calling rename(), which spares the phones a needless
  // reconnect.
  if (cleaned != controller.receiverName()) guarded(controller.rename(cleaned), "renaming the computer");
  return {};
}

QString pin(ReceiverController& controller, const QString& rest) {
  // A new PIN is refused while none is required; "new" is dealt with first because the check below
  // accepts only on and off.
  if (rest == QStringLiteral("new")) {
    if (!controller.requirePin()) return QStringLiteral("no PIN is required");
    controller.rotatePin();
    return {};
  }
  if (rest != QStringLiteral("on") && rest != QStringLiteral("off")) return QStringLiteral("pin needs on, off or new");
  guarded(controller.setRequirePin(rest == QStringLiteral("on")), "changing the PIN requirement");
  return {};
}

QString pip(ReceiverController& controller, const QString& rest) {
  // Starts from a copy of the user's settings so that only the picture-in-picture source differs
  // in the update.
  auto settings = controller.userOutput();
  if (rest == QStringLiteral("none")) {
    // -1 stands for no second camera.
    settings.pipSource = -1;
  } else {
    PhoneSlot* slot = slotNumbered(controller, rest);
    if (!slot) return QStringLiteral("no phone in slot ") + rest;
    if (slot == controller.activeSlot()) return QStringLiteral("the active phone cannot be its own second camera");
    // The source is stored as a texture id, not a slot number, so a phone that has no texture yet
    // cannot be chosen.
    if (!slot->textureId()) return QStringLiteral("that phone shows no picture yet");
    settings.pipSource = int(*slot->textureId());
  }
  guarded(controller.updateOutput(settings), "choosing the second camera");
  return {};
}

}  // namespace

std::optional<QString> runHeadlessLinkCommand(ReceiverController& controller, const QString& command,
                                              const QString& rest) {
  if (command == QStringLiteral("name")) return name(controller, rest);
  if (command == QStringLiteral("pin")) return pin(controller, rest);
  if (command == QStringLiteral("forget")) {
    if (rest.isEmpty()) return QStringLiteral("forget needs a device id");
    controller.forgetDevice(rest);
    return QString();
  }
  if (command == QStringLiteral("phone") || command == QStringLiteral("disconnect")) {
    // Both commands need an existing slot, so the lookup and its error are shared before they
    // part.
    PhoneSlot* slot = slotNumbered(controller, rest);
    if (!slot) return QStringLiteral("no phone in slot ") + rest;
    if (command == QStringLiteral("phone")) {
      guarded(controller.setActive(slot), "choosing the active phone");
    } else {
      guarded(controller.disconnect(slot), "disconnecting a phone");
    }
    return QString();
  }
  if (command == QStringLiteral("pip")) return pip(controller, rest);
  if (command == QStringLiteral("preview")) {
    if (rest != QStringLiteral("quality") && rest != QStringLiteral("performance")) {
      return QStringLiteral("preview needs quality or performance");
    }
    guarded(controller.setPreviewMode(rest), "changing the preview");
    return QString();
  }
  // Nullopt tells the console that the command is not one of these, so it goes on to control and
  // action.
  return std::nullopt;
}

}  // namespace omvia_ui
