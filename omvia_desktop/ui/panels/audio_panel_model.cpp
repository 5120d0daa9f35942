/*
 * Describes the audio panel as rows and carries out what the user does with them. build() reads
 * the controller's present state and gives each row an id; onActivate() receives an id with the
 * new value, so the ids in both must match. Output device ids are handled first; the others
 * concern the active phone and do nothing without one. The panel is refreshed on construction and
 * at each change of the controller.
 */
#include "audio_panel_model.h"

#include "background_task.h"
#include "receiver_controller.h"

namespace omvia_ui {

AudioPanelModel::AudioPanelModel(omvia::app::ReceiverController& controller, Translate translate, OpenUrl openUrl,
                                 QObject* parent)
    : PanelModel(std::move(translate), parent), controller_(controller), openUrl_(std::move(openUrl)) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &PanelModel::refresh);
  refresh();
}

QString AudioPanelModel::shortLabel(const QString& label) {
  // 34 characters stay whole; 35 become 33 plus the ellipsis, so the result again has 34.
  return label.size() > 34 ? label.left(33) + "…" : label;
}

std::vector<PanelSection> AudioPanelModel::build() const {
  std::vector<PanelSection> sections;
  if (auto* slot = controller_.activeSlot()) {
    const auto settings = slot->settings();
    PanelSection phone{t("phone"), {switchRow("micMuted", t("micMuted"), settings.micMuted)}};
    if (slot->caps().stereoMic) phone.rows << switchRow("stereo", t("stereo"), settings.stereo);
    Options rates;
    for (auto rate : feedwire::AudioSampleRate::all) {
      const feedwire::AudioSampleRate r(rate);
      // The label is passed with its length, so it need not end in a zero byte.
      rates.emplace_back(r.hz(), QString::fromUtf8(r.label().data(), qsizetype(r.label().size())));
    }
    phone.rows << dropdownRow("sampleRate", t("sampleRate"), rates, settings.sampleRate.hz());
    // The row says "plays here" while the slot stores "muted", so the value is inverted here and
    // again in onActivate().
    phone.rows << switchRow("monitorAudio", t("monitorAudio"), !slot->audioMuted());
    sections.push_back(phone);
  }

  PanelSection output{t("micOutput"), {}};
  // The empty id stands for the system default; onActivate() turns it back into nullopt.
  Options devices{{QString(), t("systemDefault")}};
  for (const auto& device : controller_.audioOutputs()) devices.emplace_back(device.deviceId, shortLabel(device.label));
  output.rows << dropdownRow("audioOutput", t("micOutput"), devices, controller_.audioOutputId().value_or(QString()));
  output.rows << infoRow("micOutputHint", {t("micOutputHint")});
  if (const auto cable = controller_.vbCable()) {
    // A cable that is already the chosen output gets no row, as there is nothing left to apply.
    if (controller_.audioOutputId() != cable->deviceId) {
      output.rows << tapRow("useCable", {cable->label, t("apply"), "mic"});
    }
  } else {
    output.rows << tapRow("installCable", {t("installVbCable"), t("vbCableMissing"), "download"});
  }
  output.rows << tapRow("refreshOutputs", {t("refresh"), {}, "refresh"});
  sections.push_back(output);
  return sections;
}

void AudioPanelModel::onActivate(const QString& id, const QVariant& value) {
  using omvia::app::guarded;
  if (id == "audioOutput") {
    const QString device = value.toString();
    guarded(controller_.selectAudioOutput(device.isEmpty() ? std::nullopt : std::optional(device)),
            "choosing the audio output");
  } else if (id == "useCable") {
    // The cable is looked up again, since it may have gone after the row was built.
    if (const auto cable = controller_.vbCable()) guarded(controller_.selectAudioOutput(cable->deviceId), "choosing the cable");
  } else if (id == "installCable") {
    openUrl_(kVbCableUrl);
  } else if (id == "refreshOutputs") {
    guarded(controller_.refreshAudioOutputs(), "listing the audio outputs");
  } else if (auto* slot = controller_.activeSlot()) {
    try {
      // The row id doubles as the key of the message, for example {"micMuted": true}; renaming
      // such a row changes what the phone receives.
      if (id == "micMuted" || id == "stereo") slot->control(feedwire::Json{{id.toStdString(), value.toBool()}});
      if (id == "sampleRate") slot->control(feedwire::Json{{"sampleRate", value.toInt()}});
    } catch (const std::exception& e) {
      // A control that cannot be sent ends as a warning, so the exception does not leave the
      // handler.
      qWarning().noquote() << "omvia: audio control" << id << "not sent:" << e.what();
    }
    // Applied to the slot here, outside the try block, and not sent as a control message.
    if (id == "monitorAudio") slot->setAudioMuted(!value.toBool());
  }
}

}  // namespace omvia_ui
