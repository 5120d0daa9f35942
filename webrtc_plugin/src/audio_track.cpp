/*
 * Controls the end of a remote track's audio chain, a volume element linked to an output sink. A
 * sink change has two steps: the new sink is parked as pending, then an idle probe on the volume's
 * source pad exchanges it between buffers. sinkMutex_ guards both sink pointers across the calling
 * and streaming threads.
 */
#include "audio_track.h"

namespace omvia_webrtc {

AudioTrack::AudioTrack(std::string id, GstElement* volume, GstElement* sink)
    : id_(std::move(id)), volume_(GST_ELEMENT(gst_object_ref(volume))), sink_(GST_ELEMENT(gst_object_ref(sink))) {}

AudioTrack::~AudioTrack() {
  std::lock_guard lock(sinkMutex_);
  if (pendingSink_ != nullptr) gst_object_unref(pendingSink_);
  gst_object_unref(sink_);
  gst_object_unref(volume_);
}

void AudioTrack::setEnabled(bool enabled) {
  enabled_ = enabled;
  g_object_set(volume_, "mute", enabled ? FALSE : TRUE, nullptr);
}

void AudioTrack::replaceSink(GstElement* sink) {
  gst_object_ref_sink(sink);
  {
    // The lock ends before the probe is added, because the callback may run at once on this thread
    // and takes it again. A newer sink displaces one still waiting.
    std::lock_guard lock(sinkMutex_);
    if (pendingSink_ != nullptr) gst_object_unref(pendingSink_);
    pendingSink_ = sink;
  }
  GstPad* src = gst_element_get_static_pad(volume_, "src");
  gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_IDLE, &AudioTrack::swapWhenIdle, this, nullptr);
  gst_object_unref(src);
}

// Runs when no buffer is in flight on the volume's source pad (possibly at
// once on the calling thread): unlinks the old sink and links the new one.
GstPadProbeReturn AudioTrack::swapWhenIdle(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* self = static_cast<AudioTrack*>(data);
  std::lock_guard lock(self->sinkMutex_);
  // After two quick replacements the first probe installs the latest sink and the second finds
  // nothing to do.
  if (self->pendingSink_ == nullptr) return GST_PAD_PROBE_REMOVE;
  GstElement* bin = GST_ELEMENT(gst_element_get_parent(self->volume_));
  if (bin == nullptr) return GST_PAD_PROBE_REMOVE;
  gst_element_unlink(self->volume_, self->sink_);
  // An element must be in the NULL state before its last reference goes.
  gst_element_set_state(self->sink_, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(bin), self->sink_);
  gst_object_unref(self->sink_);
  self->sink_ = self->pendingSink_;
  self->pendingSink_ = nullptr;
  gst_bin_add(GST_BIN(bin), GST_ELEMENT(gst_object_ref(self->sink_)));
  gst_element_link(self->volume_, self->sink_);
  // A newly added element does not take on the bin's state by itself.
  gst_element_sync_state_with_parent(self->sink_);
  gst_object_unref(bin);
  return GST_PAD_PROBE_REMOVE;
}

}  // namespace omvia_webrtc
