// The connection panel: the pairing code and PIN, the computer's name, the
// local addresses, the PIN switch and a new PIN, USB, the saved phones and
// the live statistics of the link and the pipeline.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

#include "panel_model.h"

namespace omvia::app {
class ReceiverController;
class Store;
}  // namespace omvia::app

namespace omvia_ui {

// What the panel learns about the firewall and the USB bridge; a facility
// the program lacks is left empty.
struct LinkFacilities {
  std::function<bool()> firewallBlocked;
  std::function<QCoro::Task<bool>()> fixFirewall;
  // The Android devices the USB bridge sees; none when adb was not found.
  std::function<std::optional<int>()> usbDevices;
};

class ConnectionPanelModel : public PanelModel {
  Q_OBJECT
  Q_PROPERTY(QString receiverName READ receiverName NOTIFY rowsChanged)

 public:
  ConnectionPanelModel(omvia::app::ReceiverController& controller, omvia::app::Store& store,
                       LinkFacilities facilities, Translate translate, QObject* parent = nullptr);

  QString receiverName() const;

  // The computer name dialog's result; a name that is empty once cleaned
  // changes nothing.
  Q_INVOKABLE void rename(const QString& typed);
  // What a typed name becomes when saved (empty: it will not be saved).
  Q_INVOKABLE QString cleanComputerName(const QString& typed) const;
  // The firewall dialog's "Allow": runs the fix, then reports it.
  Q_INVOKABLE void fixFirewall();

  // Trusted ids to list: one per remembered name, compared in lower case.
  static QStringList uniqueTrusted(const QStringList& trusted, const QMap<QString, QString>& names);

 signals:
  void renameRequested();
  void firewallDialogRequested();
  // The outcome of the firewall fix, for a message bar.
  void firewallFixed(bool ok, const QString& text);

 protected:
  std::vector<PanelSection> build() const override;
  void onActivate(const QString& id, const QVariant& value) override;

 private:
  QCoro::Task<> _fixFirewall();

  omvia::app::ReceiverController& controller_;
  omvia::app::Store& store_;
  LinkFacilities facilities_;
};

}  // namespace omvia_ui
