// Without a display the receiver still has to be paired: print the pairing
// URI and its QR code to standard output, again whenever it changes.
#pragma once

#include <QObject>
#include <QString>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

class HeadlessPairing : public QObject {
 public:
  explicit HeadlessPairing(omvia::app::ReceiverController& controller, QObject* parent = nullptr);
  // Prints when the URI differs from the one printed last.
  void print();

 private:
  omvia::app::ReceiverController& controller_;
  QString printed_;
};

}  // namespace omvia_ui
