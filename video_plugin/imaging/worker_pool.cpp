#include "imaging/worker_pool.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>

namespace omvia {
namespace {

// How long the caller waits awake for chunks still running on workers.
constexpr std::chrono::microseconds kCallerSpin{200};
// Chunks per thread taking part: enough for a late or preempted thread's
// share to be picked up by the others, few enough to keep claims cheap.
constexpr int kChunksPerThread = 4;
// Keeps a job's chunk indexes within a share word's 16 bits.
constexpr int kMaxThreads = 4096;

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

// Share words pack the job's generation (high 32 bits) with the share's first
// unclaimed chunk (bits 16-31) and its end (low 16 bits).
uint64_t ShareWord(uint32_t generation, int front, int back) {
  return (uint64_t{generation} << 32) | (uint64_t(front) << 16) | uint64_t(back);
}

// Claims the first (own share) or last (another's) unclaimed chunk of `share`;
// -1 once it has none left for this job.
int Claim(std::atomic<uint64_t>& share, uint32_t generation, bool own) {
  uint64_t word = share.load(std::memory_order_acquire);
  for (;;) {
    const int front = int((word >> 16) & 0xFFFF), back = int(word & 0xFFFF);
    if ((word >> 32) != generation || front >= back) return -1;
    const uint64_t next = own ? ShareWord(generation, front + 1, back) : ShareWord(generation, front, back - 1);
    if (share.compare_exchange_weak(word, next, std::memory_order_acq_rel)) return own ? front : back - 1;
  }
}

}  // namespace

struct WorkerPool::Job {
  ChunkFunction fn = nullptr;
  void* context = nullptr;
  int n = 0;
  int chunks = 0;
  int chunkSize = 0;
  int threads = 0;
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
  int participant = 0;
};

struct alignas(64) WorkerPool::Share {
  std::atomic<uint64_t> word{0};
};

WorkerPool::WorkerPool(int workers, std::chrono::microseconds linger)
    : count_(std::max(0, workers)), linger_(linger) {
  boxes_ = std::make_unique<Mailbox[]>(static_cast<size_t>(count_));
  shares_ = std::make_unique<Share[]>(static_cast<size_t>(count_) + 1);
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
  threads = std::clamp(threads, 1, std::min({n, count_ + 1, kMaxThreads}));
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
  job.threads = threads;
  job.generation = ++generation_;
  if (job.generation == 0) job.generation = ++generation_;  // 0 is every mailbox's start
  remaining_.store(job.chunks, std::memory_order_relaxed);
  for (int p = 0; p < threads; ++p)
    shares_[p].word.store(ShareWord(job.generation, job.chunks * p / threads, job.chunks * (p + 1) / threads),
                          std::memory_order_release);
  // The lowest idle workers first: they ran the last job and are the most
  // likely to be awake still, and they get the same share of each job.
  int participant = 1;
  for (int i = 0; i < count_ && participant < threads; ++i) {
    Mailbox& box = boxes_[i];
    if (box.done.load(std::memory_order_acquire) != box.bell.load(std::memory_order_relaxed)) continue;
    box.job = job;
    box.participant = participant++;
    box.bell.store(job.generation, std::memory_order_release);
    box.bell.notify_one();
  }
  RunChunks(job, 0);
  SpinWhile(kCallerSpin, [&] { return remaining_.load(std::memory_order_acquire) != 0; });
  for (int left; (left = remaining_.load(std::memory_order_acquire)) != 0;)
    remaining_.wait(left, std::memory_order_acquire);
}

void WorkerPool::RunChunks(const Job& job, int participant) {
  auto run = [&](int chunk) {
    const int begin = chunk * job.chunkSize;
    {
      ChunkScope scope;
      job.fn(job.context, begin, std::min(job.n, begin + job.chunkSize));
    }
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_one();
  };
  for (int chunk; (chunk = Claim(shares_[participant].word, job.generation, true)) >= 0;) run(chunk);
  for (int k = 1; k < job.threads; ++k) {
    auto& share = shares_[(participant + k) % job.threads].word;
    for (int chunk; (chunk = Claim(share, job.generation, false)) >= 0;) run(chunk);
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
    RunChunks(box.job, box.participant);
    seen = rung;
    box.done.store(rung, std::memory_order_release);
  }
}

}  // namespace omvia
