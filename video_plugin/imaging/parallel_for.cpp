#include "imaging/parallel_for.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace omvia {
namespace {

// A chunk claim packs the job's generation (high 32 bits) with the next chunk
// index (low 32 bits), so a worker that wakes late for a finished job can
// never claim a chunk of the job that follows it.
constexpr uint64_t kIndexMask = 0xFFFFFFFFu;
constexpr uint64_t kExhausted = uint64_t{1} << 30;
constexpr std::chrono::microseconds kSpinTime{200};

std::atomic<int> threadLimit{1 << 20};

// Set while this thread runs a chunk: a ParallelFor inside a chunk runs inline
// instead of waiting for the pool it is already part of.
thread_local bool insideChunk = false;

struct ChunkScope {
  ChunkScope() { insideChunk = true; }
  ~ChunkScope() { insideChunk = false; }
};

class Pool {
 public:
  static Pool& Instance() {
    // Never destroyed: the workers live until the process exits.
    static Pool* pool = new Pool();
    return *pool;
  }

  int workers() const { return static_cast<int>(threads_.size()); }

  void Run(int n, ChunkFunction fn, void* context, int limit) {
    // Chunks always follow the whole pool (2 x workers + 2) so that a thread
    // limit only caps how many threads share them, keeping the load balanced.
    const int workers = std::min(this->workers(), limit - 1);
    const int chunks = std::min(2 * this->workers() + 2, n);
    if (workers < 1 || chunks <= 1 || n < 64) {
      fn(context, 0, n);
      return;
    }
    std::lock_guard<std::mutex> submission(submitLock_);
    uint32_t generation;
    {
      std::lock_guard<std::mutex> lock(lock_);
      generation = ++generation_;
      if (generation == 0) generation = ++generation_;  // 0 marks a job being written
      // Spinning workers read the job without the lock, seqlock style: the
      // generation is withdrawn while the fields change and published after.
      published_.store(0, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_release);
      fn_.store(fn, std::memory_order_relaxed);
      context_.store(context, std::memory_order_relaxed);
      n_.store(n, std::memory_order_relaxed);
      chunks_.store(chunks, std::memory_order_relaxed);
      chunkSize_.store((n + chunks - 1) / chunks, std::memory_order_relaxed);
      remaining_.store(chunks, std::memory_order_relaxed);
      seats_.store(uint64_t{generation} << 32 | static_cast<uint32_t>(workers), std::memory_order_relaxed);
      next_.store(uint64_t{generation} << 32, std::memory_order_release);
      published_.store(generation, std::memory_order_release);
    }
    wake_.notify_all();
    RunChunks(generation, fn, context, n, chunks, (n + chunks - 1) / chunks);
    // Chunks still running on workers are usually short: wait briefly awake.
    SpinWhile([&] { return remaining_.load(std::memory_order_acquire) != 0; });
    std::unique_lock<std::mutex> lock(lock_);
    done_.wait(lock, [&] { return remaining_.load(std::memory_order_acquire) == 0; });
    next_.store((uint64_t{generation} << 32) | kExhausted, std::memory_order_release);
  }

 private:
  Pool() {
    const unsigned hardware = std::thread::hardware_concurrency();
    const int count = std::min(8, hardware >= 3 ? static_cast<int>(hardware) - 1 : 1);
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, i] { WorkerLoop(i); });
      threads_.back().detach();
    }
  }

  // Claims chunks of job `generation` until none is left; returns when done.
  void RunChunks(uint32_t generation, ChunkFunction fn, void* context, int n, int chunks,
                 int chunkSize) {
    uint64_t claim = next_.load(std::memory_order_acquire);
    for (;;) {
      if ((claim >> 32) != generation || (claim & kIndexMask) >= static_cast<uint64_t>(chunks)) {
        return;
      }
      if (!next_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) continue;
      const int k = static_cast<int>(claim & kIndexMask);
      const int begin = k * chunkSize;
      const int end = std::min(n, begin + chunkSize);
      if (begin < end) {
        ChunkScope scope;
        fn(context, begin, end);
      }
      if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(lock_);
        done_.notify_one();
      }
      claim = next_.load(std::memory_order_acquire);
    }
  }

  // Polls `busy` for up to kSpinTime, pausing between polls.
  template <class Busy>
  static void SpinWhile(Busy busy) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (int i = 1; busy(); ++i) {
      _mm_pause();
      if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return;
    }
  }

  // Takes one of the seats of job `generation`; false when they are gone or
  // the job is no longer the current one.
  bool TakeSeat(uint32_t generation) {
    uint64_t seats = seats_.load(std::memory_order_acquire);
    while ((seats >> 32) == generation && (seats & kIndexMask) != 0) {
      if (seats_.compare_exchange_weak(seats, seats - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }

  // Worker `index` takes part while index < thread limit - 1; the others
  // sleep instead of spinning, leaving the processor to the threads at work.
  static bool Seated(int index) { return index < threadLimit.load(std::memory_order_relaxed) - 1; }

  void WorkerLoop(int index) {
    uint32_t seen = 0;
    for (;;) {
      ChunkFunction fn;
      void* context;
      int n, chunks, chunkSize;
      uint32_t generation;
      // A job often follows the last one closely (the passes of one
      // operation, the operations of one frame): stay awake a moment and
      // read it without the lock.
      const bool seated = Seated(index);
      if (seated) {
        SpinWhile([&] {
          const uint32_t p = published_.load(std::memory_order_acquire);
          return p == seen || p == 0;
        });
      }
      generation = published_.load(std::memory_order_acquire);
      bool read = false;
      if (seated && generation != seen && generation != 0) {
        fn = fn_.load(std::memory_order_relaxed);
        context = context_.load(std::memory_order_relaxed);
        n = n_.load(std::memory_order_relaxed);
        chunks = chunks_.load(std::memory_order_relaxed);
        chunkSize = chunkSize_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        read = published_.load(std::memory_order_relaxed) == generation;
      }
      if (!read) {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [&] { return generation_ != seen && Seated(index); });
        generation = generation_;
        fn = fn_.load(std::memory_order_relaxed);
        context = context_.load(std::memory_order_relaxed);
        n = n_.load(std::memory_order_relaxed);
        chunks = chunks_.load(std::memory_order_relaxed);
        chunkSize = chunkSize_.load(std::memory_order_relaxed);
      }
      seen = generation;
      // Under a thread limit the first workers to arrive take the seats.
      if (!TakeSeat(generation)) continue;
      RunChunks(generation, fn, context, n, chunks, chunkSize);
    }
  }

  std::vector<std::thread> threads_;
  std::mutex submitLock_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // Job: written under lock_, read under it or through published_.
  std::atomic<ChunkFunction> fn_{nullptr};
  std::atomic<void*> context_{nullptr};
  std::atomic<int> n_{0}, chunks_{0}, chunkSize_{0};
  std::atomic<uint64_t> seats_{0};         // generation << 32 | seats left
  std::atomic<int> remaining_{0};          // chunks of the job not finished yet
  std::atomic<uint32_t> published_{0};     // generation_ once the job is complete, 0 while written
  uint32_t generation_ = 0;                // guarded by lock_
  std::atomic<uint64_t> next_{0};
};


}  // namespace

void ParallelForCall(int n, ChunkFunction fn, void* context) {
  if (n <= 0) return;
  const int limit = threadLimit.load(std::memory_order_relaxed);
  if (n < 64 || limit <= 1 || insideChunk) {
    fn(context, 0, n);
    return;
  }
  Pool::Instance().Run(n, fn, context, limit);
}

int ParallelWorkers() { return Pool::Instance().workers(); }

ScopedThreadLimit::ScopedThreadLimit(int threads)
    : previous_(threadLimit.exchange(std::max(1, threads))) {}

ScopedThreadLimit::~ScopedThreadLimit() { threadLimit.store(previous_); }

}  // namespace omvia
