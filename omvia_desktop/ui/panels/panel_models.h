// The six side panels' models, built together for one window and handed to
// QML as one object: `panels.camera`, `panels.image`, ... Their texts follow
// the catalog's language at once.
#pragma once

#include <QObject>

#include "audio_panel_model.h"
#include "camera_panel_model.h"
#include "connection_panel_model.h"
#include "effects_panel_model.h"
#include "general_panel_model.h"
#include "image_panel_model.h"

namespace omvia::ui {
// Naming this class here is enough because the constructor below takes it only by reference.
class OmviaStrings;
}

namespace omvia_ui {

// Each property is CONSTANT, so QML never hears of a pointer change. The six pointers therefore
// have to stay the same for as long as QML can read this object.
class PanelModels : public QObject {
  Q_OBJECT
  Q_PROPERTY(omvia_ui::ConnectionPanelModel* connection READ connection CONSTANT)
  Q_PROPERTY(omvia_ui::CameraPanelModel* camera READ camera CONSTANT)
  Q_PROPERTY(omvia_ui::ImagePanelModel* image READ image CONSTANT)
  Q_PROPERTY(omvia_ui::EffectsPanelModel* effects READ effects CONSTANT)
  Q_PROPERTY(omvia_ui::AudioPanelModel* audio READ audio CONSTANT)
  Q_PROPERTY(omvia_ui::GeneralPanelModel* general READ general CONSTANT)

 public:
  // Without an `openUrl` argument, links go to the system through systemOpenUrl(). A caller can
  // pass its own function to receive the URLs instead.
  PanelModels(omvia::app::ReceiverController& controller, omvia::app::Store& store, omvia::ui::OmviaStrings& strings,
              LinkFacilities link, OpenUrl openUrl = systemOpenUrl(), QObject* parent = nullptr);

  ConnectionPanelModel* connection() const { return connection_; }
  CameraPanelModel* camera() const { return camera_; }
  ImagePanelModel* image() const { return image_; }
  EffectsPanelModel* effects() const { return effects_; }
  AudioPanelModel* audio() const { return audio_; }
  GeneralPanelModel* general() const { return general_; }

 private:
  // These pointers have no default value, so the constructor has to set each one before its getter
  // is called.
  ConnectionPanelModel* connection_;
  CameraPanelModel* camera_;
  ImagePanelModel* image_;
  EffectsPanelModel* effects_;
  AudioPanelModel* audio_;
  GeneralPanelModel* general_;
};

}  // namespace omvia_ui
