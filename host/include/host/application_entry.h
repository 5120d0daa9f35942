// The application's entry point, called by the host once the engine and the
// plug-ins are ready. It sets up the application and returns; the host then
// runs the event loop. Returns false when the application could not start.
#pragma once

#include "host/host_context.h"

namespace host {
bool startApplication(HostContext& context);
// Called after the event loop ended and the window is gone, before the
// plug-ins are destroyed: the application releases what it holds.
void stopApplication();
}
