// Turns the termination signals the system sends the process into a
// HostEvents::quitRequested on the event loop.
#pragma once

namespace host {
class HostEvents;
void watchQuitSignals(HostEvents& events);
}  // namespace host
