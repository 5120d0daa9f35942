// The effects panel: the background (blur, a picture, a colour), the chroma
// key, beautify and auto-framing, the overlay picture and the time-lapse
// factor of the next recording.
#pragma once

#include "panel_model.h"

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

class EffectsPanelModel : public PanelModel {
  Q_OBJECT

 public:
  EffectsPanelModel(omvia::app::ReceiverController& controller, Translate translate, QObject* parent = nullptr);

  // The picture the user picked for the background or the overlay ("file:"
  // URLs and plain paths); an empty choice (a cancelled dialog) does nothing.
  Q_INVOKABLE void chooseBackgroundImage(const QString& picked);
  Q_INVOKABLE void chooseOverlayImage(const QString& picked);
  // The file name shown for a stored path: what follows its last separator.
  static QString fileName(const QString& path);

 signals:
  // The panel wants a picture chosen for "background" or "overlay".
  void imageChoiceRequested(const QString& purpose);

 protected:
  std::vector<PanelSection> build() const override;
  void onActivate(const QString& id, const QVariant& value) override;
  QString format(const QString& id, double value) const override;

 private:
  omvia::app::ReceiverController& controller_;
};

// A picked file as a local path; empty when the choice is not a local file.
QString pickedPath(const QString& picked);

}  // namespace omvia_ui
