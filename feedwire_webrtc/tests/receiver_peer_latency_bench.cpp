// Measures a phone's link end to end with the browser phone simulator over
// 127.0.0.1: time from the offer to the first decoded frame, the receiver's
// CPU for one 720p30 H.264 phone (answering, decoding and conversion to
// BGRA), and the latency from the simulator's canvas to the frame sink (the
// frame counter drawn on the canvas against the time it was drawn).
// Prints the figures; a measurement, not a test.
#include <sys/resource.h>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/plugin_registrar.h"
#include "receiver_peer.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_server.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/frame_sink.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using Clock = std::chrono::steady_clock;
using feedwire::Json;
using feedwire::testing::waitUntil;

// User and system time of this process over all its threads, so decoder threads count too. The
// launcher and its browser run as separate processes and stay out of the figure.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall-clock time rather than Clock, because the value is compared with a time reported by the
// phone's process.
int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reads the 24-bit counter the simulator draws as 16-pixel squares on the top edge.
struct Receiver {
  // Guards arrivals, which the sink callback appends to while main clears and copies it. The
  // counters below are atomic and are read without the lock.
  std::mutex mutex;
  std::vector<std::pair<int, int64_t>> arrivals;  // counter, wall-clock ms
  std::atomic<int> frames{0};
  std::atomic<int64_t> firstFrameNs{0};
  std::atomic<int> width{0}, height{0};

  static void onFrame(void* context, int64_t, const uint8_t* pixels, int32_t w, int32_t h, int32_t stride, int32_t) {
    auto* self = static_cast<Receiver*>(context);
    int64_t now = wallMillis();
    if (self->frames++ == 0) self->firstFrameNs = Clock::now().time_since_epoch().count();
    self->width = w;
    self->height = h;
    // The counter takes 24 squares of 16 pixels, 384 in all. A smaller picture still counts as a
    // frame and sets the size but leaves no arrival, since reading it would run past the row.
    if (w < 24 * 16 || h < 16) return;
    int counter = 0;
    for (int bit = 0; bit < 24; ++bit) {
      // Samples the middle of each square, where blurred edges matter least: row 8, columns 8, 24
      // and so on up to 376, at four bytes a pixel.
      const uint8_t* p = pixels + size_t(8) * size_t(stride) + size_t(bit * 16 + 8) * 4;
      // The leftmost square is the highest bit and a mean brightness above 128 reads as 1. If only
      // the last three squares are light, dark, light, the counter is 5.
      counter = (counter << 1) | ((p[0] + p[1] + p[2]) / 3 > 128 ? 1 : 0);
    }
    std::lock_guard lock(self->mutex);
    self->arrivals.emplace_back(counter, now);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto startUp = Clock::now();
  // Queues the engine's tasks on the main thread's event loop, so they run only while main is
  // waiting in that loop.
  engine::Engine engine([](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  });
  omvia_webrtc::PeerConnectionFactory factory([&](std::function<void()> task) { engine.post(std::move(task)); },
                                              engine.textures(), {"127.0.0.1"});
  feedwire::SignalingServerOptions options;
  options.allowedOrigins = {feedwire::testing::PhoneSim::kOrigin};
  feedwire::SignalingServer server([](const feedwire::HelloMessage&) { return true; }, QStringLiteral("bench"),
                                   QStringLiteral("Bench"), options);
  const quint16 port = QCoro::waitFor(server.start());

  Receiver receiver;
  std::unique_ptr<feedwire::ReceiverPeer> peer;
  std::shared_ptr<omvia_webrtc::VideoRenderer> renderer = factory.createVideoRenderer();
  OmviaSetFrameSink(renderer->textureId(), &Receiver::onFrame, &receiver);
  Clock::time_point offerAt{};
  QObject::connect(&server, &feedwire::SignalingServer::onSession, [&](std::shared_ptr<feedwire::SenderSession> s) {
    QObject::connect(s.get(), &feedwire::SenderSession::messages, [&](const feedwire::OmviaMessage& m) {
      // A default time point means no offer yet; later offers leave the first time in place.
      if (m.is<feedwire::OfferMessage>() && offerAt == Clock::time_point{}) offerAt = Clock::now();
    });
    peer = std::make_unique<feedwire::ReceiverPeer>(s, factory);
    QObject::connect(peer.get(), &feedwire::ReceiverPeer::streamChanged, [&] {
      if (peer->stream()) renderer->setSrcObject(peer->stream());
    });
  });

  feedwire::testing::PhoneSim phone({"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port), "--codec", "h264",
                                     "--width", "1280", "--height", "720", "--fps", "30", "--timeout", "120"});
  if (!phone.started() || !waitUntil([&] { return receiver.frames > 0; }, 30000)) {
    std::fprintf(stderr, "no video: %s\n", phone.failure().toUtf8().constData());
    return 1;
  }
  const auto firstFrame = Clock::time_point(Clock::duration(receiver.firstFrameNs.load()));
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("offer to first decoded frame: %.0f ms (%.0f ms after start-up)\n", ms(firstFrame - offerAt),
              ms(firstFrame - startUp));

  // The picture may start smaller than asked for, so wait for full width, then let the stream
  // settle for two seconds. Arrivals from before that are thrown away and do not enter the latency
  // figures.
  waitUntil([&] { return receiver.width == 1280; }, 15000);
  feedwire::testing::spin(2000);
  {
    std::lock_guard lock(receiver.mutex);
    receiver.arrivals.clear();
  }
  const int framesBefore = receiver.frames;
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = Clock::now();
  feedwire::testing::spin(10000);
  const double cpu = cpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double fps = (receiver.frames - framesBefore) / wall;
  // fps times wall is the frame count again. With 300 frames in 10 s and 2.5 s of CPU this prints
  // 30.0 fps, 25.0% and 8.33 ms per frame.
  std::printf("receiver at %dx%d, %.1f fps: CPU %.1f%% of one core (%.2f ms per frame)\n", receiver.width.load(),
              receiver.height.load(), fps, 100.0 * cpu / wall, 1000.0 * cpu / (fps * wall));

  std::vector<std::pair<int, int64_t>> samples;
  {
    std::lock_guard lock(receiver.mutex);
    // Takes about 40 arrivals spread evenly: 300 give a step of 7 and 43 samples. Below 40 the
    // division yields 0, and the minimum of 1 keeps the loop moving. Copying them out frees the
    // lock before the slow queries to the phone.
    for (size_t i = 0; i < receiver.arrivals.size(); i += std::max<size_t>(1, receiver.arrivals.size() / 40)) {
      samples.push_back(receiver.arrivals[i]);
    }
  }
  std::vector<double> latencies;
  for (auto [counter, arrivedMs] : samples) {
    // Asks the phone when it drew this counter value. A sample with no answer in time, or an
    // answer that is not a number, is left out of the figures.
    phone.command(Json{{"cmd", "frameTime"}, {"counter", counter}});
    auto result = phone.next("result", [](const Json& e) { return e.value("cmd", "") == "frameTime"; }, 5000);
    if (result && (*result)["value"].is_number()) latencies.push_back(double(arrivedMs) - (*result)["value"].get<double>());
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    // Picks by index in the sorted list: of 43 latencies, entry 21 is the median and entry 38 the
    // 90th percentile.
    std::printf("canvas to frame sink: median %.0f ms, 90th percentile %.0f ms (%zu frames)\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.size());
  }
  // Detach the sink first, as it points at the receiver on this stack, and close the peer while
  // its server is still running.
  OmviaSetFrameSink(renderer->textureId(), nullptr, nullptr);
  renderer->dispose();
  QCoro::waitFor(peer->close());
  QCoro::waitFor(server.stop());
  return 0;
}
