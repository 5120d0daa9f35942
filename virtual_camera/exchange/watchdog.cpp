/*
 * Runs one background thread per object that repeats sleep and work until the destructor sets the
 * stop flag and joins it.
 */
#include "watchdog.h"

#include "timing.h"

namespace omvia {

// Waits for the sleep or action in progress, so the caller must not hold a lock the action needs.
Watchdog::~Watchdog() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void Watchdog::Start(std::function<void()> body) { thread_ = std::thread(std::move(body)); }

std::unique_ptr<Watchdog> Watchdog::CreateHeartbeat(double interval, std::function<void()> action) {
  std::unique_ptr<Watchdog> dog(new Watchdog);
  Watchdog* self = dog.get();
  dog->Start([self, interval, action = std::move(action)] {
    while (!self->stop_.load()) {
      PreciseSleep(interval);
      action();
    }
  });
  return dog;
}

std::unique_ptr<Watchdog> Watchdog::CreateMonitor(double interval, double timeout, std::function<uint8_t()> probe) {
  std::unique_ptr<Watchdog> dog(new Watchdog);
  Watchdog* self = dog.get();
  dog->Start([self, interval, timeout, probe = std::move(probe)] {
    uint8_t previous = probe();
    IntervalTimer sinceChange;
    while (!self->stop_.load()) {
      PreciseSleep(interval);
      const uint8_t reading = probe();
      // Any change counts, so a byte wrapping from 255 to 0 is still a sign of life. alive_ starts
      // true, which gives the peer one timeout to show itself.
      if (reading != previous) {
        self->alive_.store(true);
        sinceChange.Reset();
      } else if (sinceChange.ElapsedSeconds() > timeout) {
        self->alive_.store(false);
      }
      previous = reading;
    }
  });
  return dog;
}

}  // namespace omvia
