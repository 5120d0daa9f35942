/*
 * Answers a phone's WebRTC offers and keeps the stream, camera state and statistics that follow.
 * Session messages enter through _onMessage(): an offer starts the _answer() coroutine, candidates
 * go to the connection or wait in pendingCandidates_, state reports are stored and the rest is
 * emitted as events. _answer() applies the offer, creates an answer, applies it locally, sends it
 * and starts the statistics timer, in that order. pc_ marks the current connection: after each
 * wait the coroutine, like the statistics callback, compares its own connection with pc_ and gives
 * up when they differ.
 */
#include "receiver_peer.h"

#include <sstream>

#include "outside_text.h"
#include "receiver_peer_awaitable.h"

namespace feedwire {

namespace {

using omvia_webrtc::SessionDescription;

// GStreamer's error texts can quote the offer they failed on.
QByteArray errorText(const std::string& error) { return omvia::app::logText(error, 512).toUtf8(); }

// The "o=" session id and the first ICE user fragment of an SDP: a browser
// keeps both when it renegotiates on the same connection.
std::pair<std::string, std::string> connectionIdentity(const std::string& sdp) {
  std::istringstream lines(sdp);
  std::string line, origin, ufrag;
  while (std::getline(lines, line)) {
    // SDP lines end in CRLF and getline() removes only the LF; a leftover CR would become part of
    // the user fragment.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (origin.empty() && line.rfind("o=", 0) == 0) {
      // From "o=- 4611 2 IN ..." this takes "4611". The version after it is left out because it
      // may rise with each renegotiation.
      std::istringstream fields(line.substr(2));
      std::string user;
      fields >> user >> origin;
    } else if (ufrag.empty() && line.rfind("a=ice-ufrag:", 0) == 0) {
      // 12 is the length of "a=ice-ufrag:"; later media sections are ignored once one fragment is
      // found.
      ufrag = line.substr(12);
    }
  }
  return {origin, ufrag};
}

// Adapts a call that completes with an error text (empty on success).
CompletionAwaiter<std::string> awaitDone(std::function<void(omvia_webrtc::Done)> call,
                                         std::optional<std::string>& error) {
  return CompletionAwaiter<std::string>(
      [call = std::move(call)](std::function<void(std::string)> resume) {
        call([resume](const std::string& failure) { resume(failure); });
      },
      error);
}

// Bundles the two arguments of the createAnswer() callback, since the awaiter hands over a single
// value.
struct AnswerResult {
  std::optional<SessionDescription> answer;
  std::string error;
};

}  // namespace

ReceiverPeer::ReceiverPeer(std::shared_ptr<SenderSession> session, omvia_webrtc::PeerConnectionFactory& factory,
                           Timings timings, QObject* parent)
    : QObject(parent), session_(std::move(session)), factory_(factory), timings_(timings) {
  subscription_ = connect(session_.get(), &SenderSession::messages, this, &ReceiverPeer::_onMessage);
}

ReceiverPeer::~ReceiverPeer() {
  // Unsubscribing first keeps a session message from starting a new connection during the
  // teardown.
  disconnect(subscription_);
  _closePeer();
}

void ReceiverPeer::_onMessage(const OmviaMessage& message) {
  if (const auto* offer = message.as<OfferMessage>()) {
    // The task is not awaited: _answer() runs to its first suspension and continues later, so
    // other messages, even a newer offer, can be handled in between. The SDP is passed by value
    // because the message may be gone by then.
    _answer(offer->sdp);
  } else if (const auto* ice = message.as<IceMessage>()) {
    omvia_webrtc::IceCandidate candidate{ice->candidate, ice->sdpMid, ice->sdpMLineIndex};
    // A candidate can be added only once a remote description is set; earlier ones wait in order
    // of arrival until _answer() has applied the offer.
    if (pc_ && pc_->remoteDescription()) {
      pc_->addIceCandidate(candidate, [](const std::string&) {});
    } else {
      pendingCandidates_.push_back(std::move(candidate));
    }
  } else if (const auto* state = message.as<StateMessage>()) {
    // A report from the phone replaces whatever sendControl() predicted.
    _setState(*state);
  } else if (!eventsClosed_) {
    emit events(message);
  }
}

bool ReceiverPeer::_isSameRemoteConnection(const std::string& sdp) const {
  if (!pc_) return false;
  auto current = pc_->remoteDescription();
  if (!current) return false;
  auto [origin, ufrag] = connectionIdentity(sdp);
  // Without an "o=" session id nothing matches, so such an offer gets a new connection.
  return !origin.empty() && connectionIdentity(current->sdp) == std::make_pair(origin, ufrag);
}

QCoro::Task<> ReceiverPeer::_answer(std::string sdp) {
  // The peer can be destroyed during any co_await below, so `self` is tested before members are
  // used again.
  QPointer<ReceiverPeer> self(this);
  std::shared_ptr<omvia_webrtc::PeerConnection> pc;
  // Has to be decided before _closePeer(), which drops the connection it compares with.
  const bool renegotiation = _isSameRemoteConnection(sdp);
  if (renegotiation) {
    // A browser renegotiating on its live connection expects the same DTLS
    // and ICE endpoint to answer; a fresh connection would not be accepted.
    pc = pc_;
    statsTimer_.reset();
  } else {
    _closePeer();
    try {
      omvia_webrtc::RtcConfiguration configuration;  // host candidates, unified plan, max-bundle, RTCP mux
      pc = factory_.createPeerConnection(configuration, {});
    } catch (const std::exception& error) {
      qDebug("omvia: peer connection failed: %s", error.what());
      co_return;
    }
    // Set before the first wait, because superseded() takes any difference from pc_ as a sign that
    // this offer is out of date.
    pc_ = pc;
    pc->setOnIceCandidate([self](const omvia_webrtc::IceCandidate& candidate) {
      if (self) self->_onIceCandidate(candidate);
    });
    pc->setOnConnectionState([self](omvia_webrtc::PeerConnectionState state) {
      if (!self || self->connectionState_ == state) return;
      self->connectionState_ = state;
      emit self->connectionStateChanged();
    });
    pc->setOnTrack([self](const omvia_webrtc::TrackEvent& event) {
      if (self) self->_onTrack(event);
    });
  }
  // Gone, closed or replaced by a newer offer while we waited: abandon.
  auto superseded = [&] { return !self || self->pc_ != pc; };
  // A new connection whose offer failed carries nothing: its threads and
  // sockets go at once rather than when the next offer or the end comes.
  auto abandon = [&] {
    if (!renegotiation) _closePeer();
  };

  std::optional<std::string> remoteError;
  // The call holds its own reference to the connection, so _closePeer() can let go of pc_ while
  // the operation is still running.
  auto remoteSet = awaitDone(
      [pc, sdp](omvia_webrtc::Done done) { pc->setRemoteDescription(SessionDescription{"offer", sdp}, std::move(done)); },
      remoteError);
  co_await remoteSet;
  if (superseded()) co_return;
  if (!remoteError->empty()) {
    qDebug("omvia: offer not accepted: %s", errorText(*remoteError).constData());
    abandon();
    co_return;
  }
  std::vector<omvia_webrtc::IceCandidate> pending;
  // Swapping empties the queue before its candidates are used, so a later offer does not add them
  // a second time.
  pending.swap(pendingCandidates_);
  // The result is ignored: one refused candidate does not stop the answer.
  for (const auto& candidate : pending) pc->addIceCandidate(candidate, [](const std::string&) {});

  std::optional<AnswerResult> created;
  CompletionAwaiter<AnswerResult> answering(
      [pc](std::function<void(AnswerResult)> resume) {
        pc->createAnswer({}, [resume](std::optional<SessionDescription> answer, const std::string& error) {
          resume(AnswerResult{std::move(answer), error});
        });
      },
      created);
  co_await answering;
  if (superseded()) co_return;
  if (!created->answer) {
    qDebug("omvia: no answer: %s", errorText(created->error).constData());
    abandon();
    co_return;
  }
  const SessionDescription answer = *created->answer;
  std::optional<std::string> localError;
  auto localSet =
      awaitDone([pc, answer](omvia_webrtc::Done done) { pc->setLocalDescription(answer, std::move(done)); }, localError);
  co_await localSet;
  if (superseded()) co_return;
  if (!localError->empty()) {
    qDebug("omvia: answer not applied: %s", errorText(*localError).constData());
    abandon();
    co_return;
  }
  // Sent only after the local description was accepted, so the phone does not receive an answer
  // this side could not apply.
  session_->send(AnswerMessage{answer.sdp});

  // Polling starts only after an answer was sent; _closePeer() destroys the timer and so ends it.
  statsTimer_ = std::make_unique<QTimer>();
  statsTimer_->setInterval(int(timings_.statsInterval.count()));
  connect(statsTimer_.get(), &QTimer::timeout, this, &ReceiverPeer::_pollStats);
  statsTimer_->start();
}

void ReceiverPeer::_onIceCandidate(const omvia_webrtc::IceCandidate& candidate) {
  if (candidate.candidate.empty()) return;  // end of gathering is not signalled to the phone
  session_->send(IceMessage{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
}

void ReceiverPeer::_onTrack(const omvia_webrtc::TrackEvent& event) {
  // A track that belongs to no stream leaves stream_ as it is.
  if (event.streams.empty()) return;
  if (event.streams.front() == stream_) {
    // The same stream gained a track (the sound usually follows the picture):
    // listeners re-read its tracks, for example to apply the audio mute.
    emit streamChanged();
    return;
  }
  _setStream(event.streams.front());
}

void ReceiverPeer::_closePeer() {
  statsTimer_.reset();
  // pc_ is emptied before _setStream() emits, so listeners and waiting coroutines already find the
  // connection gone. With no connection open, the call only clears what is left.
  std::shared_ptr<omvia_webrtc::PeerConnection> old = std::move(pc_);
  pc_.reset();
  _setStream(nullptr);
  if (old) {
    // The callbacks are removed before close(), so closing reports nothing through them and
    // connectionState_ keeps its last value.
    old->setOnIceCandidate(nullptr);
    old->setOnConnectionState(nullptr);
    old->setOnTrack(nullptr);
    old->close();
  }
}

void ReceiverPeer::_pollStats() {
  if (!pc_) return;
  QPointer<ReceiverPeer> self(this);
  std::shared_ptr<omvia_webrtc::PeerConnection> pc = pc_;
  pc->getStats([self, pc](std::vector<omvia_webrtc::StatsReport> reports, const std::string& error) {
    // The reply comes later: it is dropped when the peer is gone, the connection was replaced
    // meanwhile or the query failed, and the last figures stay.
    if (!self || self->pc_ != pc || !error.empty()) return;
    try {
      self->_setStats(self->statsReader_.read(reports, self->session_->rttMs(), self->session_->transport()));
    } catch (const std::exception&) {
      // A statistics failure leaves the last figures in place.
    }
  });
}

void ReceiverPeer::sendControl(const Json& patch) {
  session_->send(ControlMessage{patch});
  // Before the phone's first report the patch is merged into default settings.
  const CameraSettings current = state_ ? state_->settings : CameraSettings{};
  CameraSettings settings = current.merge(patch);  // throws before anything changes
  StateMessage predicted;
  predicted.settings = std::move(settings);
  if (state_) {
    // Only the settings are predicted; the other values are carried over from the last known
    // state.
    predicted.battery = state_->battery;
    predicted.charging = state_->charging;
    predicted.thermal = state_->thermal;
    predicted.streaming = state_->streaming;
    predicted.caps = state_->caps;
  } else {
    // With no report to copy from, the phone is taken to be streaming and not charging.
    predicted.charging = false;
    predicted.streaming = true;
  }
  _setState(std::move(predicted));
}

void ReceiverPeer::sendAction(const std::string& name, const Json& args) { session_->send(ActionMessage{name, args}); }

QCoro::Task<> ReceiverPeer::close() {
  disconnect(subscription_);
  // From here on _onMessage() emits no more events.
  eventsClosed_ = true;
  _closePeer();
  // The local reference keeps the session alive through the wait even if this peer is destroyed
  // meanwhile; no member is used after it.
  std::shared_ptr<SenderSession> session = session_;
  co_await session->close();
}

void ReceiverPeer::_setStream(std::shared_ptr<omvia_webrtc::MediaStream> stream) {
  // An equal value ends here without a signal, as in the two setters below, so listeners hear only
  // of real changes; the new value is stored before the signal, so their getters already return
  // it.
  if (stream_ == stream) return;
  stream_ = std::move(stream);
  emit streamChanged();
}

void ReceiverPeer::_setState(std::optional<StateMessage> state) {
  if (state_ == state) return;
  state_ = std::move(state);
  emit stateChanged();
}

void ReceiverPeer::_setStats(LinkStats stats) {
  if (stats_ == stats) return;
  stats_ = std::move(stats);
  emit statsChanged();
}

}  // namespace feedwire
