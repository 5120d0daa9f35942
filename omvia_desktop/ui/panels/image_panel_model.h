// The image panel: output size and frame rate, fit, flip, a digital crop,
// colour and tone, low light, the colour filter, and presets of the whole
// output settings.
#pragma once

#include "effects/output_settings.h"
#include "panel_model.h"

namespace omvia::app {
class ReceiverController;
}  // namespace omvia::app

namespace omvia_ui {

// Zoom and pans of a crop made by the crop sliders.
struct CropControls {
  double zoom = 1;
  double panX = 0;
  double panY = 0;
  static CropControls of(const omvia::app::NormRect& crop);
};

class ImagePanelModel : public PanelModel {
  Q_OBJECT

 public:
  ImagePanelModel(omvia::app::ReceiverController& controller, Translate translate, QObject* parent = nullptr);

  // The save dialog's result: stores the current output under the cleaned
  // name (replacing a preset of that name in its place); an empty name does
  // nothing.
  Q_INVOKABLE void savePreset(const QString& typed);
  Q_INVOKABLE QString cleanPresetName(const QString& typed) const;

 signals:
  void savePresetRequested();

 protected:
  std::vector<PanelSection> build() const override;
  void onActivate(const QString& id, const QVariant& value) override;
  QString format(const QString& id, double value) const override;

 private:
  void update(const omvia::app::OutputSettings& settings);

  omvia::app::ReceiverController& controller_;
};

}  // namespace omvia_ui
