// The row-parallel loop every per-pixel operation runs on. A process-wide pool
// (hardware threads minus one when there are at least 3, otherwise 1, at most
// 8 workers) is created on first use and lives until the process exits.
// ParallelFor(n, f) calls f(begin, end) over [0, n) in chunks; small counts
// (n < 64) and single-chunk calls run once as f(0, n) on the caller's thread,
// and so does a ParallelFor called from inside a chunk. One parallel call runs
// at a time; callers from other threads wait for their turn.
#pragma once

#include <type_traits>

namespace omvia {

using ChunkFunction = void (*)(void* context, int begin, int end);

// Type-erased form of ParallelFor; `context` is handed back to `fn` untouched.
void ParallelForCall(int n, ChunkFunction fn, void* context);

template <class F>
void ParallelFor(int n, F&& f) {
  using Fn = std::remove_reference_t<F>;
  ParallelForCall(
      n, [](void* context, int begin, int end) { (*static_cast<Fn*>(context))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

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
