/*
 * Splits a row loop between the shared worker pool and the calling thread, or runs it as one chunk
 * when there is little work. The byte count and the process-wide limit set the thread count before
 * the pool is handed the function and its context. ScopedThreadLimit puts back the limit it
 * replaced, so nested scopes must end in reverse order.
 */
#include "imaging/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "imaging/worker_pool.h"

namespace omvia {
namespace {

std::atomic<int> threadLimit{1 << 20};

WorkerPool& RowPool() {
  // Never destroyed: the workers live until the process exits.
  static WorkerPool* pool = [] {
    // hardware_concurrency may return 0 when the count is unknown, which gives 1 worker.
    const unsigned hardware = std::thread::hardware_concurrency();
    return new WorkerPool(std::min(8, hardware >= 3 ? static_cast<int>(hardware) - 1 : 1));
  }();
  return *pool;
}

int Threads(int n, size_t itemBytes, int limit) {
  const uint64_t bytes = static_cast<uint64_t>(n) * itemBytes;
  // 1080 rows of 7680 bytes give 63 shares; with 8 workers line-up ends at 9 threads, caller
  // included.
  const uint64_t wanted = std::min<uint64_t>({bytes / kBytesPerThread, static_cast<uint64_t>(std::max(1, limit)),
                                              static_cast<uint64_t>(n)});
  if (wanted <= 1) return 1;
  return static_cast<int>(std::min<uint64_t>(wanted, static_cast<uint64_t>(RowPool().workers()) + 1));
}

}  // namespace

void ParallelForCall(int n, size_t itemBytes, ChunkFunction fn, void* context) {
  if (n <= 0) return;
  const int threads = WorkerPool::InsideChunk() ? 1 : Threads(n, itemBytes, threadLimit.load(std::memory_order_relaxed));
  if (threads <= 1) {
    fn(context, 0, n);
    return;
  }
  RowPool().Run(n, threads, fn, context);
}

int ParallelThreads(int n, size_t itemBytes) {
  return n <= 0 ? 0 : Threads(n, itemBytes, threadLimit.load(std::memory_order_relaxed));
}

int ParallelWorkers() { return RowPool().workers(); }

ScopedThreadLimit::ScopedThreadLimit(int threads)
    : previous_(threadLimit.exchange(std::max(1, threads))) {}

ScopedThreadLimit::~ScopedThreadLimit() { threadLimit.store(previous_); }

}  // namespace omvia
