// Liveness threads of the frame exchange. A heartbeat runs an action at a fixed
// interval; a monitor probes a value at a fixed interval and reports the peer
// alive while the value keeps changing. Destroying either stops and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace omvia {

class Watchdog {
 public:
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Alive flag of a monitor (always true for a heartbeat).
  bool Alive() const { return alive_.load(); }

  static std::unique_ptr<Watchdog> CreateHeartbeat(double interval, std::function<void()> action);
  static std::unique_ptr<Watchdog> CreateMonitor(double interval, double timeout, std::function<uint8_t()> probe);

 private:
  Watchdog() = default;
  void Start(std::function<void()> body);

  std::atomic<bool> stop_{false};
  std::atomic<bool> alive_{true};
  std::thread thread_;
};

}  // namespace omvia
