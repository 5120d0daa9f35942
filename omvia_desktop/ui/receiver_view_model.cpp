/*
 * Reads the controller afresh on each call and keeps no copy of its state, so the getters follow
 * whatever it holds at that moment. One signal, `changed`, stands for every property and makes QML
 * read them again. The stage getters agree on their phone by asking shownSlot, while setActive and
 * shownIndex count in the controller's slot order, the same order as `phones`.
 */
#include "receiver_view_model.h"

#include <algorithm>

#include "feedwire/enum_names.h"
#include "background_task.h"
#include "focus_point.h"
#include "omvia_strings.h"
#include "receiver_controller.h"
#include "shown_phone.h"
#include "waiting_card_texts.h"

namespace omvia_ui {

ReceiverViewModel::ReceiverViewModel(omvia::app::ReceiverController& controller,
                                     const omvia::ui::OmviaStrings& strings, QObject* parent)
    : QObject(parent), controller_(controller), strings_(strings) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &ReceiverViewModel::changed);
  // The address lines hold translated transport names, so a new language has to refresh them as
  // well.
  connect(&strings_, &omvia::ui::OmviaStrings::languageChanged, this, &ReceiverViewModel::changed);
}

QString ReceiverViewModel::pairingUri() const { return controller_.pairingUri(); }

QString ReceiverViewModel::pinText() const { return formatPin(controller_.pin()); }

bool ReceiverViewModel::requirePin() const { return controller_.requirePin(); }

QStringList ReceiverViewModel::addressLines() const {
  QStringList lines;
  for (const auto& address : controller_.addresses()) {
    if (lines.size() == 3) break;
    // The transport's name serves as the key of its translated text. The detour through
    // std::string supplies the ending null character that a string_view may lack.
    const QString transport = QString::fromUtf8(std::string(feedwire::nameOf(address.kind)).c_str());
    lines << addressLine(address.address, controller_.port(), strings_.text(transport));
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
  const auto* shown = shownSlot(controller_);
  if (!shown) return 0;
  // The processed output is preferred. Otherwise the phone's own texture is used, or 0 while it
  // has none.
  if (previewIsOutput()) return controller_.previewTextureId();
  return shown->textureId().value_or(0);
}

QVariantList ReceiverViewModel::phones() const {
  QVariantList phones;
  for (const auto* slot : controller_.phoneSlots()) {
    phones << QVariantMap{{QStringLiteral("name"), slot->name()},
                          {QStringLiteral("ios"), slot->hello().platform == feedwire::SenderPlatform::ios}};
  }
  return phones;
}

int ReceiverViewModel::shownIndex() const {
  const auto& connected = controller_.phoneSlots();
  // Slots are compared by address. Without phones shownSlot gives null, which is not found and
  // yields -1.
  const auto at = std::find(connected.begin(), connected.end(), shownSlot(controller_));
  return at == connected.end() ? -1 : static_cast<int>(at - connected.begin());
}

bool ReceiverViewModel::previewIsOutput() const {
  const auto* active = controller_.activeSlot();
  // The native preview counts only when it has a texture, the phone on the stage is the active one
  // and its tap is attached. When the stage falls back to the first phone because none is active,
  // this is false and stageTextureId uses that phone's texture.
  return controller_.previewTextureId() > 0 && active && active == shownSlot(controller_) && active->tapAttached();
}

double ReceiverViewModel::previewAspect() const {
  const auto output = controller_.output();
  // An output height of 0 gives 16:9, which avoids a division by zero.
  return output.height > 0 ? static_cast<double>(output.width) / output.height : 16.0 / 9.0;
}

bool ReceiverViewModel::previewSmooth() const { return controller_.previewLossless(); }

bool ReceiverViewModel::outputMirrored() const { return controller_.output().mirror; }

bool ReceiverViewModel::outputFlipped() const { return controller_.output().flip; }

bool ReceiverViewModel::frameTapMissing() const {
  const auto* shown = shownSlot(controller_);
  // All three signs are needed: the phone has a stream, the statistics show no frame tap, and the
  // incoming frame rate is 0.
  return shown && shown->peer().stream() && !controller_.stats().frameTap() && controller_.stats().inFps() == 0;
}

bool ReceiverViewModel::firewallBlocked() const { return controller_.firewallBlocked(); }

void ReceiverViewModel::setActive(int index) {
  const auto& connected = controller_.phoneSlots();
  // The list of phones can shrink between QML reading it and the click arriving, so an index
  // outside it is ignored.
  if (index < 0 || index >= static_cast<int>(connected.size())) return;
  omvia::app::guarded(controller_.setActive(connected[index]), "choosing the active phone");
}

void ReceiverViewModel::focusAt(double x, double y, double width, double height) {
  auto* shown = shownSlot(controller_);
  if (!shown) return;
  // The click is in preview coordinates, so it is first converted to a point in the picture using
  // the preview's size and the output settings.
  const QPointF point = picturePoint({x, y}, {width, height}, controller_.output());
  // No patch means nothing is sent. The patch goes to the phone on the stage, even when that phone
  // is not the active one.
  if (const auto patch = focusPatch(point, shown->caps())) shown->control(*patch);
}

}  // namespace omvia_ui
