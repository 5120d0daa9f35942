/*
 * Measures the throughput of sending a frame into the shared area and of reading it back as a
 * bitmap, with a plain memcpy of the same picture size as a baseline. The sender and receiver
 * benchmarks build their own exchange from BenchSettings() and remove its lock file at the end.
 * Each benchmark runs at 1280x720 and 1920x1080.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_header.h"
#include "receiver_view.h"
#include "sender_camera.h"

namespace omvia {
namespace {

ExchangeSettings BenchSettings() {
  ExchangeSettings settings;
  // The process id in the names keeps two bench runs at the same time from sharing one area.
  const std::string prefix = "Omvia Bench " + std::to_string(::getpid());
  settings.mutexName = prefix + "/NamedMutex";
  settings.memoryName = prefix + "/SharedMemory";
  return settings;
}

// The lock file the POSIX named mutex leaves in /dev/shm.
void RemoveMutexFile(const ExchangeSettings& settings) {
  std::string path = "/dev/shm/";
  // Slashes and spaces turn into underscores, so for process 42 the file is
  // /dev/shm/Omvia_Bench_42_NamedMutex.lock.
  for (char c : settings.mutexName) path += (c == '/' || c == ' ') ? '_' : c;
  ::unlink((path + ".lock").c_str());
}

void Sizes(benchmark::internal::Benchmark* bench) { bench->Args({1280, 720})->Args({1920, 1080}); }

void SetBytes(benchmark::State& state, size_t bytes) {
  // The library divides this total by the measured time to print bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_SenderSendFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const ExchangeSettings settings = BenchSettings();
  auto sender = SenderCamera::Create(width, height, 0, settings);
  if (!sender) return state.SkipWithError("no shared area");
  std::vector<uint8_t> picture(PictureBytes(width, height), 90);
  for (auto _ : state) sender->SendFrame(picture.data());
  SetBytes(state, picture.size());
  RemoveMutexFile(settings);
}

void BM_ReceiverReadBitmap(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const ExchangeSettings settings = BenchSettings();
  auto sender = SenderCamera::Create(width, height, 0, settings);
  // The receiver opens the area by the same names, so the sender has to be created first.
  auto receiver = ReceiverView::Open(settings);
  if (!sender || !receiver) return state.SkipWithError("no shared area");
  std::vector<uint8_t> picture(PictureBytes(width, height), 90);
  // One frame is sent before the timed loop, so the loop measures reading alone.
  sender->SendFrame(picture.data());
  std::vector<uint8_t> bitmap(BitmapStride(width) * height);
  for (auto _ : state) benchmark::DoNotOptimize(receiver->ReadBitmap(bitmap.data(), bitmap.size()));
  // Counts bitmap bytes, whereas the sender benchmark counts picture bytes, so compare the two
  // rates with that in mind.
  SetBytes(state, bitmap.size());
  RemoveMutexFile(settings);
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = PictureBytes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<uint8_t> source(bytes, 90), target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    // Makes the compiler treat the target as read, so it cannot drop the copy as unused.
    benchmark::ClobberMemory();
  }
  SetBytes(state, bytes);
}

BENCHMARK(BM_SenderSendFrame)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiverReadBitmap)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace omvia

BENCHMARK_MAIN();
