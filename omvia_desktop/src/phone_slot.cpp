#include "phone_slot.h"

namespace omvia::app {

PhoneSlot::PhoneSlot(std::shared_ptr<feedwire::SenderSession> session, QObject* parent)
    : QObject(parent), session_(std::move(session)), hello_(session_->hello()), slot_(session_->slot()) {}

QCoro::Task<> PhoneSlot::close() {
  // Keeps the session alive across the await even if the slot lets go of it.
  auto session = session_;
  co_await session->close();
}

}  // namespace omvia::app
