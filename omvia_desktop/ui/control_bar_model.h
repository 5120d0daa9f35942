// The control bar under the stage: what each button shows for the phone on
// the stage, and the one controller or phone operation each button starts.
#pragma once

#include <QObject>
#include <QString>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

class ControlBarModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool vcamRunning READ vcamRunning NOTIFY changed)
  Q_PROPERTY(bool recording READ recording NOTIFY changed)
  Q_PROPERTY(QString recordingTime READ recordingTime NOTIFY changed)
  Q_PROPERTY(bool micMuted READ micMuted NOTIFY changed)
  Q_PROPERTY(bool paused READ paused NOTIFY changed)
  Q_PROPERTY(bool mirrored READ mirrored NOTIFY changed)
  Q_PROPERTY(bool torch READ torch NOTIFY changed)
  Q_PROPERTY(bool canSwitchCamera READ canSwitchCamera NOTIFY changed)

 public:
  explicit ControlBarModel(omvia::app::ReceiverController& controller, QObject* parent = nullptr);

  bool vcamRunning() const;
  bool recording() const;
  // "mm:ss" of the running recording.
  QString recordingTime() const;
  bool micMuted() const;
  bool paused() const;
  bool mirrored() const;
  bool torch() const;
  // Shown unless the phone reports exactly one lens.
  bool canSwitchCamera() const;

  Q_INVOKABLE void toggleVirtualCamera();
  Q_INVOKABLE void toggleRecording();
  Q_INVOKABLE void snapshot();
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void togglePause();
  Q_INVOKABLE void toggleMirror();
  Q_INVOKABLE void rotate();
  Q_INVOKABLE void switchCamera();
  Q_INVOKABLE void toggleTorch();

 signals:
  void changed();

 private:
  // Sends a camera-settings patch to the phone on the stage, if any.
  void control(const char* key, bool value);

  omvia::app::ReceiverController& controller_;
};

}  // namespace omvia_ui
