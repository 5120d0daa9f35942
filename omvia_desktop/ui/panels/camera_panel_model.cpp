/*
 * Lists the connected phones, the picture-in-picture choice and the active phone's camera
 * controls, and acts on their rows. build() puts the slot number into the device ids, and
 * onActivate() cuts it out again and finds the phone through slotNumbered(). Ids it does not know
 * itself go to cameraPatch(), whose result is sent to the active phone. A refresh follows each
 * controller change and each control sent.
 */
#include "camera_panel_model.h"

#include <cmath>

#include "background_task.h"
#include "feedwire/enum_names.h"
#include "phone_camera_controls.h"
#include "receiver_controller.h"

namespace omvia_ui {

namespace {

QString rtt(const std::optional<double>& ms) {
  return ltr((ms ? QString::number(std::lround(*ms)) : QStringLiteral("–")) + " ms");
}

}  // namespace

CameraPanelModel::CameraPanelModel(omvia::app::ReceiverController& controller, Translate translate, QObject* parent)
    : PanelModel(std::move(translate), parent), controller_(controller) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &PanelModel::refresh);
  refresh();
}

std::vector<PanelSection> CameraPanelModel::build() const {
  std::vector<PanelSection> sections;
  const auto& phones = controller_.phoneSlots();
  auto* active = controller_.activeSlot();

  PanelSection devices{t("devices"), {}};
  if (phones.empty()) devices.rows << infoRow("noPhones", {t("noPhones")});
  for (auto* slot : phones) {
    const auto& stats = slot->stats();
    // The transport's name serves as the key of its translation.
    QString subtitle =
        t(QString::fromUtf8(std::string(feedwire::nameOf(stats.transport)).c_str())) + " · " + rtt(stats.rttMs);
    if (slot == active) subtitle += " · " + t("activeSource");
    const QString number = QString::number(slot->slot());
    const bool ios = slot->hello().platform == feedwire::SenderPlatform::ios;
    RowContent content{slot->name(), subtitle, ios ? "iphone" : "android", true};
    // One row carries two actions: the row itself chooses the phone, its button disconnects it.
    // Slot numbers tell apart two phones that share a name.
    devices.rows << buttonRow("device:" + number, content, "disconnect:" + number, {}, "link_off", t("disconnect"));
  }
  sections.push_back(devices);

  if (phones.size() >= 2) {
    // -1 stands for no second phone. The options and the current value are all made qint64, so
    // they compare as one type.
    Options sources{{qint64(-1), t("none")}};
    for (auto* slot : phones) {
      // The active phone is left out, as is a phone without a ready renderer or a texture, because
      // the texture id is the option's value.
      if (slot != active && slot->rendererReady() && slot->textureId()) sources.emplace_back(qint64(*slot->textureId()), slot->name());
    }
    sections.push_back({t("pip"), {dropdownRow("pipSource", t("pipSource"), sources, qint64(controller_.userOutput().pipSource))}});
  }

  if (active) {
    for (auto& section : phoneCameraSections(active->caps(), active->settings(), [this](const QString& k, const QVariantMap& a) { return t(k, a); })) {
      sections.push_back(std::move(section));
    }
  }
  return sections;
}

omvia::app::PhoneSlot* CameraPanelModel::slotNumbered(const QString& number) const {
  for (auto* slot : controller_.phoneSlots()) {
    // Searching the present slots, instead of keeping pointers in rows, means that a tap on a
    // phone that has since left finds nullptr and is ignored.
    if (QString::number(slot->slot()) == number) return slot;
  }
  return nullptr;
}

void CameraPanelModel::onActivate(const QString& id, const QVariant& value) {
  using omvia::app::guarded;
  if (id.startsWith("device:")) {
    // 7 is the length of "device:", so "device:2" leaves "2"; the 11 below does the same for
    // "disconnect:".
    if (auto* slot = slotNumbered(id.mid(7))) guarded(controller_.setActive(slot), "choosing the active phone");
    return;
  }
  if (id.startsWith("disconnect:")) {
    if (auto* slot = slotNumbered(id.mid(11))) guarded(controller_.disconnect(slot), "disconnecting a phone");
    return;
  }
  if (id == "pipSource") {
    // The present settings are copied and one field changed, so the other output settings go back
    // as they were.
    auto settings = controller_.userOutput();
    settings.pipSource = int(value.toLongLong());
    guarded(controller_.updateOutput(settings), "choosing the second camera");
    return;
  }
  auto* active = controller_.activeSlot();
  const auto patch = cameraPatch(id, value);
  // An id without a patch, or no active phone, ends here without a message.
  if (!active || !patch) return;
  try {
    active->control(*patch);
    refresh();  // the control shows the sent value until the phone confirms or corrects it
  } catch (const std::exception& e) {
    qWarning().noquote() << "omvia: camera control" << id << "not sent:" << e.what();
  }
}

QString CameraPanelModel::format(const QString& id, double value) const { return cameraReadout(id, value); }

}  // namespace omvia_ui
