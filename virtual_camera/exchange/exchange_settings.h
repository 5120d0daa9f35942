// Names and timings that both sides of the frame exchange agree on. Tests pass
// their own names (so parallel runs never meet) and shorter timings.
#pragma once

#include <string>

namespace omvia {

struct ExchangeSettings {
  std::string mutexName = "Omvia Camera/NamedMutex";
  std::string memoryName = "Omvia Camera/SharedMemory";
  double heartbeatInterval = 0.02;  // seconds between heartbeats and between monitor probes
  double livenessTimeout = 0.5;     // seconds without a heartbeat change before the peer counts as gone
};

}  // namespace omvia
