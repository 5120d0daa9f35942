/*
 * Ties one phone's peer connection to a renderer and to the native frame tap. Stream changes reach
 * _onStream, which does nothing until init has made the renderer; init then calls it itself to
 * pick up a stream that came earlier. The tap follows the renderer's texture id, and tapBusy_
 * keeps overlapping attach attempts apart while one is suspended. close undoes this in order: tap,
 * renderer, peer.
 */
#include "phone_slot.h"

#include <QPointer>

#include "background_task.h"
#include "outside_text.h"

namespace omvia::app {

// hello_ and slot_ are read through peer_, which is declared before them and so already holds the
// moved-in peer.
PhoneSlot::PhoneSlot(std::unique_ptr<feedwire::ReceiverPeer> peer, omvia_webrtc::PeerConnectionFactory& factory,
                     OmviaNative& native, QObject* parent)
    : QObject(parent),
      peer_(std::move(peer)),
      factory_(factory),
      native_(native),
      hello_(peer_->session()->hello()),
      slot_(peer_->session()->slot()) {
  streamSubscription_ = connect(peer_.get(), &feedwire::ReceiverPeer::streamChanged, this,
                                [this] { guarded(_onStream(), "frame tap"); });
  connect(peer_.get(), &feedwire::ReceiverPeer::stateChanged, this, [this] {
    // A state without capabilities leaves the last known ones in place.
    if (peer_->state() && peer_->state()->caps) caps_ = peer_->state()->caps;
    emit changed();
  });
  connect(peer_.get(), &feedwire::ReceiverPeer::statsChanged, this, &PhoneSlot::changed);
  connect(peer_.get(), &feedwire::ReceiverPeer::connectionStateChanged, this, &PhoneSlot::changed);
}

PhoneSlot::~PhoneSlot() = default;

std::optional<int64_t> PhoneSlot::textureId() const {
  if (!renderer_ || renderer_->textureId() < 0) return std::nullopt;
  return renderer_->textureId();
}

const feedwire::DeviceCaps& PhoneSlot::caps() {
  if (!caps_) caps_ = hello_.caps;
  return *caps_;
}

feedwire::CameraSettings PhoneSlot::settings() const {
  return peer_->state() ? peer_->state()->settings : feedwire::CameraSettings{};
}

QCoro::Task<> PhoneSlot::init() {
  if (closed_ || renderer_) co_return;
  renderer_ = factory_.createVideoRenderer();
  // The resize callback may outlive the slot, so it holds a guarded pointer that becomes null.
  QPointer<PhoneSlot> self(this);
  // The picture's size is shown on screen.
  renderer_->setOnResize([self](int, int, int) {
    if (self) emit self->changed();
  });
  co_await _onStream();
}

QCoro::Task<> PhoneSlot::_onStream() {
  if (!renderer_) co_return;
  const auto stream = peer_->stream();
  renderer_->setSrcObject(stream);
  if (stream) {
    // A new stream's tracks know nothing of an earlier mute, so it is applied again.
    _applyAudioMute();
    co_await ensureFrameTap();
  }
  emit changed();
}

void PhoneSlot::_applyAudioMute() {
  if (!peer_->stream()) return;
  for (const auto& track : peer_->stream()->getAudioTracks()) track->setEnabled(!audioMuted_);
}

QCoro::Task<bool> PhoneSlot::ensureFrameTap() {
  // A call made while another is suspended reports the present state instead of attaching twice.
  if (!renderer_ || tapBusy_) co_return tapAttached_;
  const std::optional<int64_t> id = textureId();
  if (!id || !peer_->stream()) co_return false;
  if (tapAttached_ && tapTextureId_ == id) co_return true;

  tapBusy_ = true;
  bool ok = false;
  try {
    // The texture id has changed: the old source is released and forgotten first, so a failed
    // attach leaves no stale id behind.
    if (tapAttached_ && tapTextureId_ && tapTextureId_ != id) {
      co_await native_.detachSource(*tapTextureId_);
      tapAttached_ = false;
      tapTextureId_.reset();
    }
    ok = co_await native_.attachSource(*id);
  } catch (...) {
    // Without this reset, one native error would block all later attempts.
    tapBusy_ = false;
    throw;
  }
  tapAttached_ = ok;
  tapTextureId_ = ok ? id : std::nullopt;
  // Still marked busy here, so a listener that calls ensureFrameTap gets true without a second
  // attach.
  if (ok) emit changed();
  tapBusy_ = false;
  co_return ok;
}

void PhoneSlot::setAudioMuted(bool muted) {
  audioMuted_ = muted;
  _applyAudioMute();
  emit changed();
}

void PhoneSlot::control(const feedwire::Json& patch) { peer_->sendControl(patch); }

void PhoneSlot::action(const std::string& name, const feedwire::Json& args) { peer_->sendAction(name, args); }

QCoro::Task<> PhoneSlot::close() {
  if (closed_) co_return;
  closed_ = true;
  // A stream change during the awaits below must not attach the tap again.
  disconnect(streamSubscription_);
  // Prefers the id that was actually attached, since the renderer's current one may differ.
  const std::optional<int64_t> id = tapTextureId_ ? tapTextureId_ : textureId();
  const bool attached = tapAttached_;
  tapAttached_ = false;
  tapTextureId_.reset();
  try {
    if (attached && id) co_await native_.detachSource(*id);
  } catch (const std::exception& e) {
    // The phone still has to go: its peer and session are closed below.
    qWarning().noquote() << "omvia: detaching the frame tap of" << logText(name()) << "failed:" << logText(e.what(), 512);
  }
  if (renderer_) {
    renderer_->setSrcObject(nullptr);
    renderer_->dispose();
  }
  co_await peer_->close();
}

}  // namespace omvia::app
