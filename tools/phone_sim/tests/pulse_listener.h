// A receiver of the phone simulator's sync pulses, built on GStreamer's
// webrtcbin alone: it answers the phone's offer, decodes what it sends, and
// places the first white picture and the first loud sound sample of every
// pulse on the phone's own clock, through each packet's RTP time stamp and
// the RTP/NTP pairs of the phone's sender reports. That is the moment the
// phone declares it captured them, whatever the network or a receiver's
// buffering does later.
#pragma once

#include <gst/gst.h>

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace feedwire {
class SenderSession;
class OmviaMessage;
}  // namespace feedwire

namespace phone_sim {

struct DeclaredPulses {
  // Seconds on the phone's clock, in order.
  std::vector<double> flashes;  // first white picture of each pulse
  std::vector<double> beeps;    // first loud sample of each beep
  // How far apart each stream's sender reports place the same instant (s).
  double videoReportSpread = 0;
  double audioReportSpread = 0;
  size_t videoReports = 0, audioReports = 0;
};

class PulseListener {
 public:
  // Answers the session's offer; receives until destroyed. A picture counts
  // as white when its mean luma is above `whiteLuma` (0..255).
  explicit PulseListener(std::shared_ptr<feedwire::SenderSession> session, int whiteLuma = 128);
  ~PulseListener();
  PulseListener(const PulseListener&) = delete;
  PulseListener& operator=(const PulseListener&) = delete;

  // The pulses so far whose stream has a sender report.
  DeclaredPulses pulses() const;
  // The first failure of the pipeline, empty while there is none.
  std::string error() const;

 private:
  struct Stream;

  void onMessage(const feedwire::OmviaMessage& message);
  void sendLater(feedwire::OmviaMessage message);
  void onPadAdded(GstPad* pad);
  void onRtcp(GstBuffer* buffer);
  void onRtp(Stream& stream, GstBuffer* buffer);
  void onDecoded(Stream& stream, GstPad* pad, GstBuffer* buffer);
  void fail(std::string message);

  static void onOfferSet(GstPromise* promise, gpointer self);
  static void onAnswerCreated(GstPromise* promise, gpointer self);

  std::weak_ptr<feedwire::SenderSession> session_;
  QObject context_;  // owns the connection to the session's messages
  int whiteLuma_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint64_t>>> reports_;  // SSRC -> (RTP, NTP)
  std::string error_;
};

}  // namespace phone_sim
