// The receiver's state as the screens read it: the pairing URI, the PIN, the
// address lines, the connected phones with the one on the stage, and the
// texture that shows its picture at the output's shape, refreshed whenever
// the controller changes. Also the stage's own operations: choosing the
// active phone and focusing where the preview is clicked.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace omvia::app {
class ReceiverController;
}
namespace omvia::ui {
class OmviaStrings;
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
  Q_PROPERTY(QVariantList phones READ phones NOTIFY changed)
  Q_PROPERTY(int shownIndex READ shownIndex NOTIFY changed)
  Q_PROPERTY(bool previewIsOutput READ previewIsOutput NOTIFY changed)
  Q_PROPERTY(double previewAspect READ previewAspect NOTIFY changed)
  Q_PROPERTY(bool previewSmooth READ previewSmooth NOTIFY changed)
  Q_PROPERTY(bool outputMirrored READ outputMirrored NOTIFY changed)
  Q_PROPERTY(bool outputFlipped READ outputFlipped NOTIFY changed)
  Q_PROPERTY(bool frameTapMissing READ frameTapMissing NOTIFY changed)
  Q_PROPERTY(bool firewallBlocked READ firewallBlocked NOTIFY changed)

 public:
  // Texts (the transport names) come from `strings` in the language in force.
  ReceiverViewModel(omvia::app::ReceiverController& controller, const omvia::ui::OmviaStrings& strings,
                    QObject* parent = nullptr);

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
  // The connected phones in slot order: {name, ios}.
  QVariantList phones() const;
  // Index in `phones` of the phone on the stage; -1 without phones.
  int shownIndex() const;
  // True when the stage texture is the processed output, false when it is
  // the phone's own picture (no native preview).
  bool previewIsOutput() const;
  // Output width ÷ height: the shape of the preview on the stage.
  double previewAspect() const;
  // Smooth sampling unless the preview runs in performance mode.
  bool previewSmooth() const;
  bool outputMirrored() const;
  bool outputFlipped() const;
  // The phone on the stage streams but no frame reaches the native pipeline.
  bool frameTapMissing() const;
  // The firewall keeps phones from reaching the receiver over the network.
  bool firewallBlocked() const;

  // Makes the phone at that index of `phones` the active one.
  Q_INVOKABLE void setActive(int index);
  // A click at (x, y) on a preview of that size: the phone on the stage
  // focuses and meters there, when it can.
  Q_INVOKABLE void focusAt(double x, double y, double width, double height);

 signals:
  void changed();

 private:
  omvia::app::ReceiverController& controller_;
  const omvia::ui::OmviaStrings& strings_;
};

}  // namespace omvia_ui
