// XNNPACK hands every operator's loop to the pthreadpool interface. This file
// implements that interface on WorkerPool, in place of the pthreadpool
// library, whose calls wait until every worker has seen each loop (even one
// that gets no work) and whose workers spin for milliseconds between loops:
// on a busy machine, or next to the row pool, one preempted worker then holds
// up each of a model's hundred-odd layers, and more threads ran slower than
// one. Here a loop is split into consecutive blocks claimed one at a time, the
// caller takes part, and a loop ends when its blocks are done.
//
// XNNPACK's calls reach these definitions rather than the library's because
// the program (or the plug-in, which exports them) is searched before the
// libraries it loads; the segmentation tests check that they do.
#include <pthreadpool.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "imaging/worker_pool.h"
#include "segmentation/xnn_thread_pool.h"

// A model's layers follow each other closely, the next one starting as soon as
// the slowest chunk of the last is done: workers wait awake up to a
// millisecond between them, and sleep once the last layer of an inference
// (run with PTHREADPOOL_FLAG_YIELD_WORKERS) is done.
struct pthreadpool {
  explicit pthreadpool(int threads) : threads(threads), pool(threads - 1, std::chrono::milliseconds(1)) {}
  int threads;
  omvia::WorkerPool pool;
};

namespace omvia {
namespace {

std::atomic<uint64_t> pooledLoops{0};

// Loops with more items than this run in blocks of consecutive items.
constexpr size_t kMaxBlocks = size_t{1} << 20;
// MXCSR flush-to-zero and denormals-are-zero.
constexpr unsigned kNoDenormals = 0x8040;

template <class Range>
struct Loop {
  const Range* range;
  size_t items;
  size_t perBlock;
  bool noDenormals;
};

template <class Range>
void RunBlocks(void* context, int begin, int end) {
  const auto& loop = *static_cast<const Loop<Range>*>(context);
  const unsigned saved = _mm_getcsr();
  if (loop.noDenormals) _mm_setcsr(saved | kNoDenormals);
  (*loop.range)(static_cast<size_t>(begin) * loop.perBlock,
                std::min(loop.items, static_cast<size_t>(end) * loop.perBlock));
  if (loop.noDenormals) _mm_setcsr(saved);
}

// Calls range(first, last) over consecutive runs of [0, items) on `pool`, or
// once on the caller alone when there is no pool.
template <class Range>
void Parallelize(pthreadpool_t pool, size_t items, uint32_t flags, const Range& range) {
  if (items == 0) return;
  const size_t perBlock = (items + kMaxBlocks - 1) / kMaxBlocks;
  Loop<Range> loop{&range, items, perBlock, (flags & PTHREADPOOL_FLAG_DISABLE_DENORMALS) != 0};
  const int blocks = static_cast<int>((items + perBlock - 1) / perBlock);
  if (pool == nullptr || pool->threads <= 1) {
    RunBlocks<Range>(&loop, 0, blocks);
    return;
  }
  pooledLoops.fetch_add(1, std::memory_order_relaxed);
  pool->pool.Run(blocks, pool->threads, &RunBlocks<Range>, &loop, (flags & PTHREADPOOL_FLAG_YIELD_WORKERS) != 0);
}

// Calls item(at) for every point `at` of the grid counts[0] x ... x
// counts[D-1], the last coordinate moving fastest. Only the first point of
// each run is found by division; the others step on from it.
template <size_t D, class Item>
void ParallelizeGrid(pthreadpool_t pool, uint32_t flags, const std::array<size_t, D>& counts, const Item& item) {
  size_t items = 1;
  for (size_t count : counts) items *= count;
  Parallelize(pool, items, flags, [&](size_t first, size_t last) {
    std::array<size_t, D> at;
    for (size_t d = D, rest = first; d-- > 0;) {
      at[d] = rest % counts[d];
      rest /= counts[d];
    }
    for (size_t i = first; i < last; ++i) {
      item(at);
      for (size_t d = D; d-- > 0 && ++at[d] == counts[d];) at[d] = 0;
    }
  });
}

size_t Tiles(size_t range, size_t tile) { return (range + tile - 1) / tile; }

// Loops too small to gain from a second thread run on the caller alone: the
// hand-off, and more so the tensor's cache lines moving between cores, cost
// more than the work. The thresholds are in the units XNNPACK's loops give:
// measured on the selfie models, 2 threads against 1, layer by layer.
// - elementwise passes (1-D loops in tiles) give their range in bytes;
constexpr size_t kLeastBytes = size_t{256} << 10;
// - matrix products (2-D loops in tiles) give output pixels by channels, and
//   squeeze-and-excite layers work on a single pixel;
constexpr size_t kLeastOutputs = 4096;
// - broadcast elementwise layers (5-D loops) run one item per pixel.
constexpr size_t kLeastPixels = 1024;

// The last loop of an inference always goes to the pool, which then lets its
// workers sleep.
pthreadpool_t SplitFrom(pthreadpool_t pool, size_t work, size_t least, uint32_t flags) {
  return work >= least || (flags & PTHREADPOOL_FLAG_YIELD_WORKERS) ? pool : nullptr;
}

}  // namespace

uint64_t PooledXnnLoops() { return pooledLoops.load(std::memory_order_relaxed); }

}  // namespace omvia

using omvia::kLeastBytes;
using omvia::kLeastOutputs;
using omvia::kLeastPixels;
using omvia::ParallelizeGrid;
using omvia::SplitFrom;
using omvia::Tiles;

#define OMVIA_EXPORT extern "C" __attribute__((visibility("default")))

OMVIA_EXPORT pthreadpool_t pthreadpool_create(size_t threads_count) {
  if (threads_count == 0) threads_count = std::max(1u, std::thread::hardware_concurrency());
  try {
    return new pthreadpool(static_cast<int>(std::min<size_t>(threads_count, 64)));
  } catch (const std::exception&) {  // no memory or no threads left: callers check for null
    return nullptr;
  }
}

OMVIA_EXPORT void pthreadpool_destroy(pthreadpool_t threadpool) { delete threadpool; }

OMVIA_EXPORT size_t pthreadpool_get_threads_count(pthreadpool_t threadpool) {
  return threadpool == nullptr ? 1 : static_cast<size_t>(threadpool->threads);
}

OMVIA_EXPORT void pthreadpool_parallelize_1d(pthreadpool_t pool, pthreadpool_task_1d_t fn, void* context,
                                             size_t range, uint32_t flags) {
  ParallelizeGrid<1>(pool, flags, {range}, [&](const auto& at) { fn(context, at[0]); });
}

OMVIA_EXPORT void pthreadpool_parallelize_1d_tile_1d(pthreadpool_t pool, pthreadpool_task_1d_tile_1d_t fn,
                                                     void* context, size_t range, size_t tile, uint32_t flags) {
  ParallelizeGrid<1>(SplitFrom(pool, range, kLeastBytes, flags), flags, {Tiles(range, tile)}, [&](const auto& at) {
    const size_t i = at[0] * tile;
    fn(context, i, std::min(tile, range - i));
  });
}

OMVIA_EXPORT void pthreadpool_parallelize_2d(pthreadpool_t pool, pthreadpool_task_2d_t fn, void* context,
                                             size_t range_i, size_t range_j, uint32_t flags) {
  ParallelizeGrid<2>(pool, flags, {range_i, range_j}, [&](const auto& at) { fn(context, at[0], at[1]); });
}

OMVIA_EXPORT void pthreadpool_parallelize_2d_tile_1d(pthreadpool_t pool, pthreadpool_task_2d_tile_1d_t fn,
                                                     void* context, size_t range_i, size_t range_j, size_t tile_j,
                                                     uint32_t flags) {
  ParallelizeGrid<2>(pool, flags, {range_i, Tiles(range_j, tile_j)}, [&](const auto& at) {
    const size_t j = at[1] * tile_j;
    fn(context, at[0], j, std::min(tile_j, range_j - j));
  });
}

OMVIA_EXPORT void pthreadpool_parallelize_2d_tile_2d(pthreadpool_t pool, pthreadpool_task_2d_tile_2d_t fn,
                                                     void* context, size_t range_i, size_t range_j, size_t tile_i,
                                                     size_t tile_j, uint32_t flags) {
  ParallelizeGrid<2>(SplitFrom(pool, range_i * range_j, kLeastOutputs, flags), flags,
                     {Tiles(range_i, tile_i), Tiles(range_j, tile_j)}, [&](const auto& at) {
    const size_t i = at[0] * tile_i, j = at[1] * tile_j;
    fn(context, i, j, std::min(tile_i, range_i - i), std::min(tile_j, range_j - j));
  });
}

OMVIA_EXPORT void pthreadpool_parallelize_3d(pthreadpool_t pool, pthreadpool_task_3d_t fn, void* context,
                                             size_t range_i, size_t range_j, size_t range_k, uint32_t flags) {
  ParallelizeGrid<3>(pool, flags, {range_i, range_j, range_k},
                     [&](const auto& at) { fn(context, at[0], at[1], at[2]); });
}

OMVIA_EXPORT void pthreadpool_parallelize_3d_tile_2d(pthreadpool_t pool, pthreadpool_task_3d_tile_2d_t fn,
                                                     void* context, size_t range_i, size_t range_j, size_t range_k,
                                                     size_t tile_j, size_t tile_k, uint32_t flags) {
  ParallelizeGrid<3>(pool, flags, {range_i, Tiles(range_j, tile_j), Tiles(range_k, tile_k)}, [&](const auto& at) {
    const size_t j = at[1] * tile_j, k = at[2] * tile_k;
    fn(context, at[0], j, k, std::min(tile_j, range_j - j), std::min(tile_k, range_k - k));
  });
}

OMVIA_EXPORT void pthreadpool_parallelize_4d(pthreadpool_t pool, pthreadpool_task_4d_t fn, void* context,
                                             size_t range_i, size_t range_j, size_t range_k, size_t range_l,
                                             uint32_t flags) {
  ParallelizeGrid<4>(pool, flags, {range_i, range_j, range_k, range_l},
                     [&](const auto& at) { fn(context, at[0], at[1], at[2], at[3]); });
}

OMVIA_EXPORT void pthreadpool_parallelize_4d_tile_2d(pthreadpool_t pool, pthreadpool_task_4d_tile_2d_t fn,
                                                     void* context, size_t range_i, size_t range_j, size_t range_k,
                                                     size_t range_l, size_t tile_k, size_t tile_l, uint32_t flags) {
  ParallelizeGrid<4>(pool, flags, {range_i, range_j, Tiles(range_k, tile_k), Tiles(range_l, tile_l)},
                     [&](const auto& at) {
                       const size_t k = at[2] * tile_k, l = at[3] * tile_l;
                       fn(context, at[0], at[1], k, l, std::min(tile_k, range_k - k), std::min(tile_l, range_l - l));
                     });
}

OMVIA_EXPORT void pthreadpool_parallelize_5d(pthreadpool_t pool, pthreadpool_task_5d_t fn, void* context,
                                             size_t range_i, size_t range_j, size_t range_k, size_t range_l,
                                             size_t range_m, uint32_t flags) {
  ParallelizeGrid<5>(SplitFrom(pool, range_i * range_j * range_k * range_l * range_m, kLeastPixels, flags), flags,
                     {range_i, range_j, range_k, range_l, range_m},
                     [&](const auto& at) { fn(context, at[0], at[1], at[2], at[3], at[4]); });
}

OMVIA_EXPORT void pthreadpool_parallelize_5d_tile_2d(pthreadpool_t pool, pthreadpool_task_5d_tile_2d_t fn,
                                                     void* context, size_t range_i, size_t range_j, size_t range_k,
                                                     size_t range_l, size_t range_m, size_t tile_l, size_t tile_m,
                                                     uint32_t flags) {
  ParallelizeGrid<5>(pool, flags, {range_i, range_j, range_k, Tiles(range_l, tile_l), Tiles(range_m, tile_m)},
                     [&](const auto& at) {
                       const size_t l = at[3] * tile_l, m = at[4] * tile_m;
                       fn(context, at[0], at[1], at[2], l, m, std::min(tile_l, range_l - l),
                          std::min(tile_m, range_m - m));
                     });
}

OMVIA_EXPORT void pthreadpool_parallelize_6d_tile_2d(pthreadpool_t pool, pthreadpool_task_6d_tile_2d_t fn,
                                                     void* context, size_t range_i, size_t range_j, size_t range_k,
                                                     size_t range_l, size_t range_m, size_t range_n, size_t tile_m,
                                                     size_t tile_n, uint32_t flags) {
  ParallelizeGrid<6>(pool, flags,
                     {range_i, range_j, range_k, range_l, Tiles(range_m, tile_m), Tiles(range_n, tile_n)},
                     [&](const auto& at) {
                       const size_t m = at[4] * tile_m, n = at[5] * tile_n;
                       fn(context, at[0], at[1], at[2], at[3], m, n, std::min(tile_m, range_m - m),
                          std::min(tile_n, range_n - n));
                     });
}
