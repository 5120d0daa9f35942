/*
 * Creates the six side panels as children of one object, which deletes them with itself, and gives
 * them a shared translation function.
 */
#include "panel_models.h"

#include "omvia_strings.h"

namespace omvia_ui {

PanelModels::PanelModels(omvia::app::ReceiverController& controller, omvia::app::Store& store,
                         omvia::ui::OmviaStrings& strings, LinkFacilities link, OpenUrl openUrl, QObject* parent)
    : QObject(parent) {
  // Holds strings by reference, and the panels keep copies of this function, so strings must
  // outlive them.
  Translate t = [&strings](const QString& key, const QVariantMap& args) { return strings.text(key, args); };
  connection_ = new ConnectionPanelModel(controller, store, std::move(link), t, this);
  camera_ = new CameraPanelModel(controller, t, this);
  image_ = new ImagePanelModel(controller, t, this);
  effects_ = new EffectsPanelModel(controller, t, this);
  audio_ = new AudioPanelModel(controller, t, openUrl, this);
  general_ = new GeneralPanelModel(controller, store, t, openUrl, this);
  for (PanelModel* panel : std::initializer_list<PanelModel*>{connection_, camera_, image_, effects_, audio_, general_}) {
    // Row texts are translated while building, so a new language shows only after a refresh.
    connect(&strings, &omvia::ui::OmviaStrings::languageChanged, panel, &PanelModel::refresh);
  }
}

}  // namespace omvia_ui
