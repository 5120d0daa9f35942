// The receiver's process entry: one instance per user session, the engine with
// its plug-ins, the window (or none without a display), then the application.
#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <cstdio>

#include "host/application_entry.h"
#include "plugin_loader.h"
#include "quit_signals.h"
#include "scene_graph_backend.h"
#include "single_instance.h"
#include "texture_item.h"

namespace {

// An explicit platform choice outranks the display variables: "offscreen" means no display, and
// any other value counts as one even when DISPLAY is unset.
bool hasDisplay() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return qgetenv("QT_QPA_PLATFORM") != "offscreen";
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  const bool headless = !hasDisplay();
  // QApplication picks its platform plug-in while it is constructed, so this has to be set first.
  if (headless) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Omvia"));
  QApplication::setOrganizationName(QStringLiteral("Omvia"));
  QApplication::setQuitOnLastWindowClosed(false);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  host::SingleInstance instance(QStringLiteral("OmviaDesktopSingleInstance"));
  // A later start ends here with success, before it creates an engine or loads a plug-in.
  if (!instance.claim()) return 0;

  // Tasks are queued even when posted from the main thread, so they run on the event loop after
  // the caller has returned.
  engine::Engine engine([](std::function<void()> task) {
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
  });
  engine.textures().setFrameListener([](int64_t id) {
    QMetaObject::invokeMethod(qApp, [id] { host::TextureItem::frameAvailable(id); }, Qt::QueuedConnection);
  });
  host::TextureItem::setRegistry(&engine.textures());
  host::registerPlugins(engine, QCoreApplication::applicationDirPath(), host::knownPlugins());

  std::unique_ptr<QQmlApplicationEngine> qml;
  if (!headless) {
    host::chooseSceneGraphBackend();
    qmlRegisterType<host::TextureItem>("Omvia.Engine", 1, 0, "EngineTexture");
    qml = std::make_unique<QQmlApplicationEngine>();
  }
  host::HostEvents events;
  QObject::connect(&instance, &host::SingleInstance::raiseRequested, &events, &host::HostEvents::raiseRequested);
  host::watchQuitSignals(events);
  host::HostContext context{engine, qml.get(), events};
  if (!host::startApplication(context)) return 1;
  const int code = app.exec();
  // The window goes first, while the texture registry its items read from is still alive; the
  // application then releases what it holds before the engine shuts down.
  qml.reset();
  host::stopApplication();
  engine.shutdown();
  return code;
}
