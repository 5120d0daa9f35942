// The general panel: the "Omvia Camera" device (on/off, start with the
// program, install/uninstall), closing to the tray, the preview quality, the
// language, the folders of recordings and snapshots, the legal links and the
// program's version.
#pragma once

#include "panel_model.h"
#include "system_links.h"

namespace omvia::app {
class ReceiverController;
class Store;
}  // namespace omvia::app

namespace omvia_ui {

class GeneralPanelModel : public PanelModel {
  Q_OBJECT

 public:
  GeneralPanelModel(omvia::app::ReceiverController& controller, omvia::app::Store& store, Translate translate,
                    OpenUrl openUrl, QObject* parent = nullptr);

  // The catalog key of the status line under the camera switch.
  static QString vcamStatusKey(bool registered, bool running, bool connected);

 protected:
  std::vector<PanelSection> build() const override;
  void onActivate(const QString& id, const QVariant& value) override;

 private:
  omvia::app::ReceiverController& controller_;
  omvia::app::Store& store_;
  OpenUrl openUrl_;
};

}  // namespace omvia_ui
