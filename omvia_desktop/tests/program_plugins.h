// The engine with the program's real plug-ins, set up as the program does:
// engine tasks run on the Qt event loop, the video plug-in answers through
// OmviaNative, and the plug-ins end before the application object does.
// Made once for a test program (in SetUpTestSuite), ended in
// TearDownTestSuite.
#pragma once

#include <memory>

#include "engine/plugin_registrar.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace omvia_test {

class ProgramPlugins {
 public:
  ProgramPlugins();
  ~ProgramPlugins();
  ProgramPlugins(const ProgramPlugins&) = delete;
  ProgramPlugins& operator=(const ProgramPlugins&) = delete;

  engine::Engine& engine() { return *engine_; }
  // A WebRTC module whose events run on the engine, as the program's own.
  std::unique_ptr<omvia_webrtc::PeerConnectionFactory> makeWebrtc();

 private:
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace omvia_test
