#include "receiver_view_model.h"

#include "feedwire/enum_names.h"
#include "receiver_controller.h"
#include "waiting_card_texts.h"

namespace omvia_ui {

ReceiverViewModel::ReceiverViewModel(omvia::app::ReceiverController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &ReceiverViewModel::changed);
}

QString ReceiverViewModel::pairingUri() const { return controller_.pairingUri(); }

QString ReceiverViewModel::pinText() const { return formatPin(controller_.pin()); }

bool ReceiverViewModel::requirePin() const { return controller_.requirePin(); }

QStringList ReceiverViewModel::addressLines() const {
  QStringList lines;
  for (const auto& address : controller_.addresses()) {
    if (lines.size() == 3) break;
    lines << addressLine(address.address, controller_.port(),
                         QString::fromUtf8(std::string(feedwire::nameOf(address.kind)).c_str()));
  }
  return lines;
}

QStringList ReceiverViewModel::phoneNames() const {
  QStringList names;
  for (const auto* slot : controller_.phoneSlots()) names << slot->name();
  return names;
}

QString ReceiverViewModel::activePhoneName() const {
  const auto* active = controller_.activeSlot();
  return active ? active->name() : QString();
}

qint64 ReceiverViewModel::stageTextureId() const {
  const auto* active = controller_.activeSlot();
  if (!active) return 0;
  if (controller_.previewTextureId() > 0) return controller_.previewTextureId();
  return active->textureId().value_or(0);
}

QString ReceiverViewModel::text(const QString& key) const { return omvia_ui::text(key); }

}  // namespace omvia_ui
