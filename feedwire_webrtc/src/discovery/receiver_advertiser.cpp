/*
 * Turns the responder's callbacks into a coroutine that ends on the first answer or at a time
 * limit. start() hands over the announcement and then sleeps on stateChanged; responder events are
 * queued to the event loop, where onEvent() records state, name and detail and emits that signal.
 * A generation number, raised by both start() and stop(), ties each event and each waiting start()
 * to one announcement, so leftovers of an earlier one are ignored.
 */
#include "receiver_advertiser.h"

#include <QPointer>
#include <QtDebug>

#include <qcoro/qcorosignal.h>

namespace feedwire {

ReceiverAdvertiser::ReceiverAdvertiser(QObject* parent, std::unique_ptr<DnsSdResponder> responder,
                                       std::chrono::milliseconds answerLimit)
    : QObject(parent), responder_(std::move(responder)), answerLimit_(answerLimit) {}

ReceiverAdvertiser::~ReceiverAdvertiser() {
  if (announcing_) responder_->withdraw();
}

QCoro::Task<> ReceiverAdvertiser::start(const QString& id, const QString& name, bool requirePin, int port) {
  // The responder replaces a current announcement itself: in place when
  // only the attributes change.
  const quint64 generation = ++generation_;
  const ServiceAnnouncement announcement =
      receiverAnnouncement(id.toStdString(), name.toStdString(), requirePin, static_cast<std::uint16_t>(port));
  // Holds the normalised name, so onEvent() reports a rename only when the responder changed it,
  // not when normalising did.
  name_ = QString::fromStdString(announcement.name);
  // Cleared so that the loop below waits for this announcement's answer instead of finding an
  // earlier one's.
  answered_ = false;
  QPointer<ReceiverAdvertiser> self(this);
  const std::string error = responder_->announce(announcement, [self, generation](const ResponderEvent& event) {
    QMetaObject::invokeMethod(
        self, [self, generation, event] { if (self) self->onEvent(generation, event); }, Qt::QueuedConnection);
  });
  if (!error.empty()) {
    announcing_ = false;
    throw AdvertiseError(error);
  }
  announcing_ = true;
  // One deadline covers the whole wait: with a limit of 5 s, a wake-up after 2 s that brought no
  // answer leaves about 3 s.
  const auto deadline = std::chrono::steady_clock::now() + answerLimit_;
  while (!answered_ && generation == generation_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw AdvertiseError("the mDNS responder did not answer");
    co_await qCoro(this, &ReceiverAdvertiser::stateChanged, left);
  }
  if (generation != generation_) co_return;  // replaced or stopped meanwhile
  if (state_ == ResponderState::waiting || state_ == ResponderState::failed) {
    throw AdvertiseError(detail_.toStdString());
  }
}

QCoro::Task<> ReceiverAdvertiser::stop() {
  // Makes queued events stale and ends the loop of a start() that is still waiting; the signal
  // below wakes it, and it returns without an error.
  ++generation_;
  if (announcing_) {
    announcing_ = false;
    responder_->withdraw();
    emit stateChanged();
  }
  co_return;
}

void ReceiverAdvertiser::onEvent(quint64 generation, const ResponderEvent& event) {
  if (generation != generation_) return;  // from an announcement withdrawn since
  const QString name = QString::fromStdString(event.name);
  if (event.state == ResponderState::established && name != name_) {
    qInfo().noquote() << "omvia: the name is taken on this network; announced as" << name;
  }
  // state_ still holds the previous state here, so this comparison has to come before the
  // assignments below.
  if (answered_ && event.state != state_) {
    // After start() has returned, changes are only logged: the receiver works
    // on without discovery and the responder retries by itself.
    if (event.state == ResponderState::failed) {
      qWarning().noquote() << "omvia: mDNS advertise failed:" << QString::fromStdString(event.detail);
    } else if (event.state == ResponderState::registering && state_ == ResponderState::waiting) {
      qInfo().noquote() << "omvia: mDNS responder is running; announcing" << name;
    }
  }
  // Stored before the signal, because the start() it resumes reads these fields at once.
  answered_ = true;
  state_ = event.state;
  name_ = name;
  detail_ = QString::fromStdString(event.detail);
  emit stateChanged();
}

}  // namespace feedwire
