/*
 * Ties the window's close button, a tray icon and its menu to the receiver's controller. Each
 * change signal from the controller leads to a comparison with the flags the menu was last built
 * for, and a difference replaces the whole menu. Close events are caught by an event filter, which
 * either hides the window and turns the preview off or starts the quit. The quit runs once: it
 * awaits the shutdown, then lifts the filter's block so that the final close gets through. Filter
 * and signal are connected in init(), so nothing is caught or refreshed before it.
 */
#include "tray.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>
#include <cstdio>

#include "background_task.h"
#include "native/omvia_native.h"
#include "omvia_texts.h"
#include "receiver_controller.h"
#include "store.h"

namespace omvia::app {

namespace {

QString trayIconPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/icons/tray.ico"));
}

void logUnavailable(const char* why) { std::fprintf(stderr, "omvia: tray unavailable: %s\n", why); }

}  // namespace

OmviaTray::OmviaTray(ReceiverController& controller, Store& store, OmviaNative& native, QWindow& window,
                     std::function<QCoro::Task<>()> shutdown, QObject* parent)
    : QObject(parent),
      controller_(controller),
      store_(store),
      native_(native),
      window_(&window),
      shutdown_(std::move(shutdown)) {}

OmviaTray::~OmviaTray() {
  if (window_) window_->removeEventFilter(this);
}

QCoro::Task<> OmviaTray::init() {
  window_->installEventFilter(this);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    logUnavailable("no system tray");
  } else if (!QFile::exists(trayIconPath())) {
    logUnavailable(qPrintable(QStringLiteral("no icon at ") + trayIconPath()));
  } else {
    icon_ = std::make_unique<QSystemTrayIcon>(QIcon(trayIconPath()));
    icon_->setToolTip(QStringLiteral("Omvia"));
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showWindow();
    });
  }
  // Connected with or without an icon, so menu_ follows the controller in both cases. The first
  // refresh finds both flags unknown and therefore builds, which gives the icon its menu before it
  // is shown.
  connect(&controller_, &ReceiverController::changed, this, &OmviaTray::_refreshMenu);
  _refreshMenu();
  if (icon_) icon_->show();
  co_return;
}

void OmviaTray::_refreshMenu() {
  const bool vcamRunning = controller_.vcamStatus().running;
  const bool recording = controller_.recording();
  // An empty optional equals neither true nor false, so the first call gets past this. Later, a
  // change that touches neither flag leaves the present menu, perhaps open, in place.
  if (menuVcamRunning_ == vcamRunning && menuRecording_ == recording) return;
  menuVcamRunning_ = vcamRunning;
  menuRecording_ = recording;
  _buildMenu(vcamRunning, recording);
}

void OmviaTray::_buildMenu(bool vcamRunning, bool recording) {
  const auto texts = omvia::ui::OmviaTexts::fromCode(store_.language().value_or(QLocale::system().name()));
  auto menu = std::make_unique<QMenu>();
  auto add = [&](const char* key, const QString& label) {
    QAction* action = menu->addAction(label);
    action->setObjectName(QString::fromLatin1(key));
    return action;
  };
  connect(add("show", texts.t(QStringLiteral("show"))), &QAction::triggered, this, &OmviaTray::showWindow);
  menu->addSeparator();
  QAction* vcam = add("vcam", texts.t(QStringLiteral("virtualCamera")));
  vcam->setCheckable(true);
  vcam->setChecked(vcamRunning);
  // Asks for the opposite of the controller's state at the moment of the click; the check mark is
  // no guide, as Qt has already flipped it when triggered arrives.
  connect(vcam, &QAction::triggered, this, [this] {
    guarded(controller_.setVirtualCamera(!controller_.vcamStatus().running), "switching the virtual camera");
  });
  connect(add("record", texts.t(recording ? QStringLiteral("stopRecording") : QStringLiteral("record"))),
          &QAction::triggered, this, [this] { guarded(controller_.toggleRecording(), "recording"); });
  connect(add("snapshot", texts.t(QStringLiteral("snapshot"))), &QAction::triggered, this,
          [this] { guarded(controller_.snapshot(), "the snapshot"); });
  menu->addSeparator();
  connect(add("quit", texts.t(QStringLiteral("quit"))), &QAction::triggered, this, [this] { quit(); });
  // The icon does not own its context menu, so it is pointed at the new one before the old one is
  // given up.
  if (icon_) icon_->setContextMenu(menu.get());
  // The previous menu may be open right now: it goes once its events are done.
  if (menu_) menu_.release()->deleteLater();
  menu_ = std::move(menu);
}

void OmviaTray::showWindow() {
  if (!window_) return;
  window_->show();
  if (window_->windowState() & Qt::WindowMinimized) window_->showNormal();
  window_->raise();
  window_->requestActivate();
  guarded(native_.setPreviewEnabled(true), "turning the preview on");
}

bool OmviaTray::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close && !closeAllowed_) {
    event->ignore();
    _onClose();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void OmviaTray::_onClose() {
  if (!store_.closeToTray()) {
    quit();
    return;
  }
  window_->hide();
  guarded(native_.setPreviewEnabled(false), "turning the preview off");
}

QCoro::Task<> OmviaTray::quit() {
  // A second request, such as the close button pressed while the shutdown is awaited, ends here.
  if (quitting_) co_return;
  quitting_ = true;
  co_await shutdown_();
  if (icon_) icon_->hide();
  icon_.reset();
  // Must come before close(): with the flag still false the filter would swallow this close event
  // too.
  closeAllowed_ = true;
  if (window_) window_->close();
  QCoreApplication::quit();
}

}  // namespace omvia::app
