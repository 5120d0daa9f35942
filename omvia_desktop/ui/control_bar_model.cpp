/*
 * Backs the buttons under the stage with live values rather than copies: every getter asks the
 * controller, or the slot from shownSlot(), at the moment it is called. The controller's changed
 * signal is passed straight on as this model's own, so one signal refreshes all the bound
 * properties. Toggles read the current state and request its opposite; controller operations go
 * through guarded(), while phone settings go to the shown slot and do nothing when there is none.
 */
#include "control_bar_model.h"

#include "background_task.h"
#include "hud_texts.h"
#include "receiver_controller.h"
#include "shown_phone.h"

namespace omvia_ui {

using omvia::app::guarded;

ControlBarModel::ControlBarModel(omvia::app::ReceiverController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &ControlBarModel::changed);
}

bool ControlBarModel::vcamRunning() const { return controller_.vcamStatus().running; }

bool ControlBarModel::recording() const { return controller_.recording(); }

QString ControlBarModel::recordingTime() const { return omvia_ui::recordingTime(controller_.stats().recordSeconds()); }

bool ControlBarModel::micMuted() const {
  const auto* slot = shownSlot(controller_);
  return slot && slot->settings().micMuted;
}

bool ControlBarModel::paused() const {
  const auto* slot = shownSlot(controller_);
  return slot && slot->settings().paused;
}

bool ControlBarModel::mirrored() const { return controller_.output().mirror; }

bool ControlBarModel::torch() const {
  const auto* slot = shownSlot(controller_);
  return slot && slot->settings().torch;
}

bool ControlBarModel::canSwitchCamera() const {
  auto* slot = shownSlot(controller_);
  // Only a count of exactly 1 hides the button: an empty lens list still gives true.
  return slot && slot->caps().lenses.size() != 1;
}

void ControlBarModel::toggleVirtualCamera() {
  guarded(controller_.setVirtualCamera(!controller_.vcamStatus().running), "switching the virtual camera");
}

void ControlBarModel::toggleRecording() { guarded(controller_.toggleRecording(), "recording"); }

void ControlBarModel::snapshot() { guarded(controller_.snapshot(), "the snapshot"); }

void ControlBarModel::toggleMute() { control("micMuted", !micMuted()); }

void ControlBarModel::togglePause() { control("paused", !paused()); }

void ControlBarModel::toggleTorch() { control("torch", !torch()); }

void ControlBarModel::toggleMirror() {
  // The new value is worked out from userOutput(), not from the output() that mirrored() reports.
  const auto& user = controller_.userOutput();
  guarded(controller_.updateOutput(user.copyWith({.mirror = !user.mirror})), "mirroring the output");
}

void ControlBarModel::rotate() {
  const auto& user = controller_.userOutput();
  // The remainder keeps the angle below a full turn: 270 + 90 = 360 becomes 0.
  guarded(controller_.updateOutput(user.copyWith({.rotation = (user.rotation + 90) % 360})), "rotating the output");
}

void ControlBarModel::switchCamera() {
  if (auto* slot = shownSlot(controller_)) slot->action("nextLens");
}

void ControlBarModel::control(const char* key, bool value) {
  // The nested braces build an object with one member, so key "torch" and value true give
  // {"torch":true}.
  if (auto* slot = shownSlot(controller_)) slot->control(feedwire::Json{{key, value}});
}

}  // namespace omvia_ui
