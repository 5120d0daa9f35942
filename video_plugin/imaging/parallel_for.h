// The row-parallel loop every per-pixel operation runs on. A process-wide
// WorkerPool (hardware threads minus one when there are at least 3, otherwise
// 1, at most 8 workers) is created on first use and lives until the process
// exits. ParallelFor(n, itemBytes, f) calls f(begin, end) over [0, n) in
// chunks. The number of threads follows the amount of work: one per
// kBytesPerThread of n * itemBytes (the bytes of frame each item covers, 4 a
// pixel, masks and other one-byte planes included), so a small image runs on
// fewer threads than a large one, and a tiny one (under 2 * kBytesPerThread,
// or n < 2) runs once as f(0, n) on the caller's thread, as does a
// ParallelFor called from inside a chunk. One parallel call runs at a time;
// callers from other threads wait for their turn.
#pragma once

#include <cstddef>
#include <type_traits>

#include "imaging/worker_pool.h"

namespace omvia {

// A thread for each whole multiple of this many bytes of work. Waking a
// worker and handing it a chunk costs about as much as copying a few tens of
// kilobytes, so a share smaller than this is not worth a thread.
inline constexpr size_t kBytesPerThread = 128 * 1024;

// Type-erased form of ParallelFor; `context` is handed back to `fn` untouched.
void ParallelForCall(int n, size_t itemBytes, ChunkFunction fn, void* context);

template <class F>
void ParallelFor(int n, size_t itemBytes, F&& f) {
  using Fn = std::remove_reference_t<F>;
  ParallelForCall(
      n, itemBytes, [](void* context, int begin, int end) { (*static_cast<Fn*>(context))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// Number of threads ParallelFor(n, itemBytes, ...) runs on now (the caller
// included), given the thread limit and the pool's size.
int ParallelThreads(int n, size_t itemBytes);

// Number of pool workers (not counting the calling thread).
int ParallelWorkers();

// Caps how many threads (the caller included) take part in ParallelFor while it
// exists; 1 runs every loop on the caller alone. Process-wide; used by
// benchmarks to compare single-threaded and pooled runs.
class ScopedThreadLimit {
 public:
  explicit ScopedThreadLimit(int threads);
  ~ScopedThreadLimit();
  ScopedThreadLimit(const ScopedThreadLimit&) = delete;
  ScopedThreadLimit& operator=(const ScopedThreadLimit&) = delete;

 private:
  int previous_;
};

}  // namespace omvia
