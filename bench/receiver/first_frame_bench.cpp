// How a phone's connection starts, step by step: one browser phone at a time
// (tools/phone_sim in headless Chromium, 720p30 H.264 of noise, as
// receiver_bench sends) connects over 127.0.0.1, this process answers and
// decodes as the receiver does, and every step from the offer's arrival to
// the first picture at a sink is timed, on both sides: the receiver's steps
// from its GStreamer elements, the browser's from its own clock (the same
// wall clock on one machine). Prints each step's median, lowest and highest
// time after the offer arrived, over the rounds after the first (the first
// connection after start-up is printed on its own), and the machine's load.
// A measurement, not a test.
//
//   first_frame_bench [ROUNDS] [--no-rtx]   (default 8 rounds; --no-rtx: the
//   phones offer no retransmissions, so their bandwidth probes come as
//   padding on the video stream itself)
#include <QCoreApplication>
#include <QFile>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_receiver.h"
#include "connect_timeline.h"
#include "receiver_peer.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_server.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using feedwire::testing::spin;
using feedwire::testing::waitUntil;

constexpr char kOfferStep[] = "offer received";
constexpr char kSinkStep[] = "first picture at the sink";

// Each step's time after the offer arrived, in milliseconds; the phone's
// steps are prefixed with "phone: ".
using Round = std::map<std::string, double>;

QByteArray loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  return file.readAll().split(' ').mid(0, 3).join(' ');
}

class Bench : omvia_bench::BenchReceiver {
 public:
  explicit Bench(bool rtx) : rtx_(rtx) {
    omvia_bench::watchConnectionSteps();
    engine_.textures().setFrameListener([](int64_t) { omvia_bench::markConnectionStep(kSinkStep); });
  }
  ~Bench() override { stop(); }

  std::optional<Round> run() {
    omvia_bench::resetConnectionSteps();
    QStringList arguments{"--url", url(), "--codec", "h264", "--width",
                          "1280", "--height", "720", "--fps", "30", "--noise", "--max-bitrate", "4000", "--timeout",
                          "120"};
    if (!rtx_) arguments << "--no-rtx";
    feedwire::testing::PhoneSim sim(arguments);
    if (!sim.started()) {
      std::fprintf(stderr, "the phone simulator does not start: %s\n", sim.failure().toUtf8().constData());
      return std::nullopt;
    }
    if (!waitUntil([] { return omvia_bench::connectionSteps().count(kSinkStep) > 0; }, 60000)) {
      std::fprintf(stderr, "no picture from the phone\n");
      return std::nullopt;
    }
    spin(300);  // the phone's last steps (its first packets' statistics)
    sim.command(feedwire::Json{{"cmd", "senderStats"}});
    const auto sent = sim.next("result", [](const feedwire::Json& e) { return e.value("cmd", "") == "senderStats"; });
    std::string videoType = "?";
    if (sent && (*sent)["value"].is_object()) {
      const feedwire::Json& value = (*sent)["value"];
      keyFrameRequests_.push_back(value.value("pliCount", 0) + value.value("firCount", 0));
      if (value["payloadType"].is_number()) videoType = ", pt " + std::to_string(value["payloadType"].get<int>());
    }
    firstKeyFrameBytes_.push_back(omvia_bench::firstKeyFrameBytes());
    Round round;
    const auto steps = omvia_bench::connectionSteps();
    const auto offer = steps.find(kOfferStep);
    if (offer == steps.end()) return std::nullopt;
    for (const auto& [step, at] : steps) {
      // The video's RTP steps by name; the sound's and retransmissions' keep their payload type.
      const bool video = step.size() > videoType.size() && step.ends_with(videoType);
      round[video ? step.substr(0, step.size() - videoType.size()) + " (video)" : step] = at - offer->second;
    }
    sim.command(feedwire::Json{{"cmd", "timeline"}});
    if (auto reply = sim.next("result", [](const feedwire::Json& e) { return e.value("cmd", "") == "timeline"; });
        reply && (*reply)["value"].is_object()) {
      for (const auto& [step, at] : (*reply)["value"].items()) {
        if (at.is_number()) round["phone: " + step] = at.get<double>() - offer->second;
      }
    }
    for (const auto& event : sim.events()) {
      if (event.value("event", "") == "error") std::fprintf(stderr, "phone: %s\n", event.dump().c_str());
    }
    closeAll();
    return round;
  }

  const std::vector<int>& keyFrameRequests() const { return keyFrameRequests_; }
  const std::vector<size_t>& firstKeyFrameBytes() const { return firstKeyFrameBytes_; }

 private:
  struct Link {
    std::unique_ptr<feedwire::ReceiverPeer> peer;
    std::shared_ptr<omvia_webrtc::VideoRenderer> renderer;
  };

  void accept(std::shared_ptr<feedwire::SenderSession> session) override {
    auto link = std::make_unique<Link>();
    Link* raw = link.get();
    raw->renderer = factory_.createVideoRenderer();
    QObject::connect(session.get(), &feedwire::SenderSession::messages, [](const feedwire::OmviaMessage& m) {
      if (m.is<feedwire::OfferMessage>()) omvia_bench::markConnectionStep(kOfferStep);
    });
    raw->peer = std::make_unique<feedwire::ReceiverPeer>(session, factory_);
    QObject::connect(raw->peer.get(), &feedwire::ReceiverPeer::streamChanged, [raw] {
      if (raw->peer->stream()) raw->renderer->setSrcObject(raw->peer->stream());
    });
    links_.push_back(std::move(link));
  }

  void closeAll() {
    for (auto& link : links_) {
      link->renderer->dispose();
      QCoro::waitFor(link->peer->close());
    }
    links_.clear();
  }

  const bool rtx_;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<int> keyFrameRequests_;
  std::vector<size_t> firstKeyFrameBytes_;
};

void printRound(const Round& round) {
  std::vector<std::pair<double, std::string>> ordered;
  for (const auto& [step, at] : round) ordered.emplace_back(at, step);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [at, step] : ordered) std::printf("  %8.1f  %s\n", at, step.c_str());
}

void printSummary(const std::vector<Round>& rounds) {
  std::map<std::string, std::vector<double>> byStep;
  for (const Round& round : rounds) {
    for (const auto& [step, at] : round) byStep[step].push_back(at);
  }
  std::vector<std::pair<double, std::string>> ordered;
  for (auto& [step, times] : byStep) {
    std::sort(times.begin(), times.end());
    ordered.emplace_back(times[times.size() / 2], step);
  }
  std::sort(ordered.begin(), ordered.end());
  std::printf("  %8s %8s %8s %3s  %s\n", "median", "lowest", "highest", "n", "step (ms after the offer arrived)");
  for (const auto& [median, step] : ordered) {
    const auto& times = byStep[step];
    std::printf("  %8.1f %8.1f %8.1f %3zu  %s\n", median, times.front(), times.back(), times.size(), step.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 8;
  bool rtx = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-rtx") == 0) rtx = false;
    if (argv[i][0] != '-') rounds = std::max(2, std::atoi(argv[i]));  // other benchmarks' options are ignored
  }
  Bench bench(rtx);
  std::printf("phones %s retransmissions\n", rtx ? "offering" : "without");
  std::printf("load average at the start: %s\n", loadAverage().constData());
  std::vector<Round> results;
  for (int i = 0; i < rounds; ++i) {
    auto round = bench.run();
    if (!round) return 1;
    results.push_back(*round);
  }
  std::printf("first connection after start-up:\n");
  printRound(results.front());
  std::printf("\nconnections 2 to %d:\n", rounds);
  printSummary({results.begin() + 1, results.end()});
  std::string requests;
  for (int n : bench.keyFrameRequests()) requests += " " + std::to_string(n);
  std::printf("\nkey frame requests the phone got up to 0.3 s after its first picture, per connection:%s\n", requests.c_str());
  std::string sizes;
  for (size_t bytes : bench.firstKeyFrameBytes()) sizes += " " + std::to_string(bytes / 1024);
  std::printf("first key frame, kB, per connection:%s\n", sizes.c_str());
  std::printf("load average at the end: %s\n", loadAverage().constData());
  return 0;
}
