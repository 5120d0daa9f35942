// The head-up display of the phone on the stage: recording mark, link,
// latency, bitrate, picture size and battery, refreshed with the controller.
#pragma once

#include <QObject>
#include <QString>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

class HudModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool recording READ recording NOTIFY changed)
  Q_PROPERTY(QString phoneName READ phoneName NOTIFY changed)
  Q_PROPERTY(QString transportIcon READ transportIcon NOTIFY changed)
  Q_PROPERTY(QString latencyText READ latencyText NOTIFY changed)
  Q_PROPERTY(QString latencyLevel READ latencyLevel NOTIFY changed)
  Q_PROPERTY(QString bitrateText READ bitrateText NOTIFY changed)
  Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
  Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY changed)
  Q_PROPERTY(QString batteryText READ batteryText NOTIFY changed)
  Q_PROPERTY(QString batteryIcon READ batteryIcon NOTIFY changed)
  Q_PROPERTY(bool batteryLow READ batteryLow NOTIFY changed)

 public:
  explicit HudModel(omvia::app::ReceiverController& controller, QObject* parent = nullptr);

  bool recording() const;
  QString phoneName() const;
  // "bolt" for USB, "hotspot" for the phone's hotspot, "wifi" otherwise.
  QString transportIcon() const;
  QString latencyText() const;
  QString latencyLevel() const;
  QString bitrateText() const;
  QString sizeText() const;
  bool hasBattery() const;
  QString batteryText() const;
  QString batteryIcon() const;
  bool batteryLow() const;

 signals:
  void changed();

 private:
  omvia::app::ReceiverController& controller_;
};

}  // namespace omvia_ui
