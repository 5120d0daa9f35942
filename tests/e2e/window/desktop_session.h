// A private desktop for whole-program window tests: an X server, a session
// bus of its own (on which the accessibility bus starts on demand) and a
// system tray host on that bus (a StatusNotifierWatcher, the protocol desktop
// trays speak), plus the window manager's close request.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>

#include "virtual_display.h"

namespace e2e {

// The tray host: takes the icons' registrations and reaches their menus.
class TrayHost : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  explicit TrayHost(QDBusConnection bus);
  bool listen();

  QStringList items() const { return items_; }
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

  // The labels of the first registered icon's menu, in order (separators left out).
  QStringList menuLabels();
  // Chooses the menu item with that label, as a click would.
  bool choose(const QString& label);
  // A left click on the icon.
  bool activate();

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
  void RegisterStatusNotifierHost(const QString& service);

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  struct Item {
    int id;
    QString label;
  };
  QList<Item> menu();
  QDBusConnection bus_;
  QStringList items_;
};

class DesktopSession {
 public:
  // `withTray`: whether a tray host runs on the session bus.
  explicit DesktopSession(bool withTray = true);
  ~DesktopSession();

  bool started() const { return bus_ != nullptr && display_.started(); }
  QDBusConnection& bus() { return *bus_; }
  TrayHost& tray() { return *tray_; }
  // DISPLAY, the session bus and accessibility switched on, for the receiver.
  QProcessEnvironment environment() const;

  // Asks the top-level window with this title to close, as its close button does.
  bool requestClose(const QString& title);
  // Whether a top-level window with this title is mapped (shown).
  bool isShown(const QString& title);

 private:
  VirtualDisplay display_;
  QProcess busDaemon_;
  QString busAddress_;
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<TrayHost> tray_;
};

}  // namespace e2e
