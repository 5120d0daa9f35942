// The receiver's place in the system tray and the window's lifecycle: the
// tray icon with its menu (show, virtual camera, record, snapshot, quit), the
// window's close button (hide to the tray or quit, as the user chose), and
// the orderly quit. Without a system tray the program runs on without icon.
#pragma once

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;
class QWindow;

namespace omvia::app {

class OmviaNative;
class ReceiverController;
class Store;

class OmviaTray : public QObject {
  Q_OBJECT

 public:
  // `shutdown` is the controller's orderly shutdown; quitting awaits it, then
  // removes the icon, closes the window and ends the event loop.
  OmviaTray(ReceiverController& controller, Store& store, OmviaNative& native, QWindow& window,
            std::function<QCoro::Task<>()> shutdown, QObject* parent = nullptr);
  ~OmviaTray() override;

  // Takes over the window's close button, shows the icon (when a tray
  // exists) and builds the menu.
  QCoro::Task<> init();
  bool hasIcon() const { return icon_ != nullptr; }
  QMenu* menu() const { return menu_.get(); }

  // Window manager show and focus, then the preview runs again.
  void showWindow();
  // The controller's shutdown, the icon's removal, then the window closes.
  QCoro::Task<> quit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _refreshMenu();
  void _buildMenu(bool vcamRunning, bool recording);
  void _onClose();

  ReceiverController& controller_;
  Store& store_;
  OmviaNative& native_;
  QPointer<QWindow> window_;
  std::function<QCoro::Task<>()> shutdown_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  // The flags the menu was last built for; unknown at first.
  std::optional<bool> menuVcamRunning_;
  std::optional<bool> menuRecording_;
  bool quitting_ = false;
  bool closeAllowed_ = false;
};

}  // namespace omvia::app
