// The application's entry point: the preferences store, the controller, the
// window (or the printed pairing code without a display), then the start of
// the controller. Quitting shuts the controller down before the event loop ends.
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>
#include <exception>

#include "headless_console.h"
#include "headless_pairing.h"
#include "headless_status.h"
#include "host/application_entry.h"
#include "omvia_strings.h"
#include "native/omvia_native.h"
#include "receiver_controller.h"
#include "store.h"
#include "tray.h"
#include "window_context.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using omvia::app::ReceiverController;
using omvia::app::Store;

struct Application {
  // Only when the WebRTC plug-in did not register its own.
  std::unique_ptr<omvia_webrtc::PeerConnectionFactory> ownWebrtc;
  std::unique_ptr<Store> store;
  std::unique_ptr<ReceiverController> controller;
  // The window's texts and its tray; none without a display.
  std::unique_ptr<omvia::ui::OmviaStrings> strings;
  std::unique_ptr<omvia::app::OmviaTray> tray;
  // Set on the first quit request, so that another one arriving while shutdown() is still awaited
  // does not start a second shutdown.
  bool quitting = false;
};

QCoro::Task<> runController(Application& app, bool headless) {
  if (headless) new omvia_ui::HeadlessStatus(*app.controller, app.controller.get());
  // Nobody awaits this coroutine, so a failure has to be turned into a message and exit code 1
  // here.
  try {
    co_await app.controller->start();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "omvia: start failed: %s\n", error.what());
    QCoreApplication::exit(1);
    co_return;
  }
  if (!headless) co_return;
  (new omvia_ui::HeadlessPairing(*app.controller, app.controller.get()))->print();
  new omvia_ui::HeadlessConsole(*app.controller, app.controller.get());
}

QCoro::Task<> quit(Application& app) {
  if (app.quitting) co_return;
  app.quitting = true;
  co_await app.controller->shutdown();
  QCoreApplication::quit();
}

bool showWindow(QQmlApplicationEngine& qml, Application& app, host::HostEvents& events) {
  ReceiverController& controller = *app.controller;
  app.strings = std::make_unique<omvia::ui::OmviaStrings>();
  omvia_ui::followStoredLanguage(*app.strings, controller);
  // The strings and the receiver are exposed before load(), because QML evaluates its bindings
  // while loading.
  omvia_ui::exposeReceiver(qml, controller, *app.store, *app.strings);
  qml.load(QUrl(QStringLiteral("qrc:/omvia/ui/qml/Main.qml")));
  // load() returns no status; a document that failed to load shows as an empty list of root
  // objects.
  if (qml.rootObjects().isEmpty()) return false;
  auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().constFirst());
  if (!window) return false;

  app.tray = std::make_unique<omvia::app::OmviaTray>(controller, *app.store, omvia::app::OmviaNative::instance(),
                                                     *window, [&controller] { return controller.shutdown(); });
  app.tray->init();
  window->show();
  // The tray is the context object, so the connection ends when stopApplication() destroys it and
  // the lambda does not run without a tray.
  QObject::connect(&events, &host::HostEvents::raiseRequested, app.tray.get(), [&app] { app.tray->showWindow(); });
  return true;
}

Application app;

}  // namespace

bool host::startApplication(HostContext& context) {
  omvia::app::OmviaNative::attachInstance(context.engine.messenger());
  omvia_webrtc::PeerConnectionFactory* webrtc = omvia_webrtc::registeredFactory();
  if (!webrtc) {
    // The lambda below refers to context.engine itself, not to this local name, so the engine has
    // to outlive the factory.
    engine::Engine& engine = context.engine;
    app.ownWebrtc = std::make_unique<omvia_webrtc::PeerConnectionFactory>(
        [&engine](std::function<void()> task) { engine.post(std::move(task)); }, engine.textures());
    webrtc = app.ownWebrtc.get();
  }
  app.store = Store::open();
  app.controller = std::make_unique<ReceiverController>(*app.store, omvia::app::OmviaNative::instance(), *webrtc);
  if (context.qml && !showWindow(*context.qml, app, context.events)) {
    std::fprintf(stderr, "omvia: the window could not be created\n");
    return false;
  }
  QObject::connect(&context.events, &HostEvents::quitRequested, app.controller.get(), [] {
    if (app.tray) app.tray->quit();
    else quit(app);
  });
  // The returned task is dropped: a QCoro task starts at once and keeps running after its handle
  // is gone. `app` is static, so the reference the coroutine holds stays valid.
  runController(app, context.qml == nullptr);
  return true;
}

// The tray goes first because it was given the controller and the store, and its callback captures
// the controller by reference. The controller goes before the store and the factory it was built
// on. Resetting an empty pointer does nothing, so this also works without a window.
void host::stopApplication() {
  app.tray.reset();
  app.strings.reset();
  app.controller.reset();
  app.store.reset();
  app.ownWebrtc.reset();
}
