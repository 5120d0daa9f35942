// The system's multicast DNS responder, one implementation per platform: Avahi
// on Linux, DnsServiceRegister on Windows. Plain C++: events arrive on the
// responder's own thread, and the caller moves them where it needs them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service_announcement.h"

namespace feedwire {

enum class ResponderState {
  waiting,      // the responder is not reachable (yet); announced once it is
  registering,  // handed to the responder, probing the name
  established,  // announced on the network under `name`
  failed,       // given up; `detail` says why
};

struct ResponderEvent {
  ResponderState state = ResponderState::waiting;
  std::string name;    // the name in use (a collision gives a new one)
  std::string detail;  // what went wrong, for waiting and failed
};

class DnsSdResponder {
 public:
  using Listener = std::function<void(const ResponderEvent&)>;

  virtual ~DnsSdResponder() = default;

  // Starts announcing, replacing a current announcement (withdrawn first, or
  // updated in place when only its attributes change). Events
  // follow on the responder's thread; `listener` is kept until withdraw().
  // Returns what went wrong when nothing could even be started, else empty.
  virtual std::string announce(const ServiceAnnouncement& announcement, Listener listener) = 0;
  // Withdraws the announcement (the network hears its goodbye) and drops the
  // listener; no event follows once it returns.
  virtual void withdraw() = 0;
};

// This platform's responder.
std::unique_ptr<DnsSdResponder> makeDnsSdResponder();

}  // namespace feedwire
