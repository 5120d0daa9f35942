// The audio panel: the active phone's microphone (muted, stereo, sample
// rate), whether its sound plays here, and the output device that receives
// the phones' sound, with help for a virtual audio cable.
#pragma once

#include "panel_model.h"
#include "system_links.h"

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

class AudioPanelModel : public PanelModel {
  Q_OBJECT

 public:
  AudioPanelModel(omvia::app::ReceiverController& controller, Translate translate, OpenUrl openUrl,
                  QObject* parent = nullptr);

  // A device label as the menu shows it: at most 34 characters, longer ones
  // cut to 33 and "…".
  static QString shortLabel(const QString& label);

 protected:
  std::vector<PanelSection> build() const override;
  void onActivate(const QString& id, const QVariant& value) override;

 private:
  omvia::app::ReceiverController& controller_;
  OpenUrl openUrl_;
};

}  // namespace omvia_ui
