// The receiver's state as the screens read it: the pairing URI, the PIN, the
// address lines, the connected phones and the texture that shows the active
// phone's picture, refreshed whenever the controller changes.
#pragma once

#include <QObject>
#include <QStringList>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

class ReceiverViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString pairingUri READ pairingUri NOTIFY changed)
  Q_PROPERTY(QString pinText READ pinText NOTIFY changed)
  Q_PROPERTY(bool requirePin READ requirePin NOTIFY changed)
  Q_PROPERTY(QStringList addressLines READ addressLines NOTIFY changed)
  Q_PROPERTY(QStringList phoneNames READ phoneNames NOTIFY changed)
  Q_PROPERTY(QString activePhoneName READ activePhoneName NOTIFY changed)
  Q_PROPERTY(qint64 stageTextureId READ stageTextureId NOTIFY changed)

 public:
  explicit ReceiverViewModel(omvia::app::ReceiverController& controller, QObject* parent = nullptr);

  QString pairingUri() const;
  QString pinText() const;
  bool requirePin() const;
  // The first three addresses as "address:port  ·  transport".
  QStringList addressLines() const;
  QStringList phoneNames() const;
  QString activePhoneName() const;
  // The native preview (the processed output) when the plug-in provides one,
  // else the active phone's own renderer; 0 when there is nothing to show.
  qint64 stageTextureId() const;
  Q_INVOKABLE QString text(const QString& key) const;

 signals:
  void changed();

 private:
  omvia::app::ReceiverController& controller_;
};

}  // namespace omvia_ui
