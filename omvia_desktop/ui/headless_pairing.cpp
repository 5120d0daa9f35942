/*
 * Prints the pairing address and its QR code as text whenever the controller signals a change that
 * altered the address.
 */
#include "headless_pairing.h"

#include <cstdio>

#include "qr_code.h"
#include "receiver_controller.h"

namespace omvia_ui {

HeadlessPairing::HeadlessPairing(omvia::app::ReceiverController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &HeadlessPairing::print);
}

void HeadlessPairing::print() {
  const QString uri = controller_.pairingUri();
  // The signal also comes for other changes; comparing with the last printed address avoids
  // repeating the code.
  if (uri == printed_) return;
  printed_ = uri;
  std::printf("omvia: pairing %s\n%s", uri.toUtf8().constData(), QrCode::encode(uri).toText().toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace omvia_ui
