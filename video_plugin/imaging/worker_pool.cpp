#include "imaging/worker_pool.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>

namespace omvia {
namespace {

// A chunk claim packs the job's generation (high 32 bits) with the next chunk
// index (low 32 bits), so a worker that wakes late for a finished job can
// never claim a chunk of the job that follows it.
constexpr uint64_t kIndexMask = 0xFFFFFFFFu;
// How long the caller waits awake for chunks still running on workers.
constexpr std::chrono::microseconds kCallerSpin{200};
// Chunks per thread taking part: enough for a late or preempted thread's
// share to be picked up by the others, few enough to keep claims cheap.
constexpr int kChunksPerThread = 4;

thread_local bool insideChunk = false;

struct ChunkScope {
  ChunkScope() { insideChunk = true; }
  ~ChunkScope() { insideChunk = false; }
};

// Polls `busy` for up to `time`, pausing between polls.
template <class Busy>
void SpinWhile(std::chrono::microseconds time, Busy busy) {
  const auto until = std::chrono::steady_clock::now() + time;
  for (int i = 1; busy(); ++i) {
    _mm_pause();
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return;
  }
}

}  // namespace

struct WorkerPool::Job {
  ChunkFunction fn = nullptr;
  void* context = nullptr;
  int n = 0;
  int chunks = 0;
  int chunkSize = 0;
  uint32_t generation = 0;
  std::chrono::microseconds linger{0};  // how long workers wait awake afterwards
};

// One worker's mailbox, on a cache line of its own. The caller writes `job`
// and rings `bell` with the job's generation; the worker sets `done` to that
// generation once it no longer reads `job`. Only a worker with done == bell
// is handed a job, so a mailbox is never rewritten while its worker reads it,
// and a worker still busy (or preempted) with an earlier job is passed over.
struct alignas(64) WorkerPool::Mailbox {
  std::atomic<uint32_t> bell{0};
  std::atomic<uint32_t> done{0};
  Job job;
};

WorkerPool::WorkerPool(int workers, std::chrono::microseconds linger)
    : count_(std::max(0, workers)), linger_(linger) {
  boxes_ = std::make_unique<Mailbox[]>(static_cast<size_t>(count_));
  threads_ = std::make_unique<std::thread[]>(static_cast<size_t>(count_));
  for (int i = 0; i < count_; ++i) threads_[i] = std::thread([this, i] { WorkerLoop(boxes_[i]); });
}

WorkerPool::~WorkerPool() {
  stopping_.store(true);
  for (int i = 0; i < count_; ++i) {
    boxes_[i].bell.fetch_add(1, std::memory_order_release);
    boxes_[i].bell.notify_one();
  }
  for (int i = 0; i < count_; ++i) threads_[i].join();
}

bool WorkerPool::InsideChunk() { return insideChunk; }

void WorkerPool::Run(int n, int threads, ChunkFunction fn, void* context, bool last) {
  if (n <= 0) return;
  threads = std::clamp(threads, 1, std::min(n, count_ + 1));
  if (threads == 1 || insideChunk) {
    fn(context, 0, n);
    return;
  }
  std::lock_guard<std::mutex> submission(submitLock_);
  Job job;
  job.fn = fn;
  job.context = context;
  job.n = n;
  job.chunkSize = (n + threads * kChunksPerThread - 1) / (threads * kChunksPerThread);
  job.chunks = (n + job.chunkSize - 1) / job.chunkSize;
  job.linger = last ? std::chrono::microseconds(0) : linger_;
  job.generation = ++generation_;
  if (job.generation == 0) job.generation = ++generation_;  // 0 is every mailbox's start
  remaining_.store(job.chunks, std::memory_order_relaxed);
  next_.store(uint64_t{job.generation} << 32, std::memory_order_release);
  // The lowest idle workers first: they ran the last job and are the most
  // likely to be awake still.
  int helpers = threads - 1;
  for (int i = 0; i < count_ && helpers > 0; ++i) {
    Mailbox& box = boxes_[i];
    if (box.done.load(std::memory_order_acquire) != box.bell.load(std::memory_order_relaxed)) continue;
    box.job = job;
    box.bell.store(job.generation, std::memory_order_release);
    box.bell.notify_one();
    --helpers;
  }
  RunChunks(job);
  SpinWhile(kCallerSpin, [&] { return remaining_.load(std::memory_order_acquire) != 0; });
  for (int left; (left = remaining_.load(std::memory_order_acquire)) != 0;)
    remaining_.wait(left, std::memory_order_acquire);
}

void WorkerPool::RunChunks(const Job& job) {
  for (;;) {
    uint64_t claim = next_.load(std::memory_order_acquire);
    do {
      if ((claim >> 32) != job.generation || (claim & kIndexMask) >= static_cast<uint64_t>(job.chunks)) return;
    } while (!next_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel));
    const int begin = static_cast<int>(claim & kIndexMask) * job.chunkSize;
    {
      ChunkScope scope;
      job.fn(job.context, begin, std::min(job.n, begin + job.chunkSize));
    }
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_one();
  }
}

void WorkerPool::WorkerLoop(Mailbox& box) {
  uint32_t seen = 0;
  std::chrono::microseconds linger{0};
  for (;;) {
    SpinWhile(linger, [&] { return box.bell.load(std::memory_order_relaxed) == seen; });
    uint32_t rung;
    while ((rung = box.bell.load(std::memory_order_acquire)) == seen) box.bell.wait(seen, std::memory_order_acquire);
    if (stopping_.load()) return;
    linger = box.job.linger;
    RunChunks(box.job);
    seen = rung;
    box.done.store(rung, std::memory_order_release);
  }
}

}  // namespace omvia
