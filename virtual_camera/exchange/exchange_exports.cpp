// Sender exports backed by the shared-memory frame exchange.
#include "sender_camera.h"
#include "sender_exports.h"

OMVIA_DEFINE_SENDER_EXPORTS(omvia::SenderCamera)
