// Which phone the stage shows: the active one, or the first connected phone
// when none is active; null without phones.
#pragma once

#include "receiver_controller.h"

namespace omvia_ui {

inline omvia::app::PhoneSlot* shownSlot(const omvia::app::ReceiverController& controller) {
  if (controller.activeSlot()) return controller.activeSlot();
  const auto& phones = controller.phoneSlots();
  return phones.empty() ? nullptr : phones.front();
}

}  // namespace omvia_ui
