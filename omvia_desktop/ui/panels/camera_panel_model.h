// The camera panel: the connected phones (choose the active one, disconnect
// one), the second phone shown as picture-in-picture, and the active phone's
// camera controls, which are sent to the phone as settings patches.
#pragma once

#include "panel_model.h"

namespace omvia::app {
class ReceiverController;
class PhoneSlot;
}  // namespace omvia::app

namespace omvia_ui {

class CameraPanelModel : public PanelModel {
  Q_OBJECT

 public:
  CameraPanelModel(omvia::app::ReceiverController& controller, Translate translate, QObject* parent = nullptr);

 protected:
  std::vector<PanelSection> build() const override;
  void onActivate(const QString& id, const QVariant& value) override;
  QString format(const QString& id, double value) const override;

 private:
  omvia::app::PhoneSlot* slotNumbered(const QString& number) const;

  omvia::app::ReceiverController& controller_;
};

}  // namespace omvia_ui
