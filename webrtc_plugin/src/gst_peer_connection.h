// PeerConnection on a GStreamer pipeline around one webrtcbin: receive-only
// transceivers built from the offer, one decoding branch per remote track.
#pragma once

#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio_track.h"
#include "capture_time_stamps.h"
#include "factory_shared.h"
#include "key_frame_gate.h"
#include "sound_playout.h"
#include "video_jitter_latency.h"
#include "video_track.h"
#include "webrtc_plugin/peer_connection.h"

namespace omvia_webrtc {

// GStreamer reports through the static handlers, which get the connection as an untyped pointer,
// while the application's callbacks and streams belong to the main thread. State crosses between
// the two sides in three ways: the atomics `closed_` and `state_`, the track lists under
// `tracksMutex_`, and events that are handed the connection as their argument. Code added to a
// handler must therefore not touch the fields marked as main thread only.
class GstPeerConnection final : public PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
 public:
  // The constructor is private, so outside code gets an instance only from here, held by a
  // shared_ptr; without such an owner shared_from_this() would throw.
  static std::shared_ptr<GstPeerConnection> create(std::shared_ptr<FactoryShared> shared);
  ~GstPeerConnection() override;

  // Stored without a lock, so set it on the main thread; a later call replaces the earlier
  // callback.
  void setOnIceCandidate(std::function<void(const IceCandidate&)> callback) override { onIce_ = std::move(callback); }
  void setOnConnectionState(std::function<void(PeerConnectionState)> callback) override {
    onState_ = std::move(callback);
  }
  void setOnTrack(std::function<void(const TrackEvent&)> callback) override { onTrack_ = std::move(callback); }

  void setRemoteDescription(const SessionDescription& description, Done done) override;
  void addIceCandidate(const IceCandidate& candidate, Done done) override;
  std::optional<SessionDescription> remoteDescription() const override;
  void createAnswer(const Constraints& constraints, DescriptionDone done) override;
  void setLocalDescription(const SessionDescription& description, Done done) override;
  void getStats(StatsDone done) override;
  // An atomic read, so it needs no lock, but the value may be out of date as soon as it returns.
  PeerConnectionState connectionState() const override { return state_; }
  void close() override;

 private:
  // Copying an entry shares the track and the gate, so a copy made under `tracksMutex_` stays
  // usable after the lock is released.
  struct RemoteVideo {
    std::shared_ptr<VideoTrack> track;
    // -1 lies outside the RTP range of 0 to 127, so it cannot be taken for a real payload type.
    int payloadType = -1;
    std::shared_ptr<KeyFrameGate> recovery;
  };

  explicit GstPeerConnection(std::shared_ptr<FactoryShared> shared);
  void start();
  void addLocalAddresses();
  void postEvent(std::function<void(GstPeerConnection&)> event);
  void complete(Done done, std::string error);
  void onPadAdded(GstPad* pad);
  bool buildVideoBranch(GstPad* pad, const std::string& encoding, const std::string& trackId, int payloadType,
                        const std::string& mimeType);
  bool buildAudioBranch(GstPad* pad, const std::string& encoding, const std::string& trackId);
  void discard(GstPad* pad);
  void trackArrived(std::shared_ptr<MediaStreamTrack> track, std::string streamId, std::optional<std::string> mid);
  std::optional<std::string> midOfMLine(unsigned mline) const;

  // GObject calls plain C functions, hence static members with `self` as the last argument. The
  // parameters must match the signal's own signature, because connecting a handler casts that type
  // away.
  static void onIceCandidateSignal(GstElement*, guint mline, gchar* candidate, gpointer self);
  static void onConnectionStateNotify(GObject*, GParamSpec*, gpointer self);
  static void onGatheringStateNotify(GObject*, GParamSpec*, gpointer self);
  static void onPadAddedSignal(GstElement*, GstPad* pad, gpointer self);
  // A synchronous bus handler runs on whichever thread posts the message, so main-thread fields
  // are out of bounds here.
  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer self);

  // User data of one packet probe. Both pointers are raw and keep nothing alive, so the connection
  // and the track must outlast the probe.
  struct RtpProbe {
    GstPeerConnection* peer;
    std::string kind;
    VideoTrack* video;  // null for audio
  };
  static GstPadProbeReturn onRtpPacket(GstPad*, GstPadProbeInfo* info, gpointer probe);
  void watchPackets(GstPad* pad, const std::string& kind, VideoTrack* video);

  std::shared_ptr<FactoryShared> shared_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::atomic<bool> closed_{false};
  std::atomic<PeerConnectionState> state_{PeerConnectionState::New};

  // Main thread only.
  unsigned transceivers_ = 0;
  std::function<void(const IceCandidate&)> onIce_;
  std::function<void(PeerConnectionState)> onState_;
  std::function<void(const TrackEvent&)> onTrack_;
  std::map<std::string, std::shared_ptr<MediaStream>> streams_;
  // Only the pointer is const: holders of a copy keep seeing the same object while its contents
  // change.
  const std::shared_ptr<VideoPayloadTypes> videoPayloadTypes_ = std::make_shared<VideoPayloadTypes>();
  const std::shared_ptr<CaptureTimeFormat> captureTimeFormat_ = std::make_shared<CaptureTimeFormat>();

  // Filled on streaming threads, read for statistics.
  mutable std::mutex tracksMutex_;
  std::vector<RemoteVideo> videos_;
  std::vector<std::shared_ptr<AudioTrack>> audios_;
  std::map<uint32_t, std::string> ssrcKinds_;  // "audio" or "video" by the SSRC of the packets
  // Where the sender's sound plays, for the timing of its pictures.
  const std::shared_ptr<SoundPlayout> soundPlayout_ = std::make_shared<SoundPlayout>();
};

}  // namespace omvia_webrtc
