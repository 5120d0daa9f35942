/*
 * Builds an engine whose tasks are queued on the Qt event loop, then registers the known plug-ins
 * before attaching OmviaNative to its messenger. The application object must already exist, and
 * tasks run only while its events are processed.
 */
#include "program_plugins.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "host/src/plugin_loader.h"
#include "native/omvia_native.h"

namespace omvia_test {

ProgramPlugins::ProgramPlugins()
    : engine_(std::make_unique<engine::Engine>([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
      })) {
  host::registerPlugins(*engine_, QStringLiteral(OMVIA_BIN_DIR), host::knownPlugins());
  omvia::app::OmviaNative::attachInstance(engine_->messenger());
}

ProgramPlugins::~ProgramPlugins() { engine_->shutdown(); }

std::unique_ptr<omvia_webrtc::PeerConnectionFactory> ProgramPlugins::makeWebrtc() {
  // The factory's callback keeps this plain pointer, so the factory must not post events after
  // this object is gone.
  engine::Engine* engine = engine_.get();
  return std::make_unique<omvia_webrtc::PeerConnectionFactory>(
      [engine](std::function<void()> task) { engine->post(std::move(task)); }, engine->textures());
}

}  // namespace omvia_test
