// Exchange settings for tests: names unique to this process and test, and
// liveness timings short enough that losing a peer shows within ~0.1 s.
#pragma once

#include <string>

#include "exchange_settings.h"

#ifdef _WIN32
#include <process.h>
#define OMVIA_TEST_PID _getpid()
#else
#include <unistd.h>
#define OMVIA_TEST_PID ::getpid()
#endif

namespace omvia {

inline ExchangeSettings FastTestSettings(const std::string& tag) {
  ExchangeSettings settings;
  const std::string prefix = "Omvia Test " + tag + " " + std::to_string(OMVIA_TEST_PID);
  settings.mutexName = prefix + "/NamedMutex";
  settings.memoryName = prefix + "/SharedMemory";
  settings.heartbeatInterval = 0.005;
  settings.livenessTimeout = 0.1;
  return settings;
}

// Removes what the named objects leave behind on a system that keeps them
// after the last handle closes (the lock file of the POSIX named mutex).
inline void RemoveTestObjects(const ExchangeSettings& settings) {
#ifndef _WIN32
  std::string path = "/dev/shm/";
  for (char c : settings.mutexName) path += (c == '/' || c == ' ') ? '_' : c;
  ::unlink((path + ".lock").c_str());
#else
  (void)settings;
#endif
}

}  // namespace omvia
