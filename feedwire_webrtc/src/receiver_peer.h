// The receiver's WebRTC peer for one admitted phone: answers the phone's
// offers over its signaling session, trades ICE candidates, exposes the
// phone's media stream, keeps the phone's last reported camera state, sends
// camera controls and actions, and polls the link statistics every second.
// Everything runs on the application's event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feedwire/messages.h"
#include "signaling_server_session.h"
#include "stats_reader.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace feedwire {

struct ReceiverPeerTimings {
  // Period of the statistics poll.
  std::chrono::milliseconds statsInterval{1000};
};

class ReceiverPeer : public QObject {
  Q_OBJECT

 public:
  using Timings = ReceiverPeerTimings;

  // Subscribes to the session's messages at once. `factory` makes the peer
  // connections and must outlive the peer.
  ReceiverPeer(std::shared_ptr<SenderSession> session, omvia_webrtc::PeerConnectionFactory& factory,
               Timings timings = {}, QObject* parent = nullptr);
  ~ReceiverPeer() override;

  const std::shared_ptr<SenderSession>& session() const { return session_; }
  // The phone's current remote media stream, none before its track arrives.
  const std::shared_ptr<omvia_webrtc::MediaStream>& stream() const { return stream_; }
  // The phone's last reported (or predicted) camera state.
  const std::optional<StateMessage>& state() const { return state_; }
  const LinkStats& stats() const { return stats_; }
  const std::optional<omvia_webrtc::PeerConnectionState>& connectionState() const { return connectionState_; }

  // Sends the patch as a "control" message, then predicts the phone's state
  // with the patch applied. Throws DecodeError (the message already sent, the
  // state unchanged) when the patch does not merge.
  void sendControl(const Json& patch);
  // Sends an "action" message.
  void sendAction(const std::string& name, const Json& args = Json::object());

  // Stops listening to the session, closes the peer connection, closes the
  // session (without reason) and ends `events`.
  QCoro::Task<> close();

 signals:
  // A new stream, none, or another track added to the current stream.
  void streamChanged();
  void stateChanged();
  void statsChanged();
  void connectionStateChanged();
  // Every session message the peer does not handle itself, until close.
  void events(const feedwire::OmviaMessage& message);

 private:
  void _onMessage(const OmviaMessage& message);
  QCoro::Task<> _answer(std::string sdp);
  // Renegotiation on the live connection, for an offer of the same remote
  // connection; false when a new connection is needed.
  bool _isSameRemoteConnection(const std::string& sdp) const;
  void _closePeer();
  void _pollStats();
  void _onIceCandidate(const omvia_webrtc::IceCandidate& candidate);
  void _onTrack(const omvia_webrtc::TrackEvent& event);
  void _setStream(std::shared_ptr<omvia_webrtc::MediaStream> stream);
  void _setState(std::optional<StateMessage> state);
  void _setStats(LinkStats stats);

  std::shared_ptr<SenderSession> session_;
  omvia_webrtc::PeerConnectionFactory& factory_;
  Timings timings_;
  QMetaObject::Connection subscription_;
  std::shared_ptr<omvia_webrtc::PeerConnection> pc_;
  std::vector<omvia_webrtc::IceCandidate> pendingCandidates_;
  std::unique_ptr<QTimer> statsTimer_;
  std::shared_ptr<omvia_webrtc::MediaStream> stream_;
  std::optional<StateMessage> state_;
  LinkStats stats_;
  std::optional<omvia_webrtc::PeerConnectionState> connectionState_;
  bool eventsClosed_ = false;
  StatsReader statsReader_;
};

}  // namespace feedwire
