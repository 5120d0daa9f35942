// The receiver's cost per phone: 1, 2 and 4 browser phones (tools/phone_sim
// in headless Chromium, separate processes) stream noisy 720p30 H.264 at a
// few Mbit/s over 127.0.0.1 into this process, which answers, decodes and
// delivers their pictures as the receiver does; beside them, in the same run,
// a bare GStreamer decode of the same kind of stream. Prints this process's
// CPU (from /proc, the browsers not counted), the cost of each added phone
// against the bare decode, and the time from each offer to its first picture.
// A measurement, not a test: the machine should be otherwise idle.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bare_decode.h"
#include "engine/plugin_registrar.h"
#include "process_cpu.h"
#include "receiver_peer.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_server.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/frame_sink.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using Clock = std::chrono::steady_clock;
using feedwire::testing::spin;
using feedwire::testing::waitUntil;

constexpr int kBitrateKbps = 4000;
constexpr int kMeasureMs = 10000;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One phone's pictures as the frame sink sees them.
struct PhoneFrames {
  std::atomic<int> frames{0};
  std::atomic<int> width{0};
  std::atomic<int64_t> firstFrameNs{0};
  Clock::time_point offerAt{};

  static void onFrame(void* context, int64_t, const uint8_t*, int32_t w, int32_t, int32_t, int32_t) {
    auto* self = static_cast<PhoneFrames*>(context);
    if (self->frames++ == 0) self->firstFrameNs = Clock::now().time_since_epoch().count();
    self->width = w;
  }
  double offerToFirstFrameMs() const {
    return millis(Clock::time_point(Clock::duration(firstFrameNs.load())) - offerAt);
  }
};

struct RoundResult {
  double cpuPercent = 0;
  double fps = 0;  // per phone
  double kbps = 0;  // per phone, as received
  std::vector<double> firstFrameMs;
};

class Receiver {
 public:
  Receiver()
      : engine_([](std::function<void()> task) {
          QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
        }),
        factory_([this](std::function<void()> task) { engine_.post(std::move(task)); }, engine_.textures(),
                 {"127.0.0.1"}),
        server_([](const feedwire::HelloMessage&) { return true; }, QStringLiteral("bench"), QStringLiteral("Bench"),
                options()) {
    port_ = QCoro::waitFor(server_.start());
    QObject::connect(&server_, &feedwire::SignalingServer::onSession,
                     [this](std::shared_ptr<feedwire::SenderSession> session) { accept(std::move(session)); });
  }

  ~Receiver() { QCoro::waitFor(server_.stop()); }

  std::optional<RoundResult> run(int phones) {
    RoundResult result;
    std::vector<std::unique_ptr<feedwire::testing::PhoneSim>> sims;
    for (int i = 0; i < phones; ++i) {
      const QString id = QStringLiteral("bench-phone-%1").arg(i);
      sims.push_back(std::make_unique<feedwire::testing::PhoneSim>(
          QStringList{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port_), "--device-id", id, "--name", id,
                      "--codec", "h264", "--width", "1280", "--height", "720", "--fps", "30", "--noise",
                      "--max-bitrate", QString::number(kBitrateKbps), "--timeout", "300"}));
      if (!sims.back()->started()) {
        std::fprintf(stderr, "the phone simulator does not start: %s\n", sims.back()->failure().toUtf8().constData());
        return std::nullopt;
      }
    }
    const bool streaming = waitUntil(
        [&] {
          if (int(links_.size()) < phones) return false;
          return std::all_of(links_.begin(), links_.end(), [](const auto& link) { return link->frames.width == 1280; });
        },
        60000);
    if (!streaming) {
      std::fprintf(stderr, "not every phone streams 1280x720\n");
      return std::nullopt;
    }
    spin(3000);  // past the start: the encoders reach their bit rate
    std::vector<int> framesBefore;
    for (auto& link : links_) framesBefore.push_back(link->frames.frames);
    const double cpuBefore = omvia_bench::processCpuSeconds();
    const auto wallBefore = Clock::now();
    spin(kMeasureMs);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    result.cpuPercent = 100.0 * (omvia_bench::processCpuSeconds() - cpuBefore) / wall;
    for (size_t i = 0; i < links_.size(); ++i) {
      result.fps += (links_[i]->frames.frames - framesBefore[i]) / wall / double(links_.size());
      result.kbps += links_[i]->peer->stats().bitrateKbps.value_or(0) / double(links_.size());
      result.firstFrameMs.push_back(links_[i]->frames.offerToFirstFrameMs());
    }
    closeAll();
    sims.clear();
    return result;
  }

 private:
  struct Link {
    std::unique_ptr<feedwire::ReceiverPeer> peer;
    std::shared_ptr<omvia_webrtc::VideoRenderer> renderer;
    PhoneFrames frames;
  };

  static feedwire::SignalingServerOptions options() {
    feedwire::SignalingServerOptions options;
    options.allowedOrigins = {feedwire::testing::PhoneSim::kOrigin};
    return options;
  }

  void accept(std::shared_ptr<feedwire::SenderSession> session) {
    auto link = std::make_unique<Link>();
    Link* raw = link.get();
    raw->renderer = factory_.createVideoRenderer();
    OmviaSetFrameSink(raw->renderer->textureId(), &PhoneFrames::onFrame, &raw->frames);
    QObject::connect(session.get(), &feedwire::SenderSession::messages, [raw](const feedwire::OmviaMessage& m) {
      if (m.is<feedwire::OfferMessage>() && raw->frames.offerAt == Clock::time_point{}) raw->frames.offerAt = Clock::now();
    });
    raw->peer = std::make_unique<feedwire::ReceiverPeer>(session, factory_);
    QObject::connect(raw->peer.get(), &feedwire::ReceiverPeer::streamChanged, [raw] {
      if (raw->peer->stream()) raw->renderer->setSrcObject(raw->peer->stream());
    });
    links_.push_back(std::move(link));
  }

  void closeAll() {
    for (auto& link : links_) {
      OmviaSetFrameSink(link->renderer->textureId(), nullptr, nullptr);
      link->renderer->dispose();
      QCoro::waitFor(link->peer->close());
    }
    links_.clear();
  }

  engine::Engine engine_;
  omvia_webrtc::PeerConnectionFactory factory_;
  feedwire::SignalingServer server_;
  quint16 port_ = 0;
  std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Google Benchmark options from scripts/bench.sh are ignored
  Receiver receiver;
  QTemporaryDir directory;
  std::printf("%-28s %8s %8s %10s %18s\n", "", "CPU %", "fps", "kbit/s", "offer->1st frame ms");
  std::vector<std::pair<int, RoundResult>> rounds;
  for (int phones : {1, 2, 4}) {
    auto round = receiver.run(phones);
    if (!round) return 1;
    std::string firsts;
    for (double ms : round->firstFrameMs) firsts += (firsts.empty() ? "" : " ") + std::to_string(int(ms));
    std::printf("receiver, %d phone(s)%7s %8.1f %8.1f %10.0f   %s\n", phones, "", round->cpuPercent, round->fps,
                round->kbps, firsts.c_str());
    rounds.emplace_back(phones, *round);
  }
  const int kbps = int(std::max(500.0, rounds.front().second.kbps));
  const omvia_bench::BareDecode bare = omvia_bench::measureBareDecode(directory.path().toStdString(), kbps, 15);
  if (!bare.error.empty()) {
    std::fprintf(stderr, "bare decode: %s\n", bare.error.c_str());
    return 1;
  }
  std::printf("bare decode at %d kbit/s       %8.1f %8.1f\n", kbps, bare.cpuPercent, bare.fps);
  std::printf("\nratios to the bare decode (the goal for an added phone is 1.2 or less)\n");
  std::printf("first phone: %.2f\n", rounds[0].second.cpuPercent / bare.cpuPercent);
  for (size_t i = 1; i < rounds.size(); ++i) {
    const double perAdded = (rounds[i].second.cpuPercent - rounds[i - 1].second.cpuPercent) /
                            double(rounds[i].first - rounds[i - 1].first);
    std::printf("each phone added from %d to %d: %.2f\n", rounds[i - 1].first, rounds[i].first, perAdded / bare.cpuPercent);
  }
  return 0;
}
