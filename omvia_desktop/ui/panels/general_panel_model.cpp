/*
 * Shows and changes the program-wide settings, drawing on two sources: the controller for the
 * camera, preview, language and folders, and the store for the auto-start and close-to-tray
 * switches. onActivate() sends each row's input to the controller, the store or the openUrl_
 * callback. Only the controller's changed signal is connected to refresh() here, so a value
 * written straight to the store needs a refresh by hand.
 */
#include "general_panel_model.h"

#include "background_task.h"
#include "omvia_languages.h"
#include "receiver_controller.h"
#include "store.h"

namespace omvia_ui {

GeneralPanelModel::GeneralPanelModel(omvia::app::ReceiverController& controller, omvia::app::Store& store,
                                     Translate translate, OpenUrl openUrl, QObject* parent)
    : PanelModel(std::move(translate), parent), controller_(controller), store_(store), openUrl_(std::move(openUrl)) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &PanelModel::refresh);
  refresh();
}

// The order of the tests decides: a missing registration hides the other two flags, and connected
// outranks running. Registered, running and connected together give "vcamInUse"; without a
// connection the same camera is "vcamIdle".
QString GeneralPanelModel::vcamStatusKey(bool registered, bool running, bool connected) {
  if (!registered) return "vcamNotInstalled";
  if (connected) return "vcamInUse";
  if (running) return "vcamIdle";
  return "virtualCameraOff";
}

std::vector<PanelSection> GeneralPanelModel::build() const {
  std::vector<PanelSection> sections;
  const auto& vcam = controller_.vcamStatus();
  PanelSection camera{t("virtualCamera"), {}};
  camera.rows << switchRow("vcam", "Omvia Camera", vcam.running, t(vcamStatusKey(vcam.registered, vcam.running, vcam.connected)));
  camera.rows << switchRow("vcamAutoStart", t("vcamAutoStart"), store_.vcamAutoStart());
  // Exactly one of the two rows exists at a time, and activate() drops the id of the other, so
  // install and uninstall cannot be requested in the wrong state.
  if (vcam.registered) {
    camera.rows << tapRow("vcamUninstall", {t("vcamUninstall"), {}, "delete"});
  } else {
    camera.rows << tapRow("vcamInstall", {t("vcamInstall"), {}, "download"});
  }
  sections.push_back(camera);

  PanelSection general{t("general"), {switchRow("closeToTray", t("closeToTray"), store_.closeToTray())}};
  general.rows << dropdownRow("previewMode", t("previewMode"),
                              {{"quality", t("previewQuality")}, {"performance", t("previewPerformance")}},
                              controller_.previewLossless() ? "quality" : "performance", t("previewModeHint"));
  // The empty key stands for following the system. It matches value_or(QString()) below when no
  // language is set, and onActivate() turns it back into nullopt.
  Options languages{{QString(), t("systemDefault")}};
  for (const auto& language : omvia::ui::omviaLanguages()) languages.emplace_back(language.key, language.nativeName);
  general.rows << dropdownRow("language", t("language"), languages, controller_.language().value_or(QString()));
  sections.push_back(general);

  sections.push_back({t("recordings"),
                      {tapRow("openRecordings", {t("record"), controller_.recordingFolder(), "film"}),
                       tapRow("openSnapshots", {t("snapshot"), controller_.snapshotFolder(), "photo"})}});
  sections.push_back({t("legal"),
                      {tapRow("privacyPolicy", {t("privacyPolicy"), {}, "link"}),
                       tapRow("termsOfUse", {t("termsOfUse"), {}, "link"}),
                       tapRow("support", {t("support"), {}, "link"})}});
  // The version is joined to the text as adjacent string literals, so OMVIA_VERSION must be
  // defined as a quoted string.
  sections.push_back({t("about"), {infoRow("about", {QStringLiteral("Omvia " OMVIA_VERSION), t("appTagline")})}});
  return sections;
}

void GeneralPanelModel::onActivate(const QString& id, const QVariant& value) {
  using omvia::app::guarded;
  if (id == "vcam") {
    guarded(controller_.setVirtualCamera(value.toBool()), "switching the virtual camera");
  } else if (id == "vcamAutoStart") {
    controller_.setVcamAutoStart(value.toBool());
  } else if (id == "vcamInstall") {
    guarded(controller_.installVirtualCamera(), "installing the virtual camera");
  } else if (id == "vcamUninstall") {
    guarded(controller_.unregisterVirtualCamera(), "uninstalling the virtual camera");
  } else if (id == "closeToTray") {
    store_.setCloseToTray(value.toBool());
    // The store is written directly, without the controller, so no changed signal can be counted
    // on to update the switch.
    refresh();
  } else if (id == "previewMode") {
    guarded(controller_.setPreviewMode(value.toString()), "changing the preview");
  } else if (id == "language") {
    const QString code = value.toString();
    guarded(controller_.setLanguage(code.isEmpty() ? std::nullopt : std::optional(code)), "changing the language");
  } else if (id == "openRecordings") {
    // The folder is asked for again at the tap rather than taken from the row's text.
    openFolder(controller_.recordingFolder(), openUrl_);
  } else if (id == "openSnapshots") {
    openFolder(controller_.snapshotFolder(), openUrl_);
  } else if (id == "privacyPolicy") {
    openUrl_(kPrivacyPolicyUrl);
  } else if (id == "termsOfUse") {
    openUrl_(kTermsOfUseUrl);
  } else if (id == "support") {
    openUrl_(kSupportUrl);
  }
}

}  // namespace omvia_ui
