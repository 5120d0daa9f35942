// The receiver's handle on one connected phone. It owns the phone's
// ReceiverPeer (which owns the signaling session) and a video renderer showing
// the phone's remote stream, and manages the phone's frame tap: the hook
// through which the native video plug-in takes the renderer's decoded frames
// into its pipeline. It keeps the phone's capabilities, mutes the phone's
// sound on this computer and forwards camera controls and actions.
//
// Observable: emits changed() whenever anything a screen may show changes.
#pragma once

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "native/omvia_native.h"
#include "receiver_peer.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace omvia::app {

class PhoneSlot : public QObject {
  Q_OBJECT

 public:
  // `factory` makes the renderer and `native` reaches the video plug-in; both
  // outlive the slot.
  PhoneSlot(std::unique_ptr<feedwire::ReceiverPeer> peer, omvia_webrtc::PeerConnectionFactory& factory,
            OmviaNative& native, QObject* parent = nullptr);
  ~PhoneSlot() override;

  feedwire::ReceiverPeer& peer() const { return *peer_; }
  const std::shared_ptr<feedwire::SenderSession>& session() const { return peer_->session(); }
  const feedwire::HelloMessage& hello() const { return hello_; }
  QString name() const { return QString::fromStdString(hello_.name); }
  QString deviceId() const { return QString::fromStdString(hello_.deviceId); }
  // The session's slot number, 0 to 3; the controller keeps its list sorted by it.
  int slot() const { return slot_; }

  bool rendererReady() const { return renderer_ != nullptr; }
  // The renderer's texture id once initialised and until closed.
  std::optional<int64_t> textureId() const;
  // Size of the phone's picture as last drawn (0 before the first frame).
  int videoWidth() const { return renderer_ ? renderer_->videoWidth() : 0; }
  int videoHeight() const { return renderer_ ? renderer_->videoHeight() : 0; }
  bool tapAttached() const { return tapAttached_; }
  std::optional<int64_t> tapTextureId() const { return tapTextureId_; }
  bool audioMuted() const { return audioMuted_; }

  // The last reported capabilities; the hello's until a state carries some.
  const feedwire::DeviceCaps& caps();
  const std::optional<feedwire::StateMessage>& state() const { return peer_->state(); }
  // The last state's settings, or the defaults before any state.
  feedwire::CameraSettings settings() const;
  const feedwire::LinkStats& stats() const { return peer_->stats(); }

  // Creates the renderer, shows the current stream and tries the frame tap.
  QCoro::Task<> init();
  // Makes sure the native frame tap is attached for the renderer's current
  // texture id. False before the renderer or the stream exists, and when the
  // native side does not take the source. Native errors propagate.
  QCoro::Task<bool> ensureFrameTap();
  // Silences (or plays again) the phone's sound here; nothing goes to the phone.
  void setAudioMuted(bool muted);
  // Sends a camera-settings patch; the state predicts it at once. Throws
  // feedwire::DecodeError when the patch does not fit the settings.
  void control(const feedwire::Json& patch);
  void action(const std::string& name, const feedwire::Json& args = feedwire::Json::object());

  // Detaches the tap, disposes of the renderer, closes the peer and the
  // session. Closing again does nothing more and never fails.
  QCoro::Task<> close();

 signals:
  void changed();

 private:
  QCoro::Task<> _onStream();
  void _applyAudioMute();

  std::unique_ptr<feedwire::ReceiverPeer> peer_;
  omvia_webrtc::PeerConnectionFactory& factory_;
  OmviaNative& native_;
  feedwire::HelloMessage hello_;
  int slot_;
  std::shared_ptr<omvia_webrtc::VideoRenderer> renderer_;
  bool tapAttached_ = false;
  std::optional<int64_t> tapTextureId_;
  bool audioMuted_ = false;
  bool tapBusy_ = false;
  bool closed_ = false;
  std::optional<feedwire::DeviceCaps> caps_;
  QMetaObject::Connection streamSubscription_;
};

}  // namespace omvia::app
