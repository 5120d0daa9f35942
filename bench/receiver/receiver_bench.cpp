// The receiver's cost per phone: 1, 2 and 4 browser phones (tools/phone_sim
// in headless Chromium, separate processes) stream noisy 720p30 H.264 at a
// few Mbit/s over 127.0.0.1 into this process, which answers, decodes and
// hands their pictures to the native plug-in as the receiver does (every
// phone attached, the first one active). First a child process records what
// one phone sends; beside each round another child decodes that recording
// bare, in real time, with the receiver's decoder settings, so both see the
// same stream and the same load. The rounds are repeated and the ratios
// printed with their spread. Prints this process's CPU (from /proc, the
// browsers not counted), the cost of each added phone against the bare
// decode and by thread, the time from each offer to its first picture and
// what the phones' encoders were asked for (key frames, retransmissions). A
// measurement, not a test.
//
//   receiver_bench [--no-rtx] [--repeat N]   (--no-rtx: the phones offer no
//   retransmissions; N repetitions of the three rounds, 3 by default)
#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bare_decode.h"
#include "bench_receiver.h"
#include "plugin/omvia_native_plugin.h"
#include "process_cpu.h"
#include "receiver_peer.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_server.h"
#include "signaling_test_client.h"
#include "stream_tap.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using Clock = std::chrono::steady_clock;
using feedwire::testing::spin;
using feedwire::testing::waitUntil;

constexpr int kBitrateKbps = 4000;
constexpr int kMeasureMs = 10000;
// The recorded stream outlasts the measured window a little.
constexpr int kRecordMs = kMeasureMs + 2000;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One phone's pictures as its texture is marked: every decoded frame.
struct PhoneFrames {
  std::atomic<int> frames{0};
  std::atomic<int64_t> firstFrameNs{0};
  Clock::time_point offerAt{};

  void onFrame() {
    if (frames++ == 0) firstFrameNs = Clock::now().time_since_epoch().count();
  }
  double offerToFirstFrameMs() const {
    return millis(Clock::time_point(Clock::duration(firstFrameNs.load())) - offerAt);
  }
};

// What the phones' video encoders report, summed over the phones.
struct SenderFigures {
  int pli = 0, nack = 0, retransmitted = 0, keyFrames = 0, frames = 0;
};

struct RoundResult {
  double cpuPercent = 0;
  double fps = 0;   // per phone
  double kbps = 0;  // per phone, as received
  double pipelineFps = 0;
  std::vector<double> firstFrameMs;
  SenderFigures senders;
  std::map<std::string, double> threadCpuPercent;  // by thread name, digits left out
};

class Receiver : omvia_bench::BenchReceiver {
 public:
  explicit Receiver(bool rtx) : rtx_(rtx), native_(engine_.messenger(), omvia_native::kChannelName) {
    OmviaNativePluginCApiRegisterWithRegistrar(engine_.registrarFor("omvia_native_plugin").ref());
    engine_.textures().setFrameListener([this](int64_t id) {
      std::lock_guard lock(framesMutex_);
      auto it = framesByTexture_.find(id);
      if (it != framesByTexture_.end()) it->second->onFrame();
    });
  }
  ~Receiver() override { stop(); }

  // Streams from `phones` phones; `measuring` is called as the measured
  // window opens, `measured` as it closes.
  std::optional<RoundResult> run(int phones, int measureMs, const std::function<void()>& measuring = {},
                                 const std::function<void()>& measured = {}) {
    RoundResult result;
    std::vector<std::unique_ptr<feedwire::testing::PhoneSim>> sims;
    for (int i = 0; i < phones; ++i) {
      const QString id = QStringLiteral("bench-phone-%1").arg(i);
      QStringList arguments{"--url", url(), "--device-id", id, "--name", id,
                            "--codec", "h264", "--width", "1280", "--height", "720", "--fps", "30", "--noise",
                            "--max-bitrate", QString::number(kBitrateKbps), "--timeout", "300"};
      if (!rtx_) arguments << "--no-rtx";
      sims.push_back(std::make_unique<feedwire::testing::PhoneSim>(arguments));
      if (!sims.back()->started()) {
        std::fprintf(stderr, "the phone simulator does not start: %s\n", sims.back()->failure().toUtf8().constData());
        return std::nullopt;
      }
    }
    const bool streaming = waitUntil(
        [&] {
          if (int(links_.size()) < phones) return false;
          return std::all_of(links_.begin(), links_.end(),
                             [](const auto& link) { return link->attached && link->renderer->videoWidth() == 1280; });
        },
        60000);
    if (!streaming) {
      std::fprintf(stderr, "not every phone streams 1280x720\n");
      return std::nullopt;
    }
    spin(3000);  // past the start: the encoders reach their bit rate
    const SenderFigures sendersBefore = senderFigures(sims);
    std::vector<int> framesBefore;
    for (auto& link : links_) framesBefore.push_back(link->frames->frames);
    std::fprintf(stderr, "measuring %d phone(s) for %d ms\n", phones, measureMs);
    if (measuring) measuring();
    const double cpuBefore = omvia_bench::processCpuSeconds();
    const auto threadsBefore = omvia_bench::threadCpuSeconds();
    const auto wallBefore = Clock::now();
    spin(measureMs);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    result.cpuPercent = 100.0 * (omvia_bench::processCpuSeconds() - cpuBefore) / wall;
    for (const auto& [name, seconds] : omvia_bench::threadCpuSeconds()) {
      const auto before = threadsBefore.find(name);
      result.threadCpuPercent[name] = 100.0 * (seconds - (before != threadsBefore.end() ? before->second : 0)) / wall;
    }
    const engine::MethodReply stats = native_.invoke("stats");
    if (const engine::Value* outFps = stats.value.find("outFps"); outFps != nullptr && outFps->is<double>()) {
      result.pipelineFps = outFps->as<double>();
    }
    const SenderFigures sendersAfter = senderFigures(sims);
    result.senders = {sendersAfter.pli - sendersBefore.pli, sendersAfter.nack - sendersBefore.nack,
                      sendersAfter.retransmitted - sendersBefore.retransmitted,
                      sendersAfter.keyFrames - sendersBefore.keyFrames, sendersAfter.frames - sendersBefore.frames};
    for (size_t i = 0; i < links_.size(); ++i) {
      result.fps += (links_[i]->frames->frames - framesBefore[i]) / wall / double(links_.size());
      result.kbps += links_[i]->peer->stats().bitrateKbps.value_or(0) / double(links_.size());
      result.firstFrameMs.push_back(links_[i]->frames->offerToFirstFrameMs());
    }
    if (measured) measured();
    closeAll();
    sims.clear();
    return result;
  }

 private:
  struct Link {
    std::unique_ptr<feedwire::ReceiverPeer> peer;
    std::shared_ptr<omvia_webrtc::VideoRenderer> renderer;
    std::shared_ptr<PhoneFrames> frames = std::make_shared<PhoneFrames>();
    bool attached = false;
  };

  static SenderFigures senderFigures(std::vector<std::unique_ptr<feedwire::testing::PhoneSim>>& sims) {
    SenderFigures sum;
    for (auto& sim : sims) {
      sim->command(feedwire::Json{{"cmd", "senderStats"}});
      auto reply = sim->next("result", [](const feedwire::Json& e) { return e.value("cmd", "") == "senderStats"; });
      if (!reply || !(*reply)["value"].is_object()) continue;
      const feedwire::Json& sent = (*reply)["value"];
      sum.pli += sent.value("pliCount", 0);
      sum.nack += sent.value("nackCount", 0);
      sum.retransmitted += sent.value("retransmittedPacketsSent", 0);
      sum.keyFrames += sent.value("keyFramesEncoded", 0);
      sum.frames += sent.value("framesEncoded", 0);
    }
    return sum;
  }

  void accept(std::shared_ptr<feedwire::SenderSession> session) override {
    auto link = std::make_unique<Link>();
    Link* raw = link.get();
    raw->renderer = factory_.createVideoRenderer();
    {
      std::lock_guard lock(framesMutex_);
      framesByTexture_[raw->renderer->textureId()] = raw->frames;
    }
    QObject::connect(session.get(), &feedwire::SenderSession::messages, [raw](const feedwire::OmviaMessage& m) {
      if (m.is<feedwire::OfferMessage>() && raw->frames->offerAt == Clock::time_point{}) {
        raw->frames->offerAt = Clock::now();
      }
    });
    raw->peer = std::make_unique<feedwire::ReceiverPeer>(session, factory_);
    // As a phone slot does: the stream into the renderer, the renderer's
    // texture attached to the native pipeline (the first one becomes active).
    QObject::connect(raw->peer.get(), &feedwire::ReceiverPeer::streamChanged, [this, raw] {
      if (!raw->peer->stream()) return;
      raw->renderer->setSrcObject(raw->peer->stream());
      if (!raw->attached) {
        const engine::MethodReply reply =
            native_.invoke("attachSource", engine::ValueMap{{"textureId", raw->renderer->textureId()}});
        raw->attached = reply.ok() && reply.value.is<bool>() && reply.value.as<bool>();
      }
    });
    links_.push_back(std::move(link));
  }

  void closeAll() {
    for (auto& link : links_) {
      native_.invoke("detachSource", engine::ValueMap{{"textureId", link->renderer->textureId()}});
      {
        std::lock_guard lock(framesMutex_);
        framesByTexture_.erase(link->renderer->textureId());
      }
      link->renderer->dispose();
      QCoro::waitFor(link->peer->close());
    }
    links_.clear();
  }

  const bool rtx_;
  engine::MethodChannel native_;
  std::vector<std::unique_ptr<Link>> links_;
  std::mutex framesMutex_;
  std::map<int64_t, std::shared_ptr<PhoneFrames>> framesByTexture_;
};

// One repetition: the three rounds and, beside each, the bare decode.
struct Repetition {
  std::vector<std::pair<int, RoundResult>> rounds;
  std::vector<omvia_bench::BareDecode> bare;  // one per round
};

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  file >> one;
  return one;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printSpread(const char* label, const std::vector<double>& values) {
  std::printf("%-28s median %.2f  (min %.2f, max %.2f, %zu runs)\n", label, median(values),
              *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
              values.size());
}

// The internal modes: the child that records a phone and the child that decodes.
std::optional<int> childMode(int argc, char** argv, bool rtx) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--bare-decode") == 0) {
      std::printf("%s\n", omvia_bench::toLine(omvia_bench::decodeRecording(argv[i + 1])).c_str());
      return 0;
    }
    if (std::strcmp(argv[i], "--record") == 0) {
      omvia_bench::StreamTap tap(argv[i + 1]);
      Receiver receiver(rtx);
      std::string error;
      auto round = receiver.run(1, kRecordMs, [&] { tap.arm(); }, [&] { error = tap.finish(); });
      if (!round) return 1;
      if (error.empty() && tap.frames() < kRecordMs / 1000) error = "the phone sent almost no pictures";
      if (!error.empty()) std::fprintf(stderr, "recording a phone: %s\n", error.c_str());
      return error.empty() ? 0 : 1;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Google Benchmark options from scripts/bench.sh are ignored
  bool rtx = true;
  int repeats = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-rtx") == 0) rtx = false;
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeats = std::clamp(std::atoi(argv[i + 1]), 1, 20);
  }
  if (auto code = childMode(argc, argv, rtx)) return *code;

  QTemporaryDir directory;
  const QString recording = directory.filePath(QStringLiteral("phone.mkv"));
  const QString self = QCoreApplication::applicationFilePath();
  {
    // What one phone sends, as the receiver's decoder gets it, in a process of its own.
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments{QStringLiteral("--record"), recording};
    if (!rtx) arguments << QStringLiteral("--no-rtx");
    recorder.start(self, arguments);
    if (!recorder.waitForFinished(180000) || recorder.exitStatus() != QProcess::NormalExit || recorder.exitCode() != 0) {
      std::fprintf(stderr, "could not record a phone's stream\n");
      return 1;
    }
  }

  Receiver receiver(rtx);
  std::printf("phones %s retransmissions; the bare decode decodes a recording of one phone's stream, in a process\n"
              "of its own beside each round; CPU %% of one core, this process only; load = 1-minute load average\n",
              rtx ? "offering" : "without");
  std::printf("%-24s %7s %7s %7s %9s %7s  %-22s %s\n", "", "CPU %", "bare %", "fps", "kbit/s", "load",
              "PLI/NACK/rtx/key", "offer->1st frame ms");
  std::vector<double> first, added12, added24, added14, bareCpu;
  std::map<std::string, std::vector<double>> addedByThread;  // each phone added, 1 to 4
  for (int repeat = 0; repeat < repeats; ++repeat) {
    Repetition rep;
    for (int phones : {1, 2, 4}) {
      omvia_bench::BareDecodeChild child;
      omvia_bench::BareDecode bare;
      std::string load;
      auto round = receiver.run(
          phones, kMeasureMs, [&] { child.start(self, recording); },
          [&] {
            load = loadAverage();
            waitUntil([&] { return child.finished(); }, 60000);
            bare = child.wait();
          });
      if (!round) return 1;
      if (!bare.error.empty()) {
        std::fprintf(stderr, "bare decode: %s\n", bare.error.c_str());
        return 1;
      }
      std::string firsts;
      for (double ms : round->firstFrameMs) firsts += (firsts.empty() ? "" : " ") + std::to_string(int(ms));
      const SenderFigures& s = round->senders;
      const std::string asked = std::to_string(s.pli) + "/" + std::to_string(s.nack) + "/" +
                                std::to_string(s.retransmitted) + "/" + std::to_string(s.keyFrames);
      std::printf("run %d, %d phone(s)%7s %7.1f %7.1f %7.1f %9.0f %7s  %-22s %s\n", repeat + 1, phones, "",
                  round->cpuPercent, bare.cpuPercent, round->fps, round->kbps, load.c_str(), asked.c_str(),
                  firsts.c_str());
      std::fflush(stdout);
      rep.rounds.emplace_back(phones, *round);
      rep.bare.push_back(bare);
    }
    // Each ratio against the bare decode measured beside the rounds it compares.
    auto cpu = [&](size_t i) { return rep.rounds[i].second.cpuPercent; };
    auto bareAt = [&](size_t i) { return rep.bare[i].cpuPercent; };
    first.push_back(cpu(0) / bareAt(0));
    added12.push_back((cpu(1) - cpu(0)) / ((bareAt(0) + bareAt(1)) / 2));
    added24.push_back((cpu(2) - cpu(1)) / 2 / ((bareAt(1) + bareAt(2)) / 2));
    added14.push_back((cpu(2) - cpu(0)) / 3 / ((bareAt(0) + bareAt(1) + bareAt(2)) / 3));
    for (size_t i = 0; i < rep.bare.size(); ++i) bareCpu.push_back(bareAt(i));
    const auto& one = rep.rounds[0].second.threadCpuPercent;
    for (const auto& [name, percent] : rep.rounds[2].second.threadCpuPercent) {
      const auto before = one.find(name);
      addedByThread[name].push_back((percent - (before != one.end() ? before->second : 0)) / 3);
    }
  }
  omvia_bench::BareDecode alone = omvia_bench::decodeRecording(recording.toStdString());
  std::printf("\nbare decode beside the rounds: median %.1f %% (min %.1f, max %.1f); alone, no phones: %.1f %% at %.1f fps\n",
              median(bareCpu), *std::min_element(bareCpu.begin(), bareCpu.end()),
              *std::max_element(bareCpu.begin(), bareCpu.end()), alone.cpuPercent, alone.fps);
  std::printf("ratios to the bare decode (the goal for an added phone is 1.2 or less)\n");
  printSpread("first phone", first);
  printSpread("each phone added, 1 to 2", added12);
  printSpread("each phone added, 2 to 4", added24);
  printSpread("each phone added, 1 to 4", added14);
  // GStreamer names its threads after the element that runs them: per phone a
  // receive thread (nicesrc), one after webrtcbin's receive queue (decryption,
  // RTP session, into the jitter buffers), one per jitter buffer (video:
  // depayloading and decoding; sound: decoding and playing), the jitter
  // buffers' timers and the RTP session's report thread.
  std::printf("\nwhere each added phone's CPU goes, 1 to 4 phones (%% of one core by thread, median)\n");
  std::vector<std::pair<double, std::string>> byCost;
  for (const auto& [name, values] : addedByThread) byCost.emplace_back(median(values), name);
  std::sort(byCost.rbegin(), byCost.rend());
  for (const auto& [percent, name] : byCost) {
    if (std::abs(percent) >= 0.05) std::printf("  %-26s %6.2f\n", name.c_str(), percent);
  }
  return 0;
}
