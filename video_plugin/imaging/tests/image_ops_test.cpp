// The picture operations against their plain references and worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "imaging/blur.h"
#include "imaging/color_processor.h"
#include "imaging/convert.h"
#include "imaging/orient.h"
#include "imaging/parallel_for.h"
#include "imaging/placement.h"
#include "imaging/resample.h"
#include "imaging/tone.h"
#include "reference.h"

namespace omvia {
namespace {

// Odd sizes that exercise vector bodies, their tails and one-pixel edges.
const std::vector<std::pair<int32_t, int32_t>> kSizes = {{1, 1}, {2, 3}, {7, 5}, {37, 23}, {101, 9}, {3, 67}};

// Arguments go in as blue, green, red, alpha, the order the bytes have in memory. Resize comes
// first to set width and height; the list that then replaces the buffer holds exactly the four
// bytes of a 1 x 1 picture.
Image Pixel(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  Image im;
  im.Resize(1, 1);
  im.data = {b, g, r, a};
  return im;
}

// Checks the sizing function and the loop together: ParallelThreads must answer 1, and ParallelFor
// must then make a single call with the whole range on the calling thread.
TEST(ParallelFor, LittleWorkRunsOnceOnTheCaller) {
  // Below kBytesPerThread in all, a single item, or a thread limit of 1.
  struct Case {
    int n;
    size_t itemBytes;
    int limit;
  };
  // The fifth case sits just under the threshold: two items of half a share less one byte come to
  // at most kBytesPerThread - 2. The first and last cases have plenty of bytes and stay on one
  // thread because of the item count and the limit.
  for (const Case& c : {Case{1, 1 << 30, 8}, Case{2, 1, 8}, Case{63, 1024, 8}, Case{1080, 100, 8},
                        Case{2, kBytesPerThread / 2 - 1, 8}, Case{5000, 1 << 20, 1}}) {
    // Declared inside the loop, so the limit of one case is gone before the next case sets its
    // own.
    ScopedThreadLimit limit(c.limit);
    EXPECT_EQ(ParallelThreads(c.n, c.itemBytes), 1) << c.n << " x " << c.itemBytes;
    std::vector<std::pair<int, int>> calls;
    std::thread::id thread;
    ParallelFor(c.n, c.itemBytes, [&](int b, int e) {
      calls.emplace_back(b, e);
      thread = std::this_thread::get_id();
    });
    // Must be an ASSERT: with no calls recorded, calls[0] below would read past the end of an
    // empty vector.
    ASSERT_EQ(calls.size(), 1u) << c.n << " x " << c.itemBytes;
    EXPECT_EQ(calls[0], std::make_pair(0, c.n));
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  // A count of zero or less never reaches the callback. ParallelThreads gives 0 for an empty loop,
  // while a small loop that has items gives 1.
  int count = 0;
  ParallelFor(0, 1 << 20, [&](int, int) { ++count; });
  ParallelFor(-5, 1 << 20, [&](int, int) { ++count; });
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ParallelThreads(0, 1 << 20), 0);
}

TEST(ParallelFor, ThreadsFollowTheAmountOfWorkTheRowsAndTheLimit) {
  // The caller works alongside the pool's workers, hence the + 1. The bounds below therefore mean
  // one to eight workers.
  const int pool = ParallelWorkers() + 1;
  ASSERT_GE(pool, 2);
  ASSERT_LE(pool, 9);
  // The integer division rounds down, so the + 1 lifts the total back above two shares: 1000 items
  // then exceed 2 x kBytesPerThread by at most 1000 bytes, which is enough for two threads and too
  // little for a third.
  EXPECT_EQ(ParallelThreads(1000, kBytesPerThread * 2 / 1000 + 1), 2);
  // Close to a hundred shares of work, far more than the pool can have threads, so the pool size
  // is what caps the answer.
  EXPECT_EQ(ParallelThreads(1000, kBytesPerThread * 100 / 1000), pool);
  EXPECT_EQ(ParallelThreads(3, kBytesPerThread * 100), std::min(3, pool));  // more threads than rows
  ScopedThreadLimit two(2);
  EXPECT_EQ(ParallelThreads(1000, kBytesPerThread), 2);
}

TEST(ParallelFor, ChunksCoverTheRangeOnceWithoutMoreThreadsThanSized) {
  // Odd heights, more threads than rows, and frames from tiny to 1080p.
  const std::pair<int, size_t> cases[] = {{2, kBytesPerThread},        {3, kBytesPerThread * 40}, {7, kBytesPerThread},
                                          {65, kBytesPerThread / 8},   {100, 7680},               {1081, 7680},
                                          {1080, kBytesPerThread / 64}, {5000, 1 << 12}};
  for (const auto& [n, itemBytes] : cases) {
    const int threads = ParallelThreads(n, itemBytes);
    // Chunks may run at the same time on several threads; this lock guards the two sets and the
    // hit counts, which are plain containers.
    std::mutex lock;
    std::set<std::pair<int, int>> chunks;
    std::set<std::thread::id> ran;
    // One counter per index: a 0 at the end is a gap between chunks, a 2 is an overlap.
    std::vector<int> hits(n, 0);
    ParallelFor(n, itemBytes, [&](int b, int e) {
      std::lock_guard<std::mutex> g(lock);
      chunks.emplace(b, e);
      ran.insert(std::this_thread::get_id());
      for (int i = b; i < e; ++i) ++hits[i];
    });
    for (int i = 0; i < n; ++i) ASSERT_EQ(hits[i], 1) << "n " << n << " index " << i;
    // An upper bound and not an equality, because a quick thread may take several chunks and leave
    // none for a slower one.
    EXPECT_LE(static_cast<int>(ran.size()), threads) << n;
    // A loop is cut into at most four chunks per thread, and none of them may be empty.
    EXPECT_LE(static_cast<int>(chunks.size()), 4 * threads) << n;
    for (const auto& [b, e] : chunks) EXPECT_LT(b, e) << n;
  }
}

TEST(ParallelFor, BackToBackJobsNeverMixAndThreadLimitSerialises) {
  // Many short jobs in a row: a worker waking late must not run a chunk of a
  // later job with an earlier job's function.
  for (int job = 0; job < 3000; ++job) {
    // Lives for one job, so ParallelFor must not return while a chunk is still adding to it.
    std::atomic<int> sum{0};
    // Lengths run from 2 to 38 and change from one job to the next, so a chunk range left over
    // from another job would not fit this one.
    const int n = 2 + job % 37;
    ParallelFor(n, kBytesPerThread, [&](int b, int e) {
      for (int i = b; i < e; ++i) sum += i + job;
    });
    // The sum of i + job for i below n. Job 3 has n = 5: 10 from the indices plus 5 x 3 gives 25.
    // Adding the job number makes work done with another job's function show up in the total.
    ASSERT_EQ(sum.load(), n * (n - 1) / 2 + n * job) << job;
  }
  ScopedThreadLimit serial(1);
  // A plain int is enough here: under a limit of 1 the callback runs on this thread.
  int calls = 0;
  ParallelFor(5000, kBytesPerThread, [&](int b, int e) {
    ++calls;
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 5000);
  });
  EXPECT_EQ(calls, 1);
}

TEST(ParallelFor, ALoopInsideAChunkRunsInline) {
  // Atomics can be neither copied nor moved, so the vector gets its final size at construction,
  // with the counters at zero.
  std::vector<std::atomic<int>> hits(200 * 100);
  ParallelFor(200, kBytesPerThread, [&](int b, int e) {
    for (int i = b; i < e; ++i) {
      ParallelFor(100, kBytesPerThread, [&](int b2, int e2) {
        // The inner loop has work enough for many threads, yet must arrive as one piece of 100
        // because it starts inside a chunk of the outer loop.
        EXPECT_EQ(e2 - b2, 100);
        // Outer index times 100 plus inner index gives each pair its own counter; outer 2, inner 5
        // is counter 205.
        for (int j = b2; j < e2; ++j) ++hits[i * 100 + j];
      });
    }
  });
  for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
}

TEST(WorkerPool, PoolsOfTheirOwnRunSideBySideAndStopCleanly) {
  // Two pools driven from two threads at once, then destroyed with their
  // workers possibly asleep or still awake from the last job.
  std::atomic<long> total{0};
  auto drive = [&](int workers) {
    // The pool belongs to this call and is destroyed on return, directly after its last job.
    WorkerPool pool(workers);
    for (int job = 0; job < 500; ++job) {
      // Run takes a plain function and a context pointer, so the lambda captures nothing and
      // reaches the total through the context. The thread count is workers + 1 because the caller
      // takes part.
      pool.Run(50 + job % 13, workers + 1, [](void* context, int b, int e) {
        for (int i = b; i < e; ++i) static_cast<std::atomic<long>*>(context)->fetch_add(i);
      }, &total);
    }
  };
  long want = 0;
  // A job of n items adds n x (n - 1) / 2, and both pools run the same jobs, hence the factor 2.
  // Job 0 has 50 items: 2 x (50 x 49 / 2) = 2450.
  for (int job = 0; job < 500; ++job) want += 2L * ((50 + job % 13) * (49 + job % 13) / 2);
  std::thread other(drive, 3);
  drive(1);
  // Joined before the total is read, as the second pool may still be adding to it.
  other.join();
  EXPECT_EQ(total.load(), want);
  // With no workers the caller does all the work even though four threads are asked for. The
  // counter adds up items (e - b), so 10 is right however the range is cut.
  WorkerPool none(0);
  int calls = 0;
  none.Run(10, 4, [](void* context, int b, int e) { *static_cast<int*>(context) += e - b; }, &calls);
  EXPECT_EQ(calls, 10);
}

TEST(WorkerPool, RunsEveryItemOnceWhateverTheSharesAndThreads) {
  // Loops shorter than, equal to and far longer than the chunks of all
  // threads, on more threads than the pool has, back to back so workers that
  // are still finishing one job are passed over for the next.
  WorkerPool pool(3, std::chrono::microseconds(200));
  for (int n : {1, 2, 5, 7, 16, 17, 63, 1000}) {
    // Three workers and the caller make four threads, so 9 asks for more than exist.
    for (int threads : {2, 3, 4, 9}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(n));
      // The counters are read and then destroyed soon after the last repeat, so Run must have
      // finished all its chunks when it returns.
      for (int repeat = 0; repeat < 20; ++repeat)
        pool.Run(n, threads, [](void* context, int b, int e) {
          auto& counts = *static_cast<std::vector<std::atomic<int>>*>(context);
          for (int i = b; i < e; ++i) counts[static_cast<size_t>(i)].fetch_add(1);
        }, &runs);
      // Counts the items that did not run exactly 20 times, so a failure reports one number per
      // combination instead of up to 1000 lines.
      int wrong = 0;
      for (const auto& r : runs) wrong += r.load() != 20;
      EXPECT_EQ(wrong, 0) << n << " items on " << threads << " threads";
    }
  }
}

TEST(Orient, MatchesReferenceForEveryTurnMirrorAndFlip) {
  std::mt19937 rng(1);
  for (auto [w, h] : kSizes) {
    // The padding is filled with random bytes below, so a row step computed from the width instead
    // of the stride gives a different picture.
    const int32_t stride = w * 4 + 12;  // rows with padding between them
    std::vector<uint8_t> src(size_t(stride) * h);
    for (auto& b : src) b = uint8_t(rng());
    for (int32_t rotation : {0, 90, 180, 270, -90, -180, 450, 45, -33}) {
      // Bit 0 is mirror and bit 1 is flip, which gives the four combinations.
      for (int flags = 0; flags < 4; ++flags) {
        const bool mirror = flags & 1, flip = flags & 2;
        Image dst;
        Orient(src.data(), w, h, stride, rotation, mirror, flip, dst);
        // Angles that are not a multiple of 90 count as no turn: 45 and -33 become 0. Multiples
        // such as -90 and 450 go to the reference unchanged.
        const int32_t normal = (rotation % 90 == 0) ? rotation : 0;
        const Image want = ref::Orient(src.data(), w, h, stride, normal, mirror, flip);
        // The sizes are compared before the bytes, since w x h and h x w pictures have equally
        // long buffers.
        ASSERT_EQ(dst.width, want.width);
        ASSERT_EQ(dst.height, want.height);
        ASSERT_EQ(dst.data, want.data) << w << "x" << h << " rot " << rotation << " flags " << flags;
      }
    }
  }
}

TEST(Orient, LargeFramesOnTheRowPoolMatchReference) {
  std::mt19937 rng(14);
  const Image frame = ref::RandomImage(203, 517, rng);  // 517 / 8 groups: pooled blocks and a tail
  for (int32_t rotation : {0, 90, 180, 270}) {
    for (int flags = 0; flags < 4; ++flags) {
      Image dst;
      // Passing flags & 2 works because any non-zero value converts to true. The stride is exactly
      // 203 x 4, with no padding.
      Orient(frame.data.data(), 203, 517, 203 * 4, rotation, flags & 1, flags & 2, dst);
      ASSERT_EQ(dst.data, ref::Orient(frame.data.data(), 203, 517, 203 * 4, rotation, flags & 1, flags & 2).data)
          << rotation << " " << flags;
    }
  }
}

TEST(Orient, WorkedCasesAndBadInput) {
  std::mt19937 rng(2);
  const Image frame = ref::RandomImage(640, 480, rng);
  Image a, b;
  Orient(frame.data.data(), 640, 480, 640 * 4, 90, false, false, a);
  EXPECT_EQ(a.width, 480);
  EXPECT_EQ(a.height, 640);
  // A turn of -90 and one of 270 must give the same bytes; 45 below is no turn, so the frame comes
  // back as it was.
  Orient(frame.data.data(), 640, 480, 640 * 4, -90, false, false, a);
  Orient(frame.data.data(), 640, 480, 640 * 4, 270, false, false, b);
  EXPECT_EQ(a.data, b.data);
  Orient(frame.data.data(), 640, 480, 640 * 4, 45, false, false, a);
  EXPECT_EQ(a.data, frame.data);

  // Bad input must leave the destination's size and bytes alone. The shortest stride for 640
  // pixels is 2560 bytes, and the first call passes 2559.
  Image untouched = Pixel(1, 2, 3);
  const Image before = untouched;
  Orient(frame.data.data(), 640, 480, 640 * 4 - 1, 0, false, false, untouched);  // stride too short
  Orient(nullptr, 640, 480, 640 * 4, 0, false, false, untouched);
  Orient(frame.data.data(), 0, 480, 0, 0, false, false, untouched);
  Orient(frame.data.data(), 640, -1, 640 * 4, 0, false, false, untouched);
  EXPECT_EQ(untouched.data, before.data);
  EXPECT_EQ(untouched.width, 1);
}

TEST(PlaceRect, WorkedExamples) {
  // The scale is the smaller of 1920 / 1080 and 1080 / 1920, 0.5625. The width is 1080 x 0.5625 =
  // 607.5, cut to 607, and the left bar is (1920 - 607) / 2 = 656.5, cut to 656.
  const Placement fit = PlaceRect(1080, 1920, RectF{0, 0, 1, 1}, kFitFit, 1920, 1080);
  EXPECT_EQ(fit.dw, 607);
  EXPECT_EQ(fit.dh, 1080);
  EXPECT_EQ(fit.dx, 656);
  EXPECT_EQ(fit.dy, 0);
  EXPECT_FLOAT_EQ(fit.sw, 1080);
  EXPECT_FLOAT_EQ(fit.sh, 1920);

  // Filling takes the larger scale, 1920 / 1080, and crops the source: 1080 / 1.7778 = 607.5 rows,
  // centred in the 1920.
  const Placement fill = PlaceRect(1080, 1920, RectF{0, 0, 1, 1}, kFitFill, 1920, 1080);
  EXPECT_FLOAT_EQ(fill.sh, 607.5f);
  EXPECT_FLOAT_EQ(fill.sy, (1920 - 607.5f) / 2);
  EXPECT_FLOAT_EQ(fill.sw, 1080);
  EXPECT_EQ(fill.dw, 1920);
  EXPECT_EQ(fill.dh, 1080);

  // The crop would run from 0.9 to 1.4 of the width and is cut at the right edge, leaving 0.1 x
  // 1000 = 100 columns. The width is compared with a tolerance because 0.9 is not exact in a
  // float.
  const Placement right = PlaceRect(1000, 500, RectF{0.9f, 0, 0.5f, 1}, kFitStretch, 640, 360);
  EXPECT_NEAR(right.sw, 100, 1e-3);
  EXPECT_FLOAT_EQ(right.sx, 900);
  // A width of 0.0001 x 1000 = 0.1 pixel and a height of 0 are both raised to one source pixel.
  const Placement thin = PlaceRect(1000, 500, RectF{0.2f, 0.1f, 0.0001f, 0}, 2, 640, 360);
  EXPECT_FLOAT_EQ(thin.sw, 1);
  EXPECT_FLOAT_EQ(thin.sh, 1);
  const Placement odd = PlaceRect(1000, 500, RectF{}, 7, 640, 360);  // unknown mode: stretch
  EXPECT_FLOAT_EQ(odd.sw, 1000);
  EXPECT_EQ(odd.dw, 640);
  // NaN and out-of-range crop values with an output of height 0 must still give finite source
  // values.
  const Placement bad = PlaceRect(1000, 500, RectF{NAN, -3, NAN, 5}, kFitFill, 640, 0);
  EXPECT_TRUE(std::isfinite(bad.sx) && std::isfinite(bad.sw) && std::isfinite(bad.sh));
}

TEST(RenderFitted, BarsAreOpaqueBlackAndThePictureIsResampled) {
  std::mt19937 rng(3);
  const Image src = ref::RandomImage(45, 80, rng);
  Image dst;
  dst.Resize(64, 36);
  // Old bytes that must be gone afterwards, in the bars as well as under the picture.
  for (auto& b : dst.data) b = 77;
  RenderFitted(src, RectF{}, kFitFit, dst);
  const Placement p = PlaceRect(45, 80, RectF{}, kFitFit, 64, 36);
  Image want;
  want.Resize(64, 36);
  // Sets alpha alone: the colour bytes are taken to be 0 after Resize, which makes the background
  // opaque black.
  for (size_t i = 0; i < want.data.size(); i += 4) want.data[i + 3] = 255;
  ref::Resample(src, p.sx, p.sy, p.sw, p.sh, want, p.dx, p.dy, p.dw, p.dh);
  EXPECT_EQ(dst.data, want.data);
  // Makes sure there are bars to check: 45 x 80 into 64 x 36 is 20 columns wide and starts at
  // column 22.
  EXPECT_GT(p.dx, 0);

  Image empty, untouched = Pixel(9, 9, 9);
  // An empty source leaves the destination as it was, without even painting bars.
  RenderFitted(empty, RectF{}, kFitFill, untouched);
  EXPECT_EQ(untouched.data, Pixel(9, 9, 9).data);
}

TEST(Resample, MatchesReferenceOnRandomRectangles) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> unit(0, 1);
  for (auto [w, h] : kSizes) {
    const Image src = ref::RandomImage(w, h, rng);
    for (int trial = 0; trial < 12; ++trial) {
      const int32_t W = 1 + rng() % 90, H = 1 + rng() % 40;
      // Starting in the first half leaves at least w / 2 columns, never under 0.5, so the minimum
      // size of 0.5 below still fits inside the source, even for one pixel.
      const float sx = unit(rng) * w / 2, sy = unit(rng) * h / 2;
      const float sw = std::max(0.5f, unit(rng) * (w - sx)), sh = std::max(0.5f, unit(rng) * (h - sy));
      // dx is below W, so the modulus W - dx is at least 1, and dx + dw never passes W. Clipping
      // has its own test further down.
      const int32_t dx = rng() % W, dy = rng() % H;
      const int32_t dw = 1 + rng() % (W - dx), dh = 1 + rng() % (H - dy);
      // Both pictures start from the same random bytes and are compared whole, so a write outside
      // the target rectangle shows up too.
      Image got = ref::RandomImage(W, H, rng), want = got;
      Resample(src, sx, sy, sw, sh, got, dx, dy, dw, dh);
      ref::Resample(src, sx, sy, sw, sh, want, dx, dy, dw, dh);
      ASSERT_EQ(got.data, want.data) << w << "x" << h << " trial " << trial;
    }
  }
}

TEST(Resample, TallRectanglesOnTheRowPoolMatchReference) {
  std::mt19937 rng(15);
  for (auto [w, h, W, H] : std::vector<std::array<int32_t, 4>>{{91, 130, 67, 211}, {300, 200, 133, 101}, {1, 80, 5, 90}}) {
    const Image src = ref::RandomImage(w, h, rng);
    Image got = ref::RandomImage(W, H, rng), want = got;
    // Fractional starts with the ends held inside the source: 0.5 + w - 1 is w - 0.5, and 1.25 + h
    // - 2 is h - 0.75. For the one-column source the width becomes 0, and both versions must still
    // agree.
    Resample(src, 0.5f, 1.25f, w - 1.0f, h - 2.0f, got, 0, 0, W, H);
    ref::Resample(src, 0.5f, 1.25f, w - 1.0f, h - 2.0f, want, 0, 0, W, H);
    ASSERT_EQ(got.data, want.data) << w << "x" << h << " to " << W << "x" << H;
  }
}

// Whole-pixel rectangles at scale 1 are plain copies with opaque alpha.
TEST(Resample, UnitScaleCopiesMatchReference) {
  std::mt19937 rng(16);
  for (auto [w, h, sx, sy, dx, dy] : std::vector<std::array<int32_t, 6>>{
           {101, 9, 0, 0, 0, 0}, {101, 70, 3, 2, 5, 1}, {37, 23, 1, 0, 0, 4}, {70, 66, 0, 0, 3, 0}}) {
    const Image src = ref::RandomImage(w, h, rng);
    // The copy runs from the offset to the far edges of the source. The destination is larger by
    // dx and dy, which leaves a margin of random bytes to compare as well.
    const int32_t cw = w - sx, ch = h - sy;
    Image got = ref::RandomImage(cw + dx, ch + dy, rng), want = got;
    Resample(src, float(sx), float(sy), float(cw), float(ch), got, dx, dy, cw, ch);
    ref::Resample(src, float(sx), float(sy), float(cw), float(ch), want, dx, dy, cw, ch);
    ASSERT_EQ(got.data, want.data) << w << "x" << h << " from " << sx << "," << sy;
  }
}

TEST(Resample, ClipsToTheDestinationAndIgnoresBadRectangles) {
  std::mt19937 rng(5);
  const Image src = ref::RandomImage(33, 17, rng);
  // Reference drawn on a larger canvas, then the window that is the destination.
  Image big;
  big.Resize(100, 60);
  ref::Resample(src, 0, 0, 33, 17, big, 0, 0, 70, 40);
  Image dst;
  dst.Resize(40, 20);
  // Same source and same 70 x 40 target as on the canvas, shifted so that columns 30 to 69 and
  // rows 20 to 39 are visible. Clipping must cut the result and not rescale the picture into the
  // visible part.
  Resample(src, 0, 0, 33, 17, dst, -30, -20, 70, 40);
  for (int32_t y = 0; y < 20; ++y) {
    ASSERT_EQ(0, std::memcmp(dst.Row(y), big.Row(y + 20) + 30 * 4, 40 * 4)) << y;
  }
  const Image before = dst;
  // None of these may draw: a NaN start, an infinite height, a target of width 0, a target
  // starting at column 50 of 40, and an empty source.
  Resample(src, NAN, 0, 33, 17, dst, 0, 0, 40, 20);
  Resample(src, 0, 0, 33, INFINITY, dst, 0, 0, 40, 20);
  Resample(src, 0, 0, 33, 17, dst, 0, 0, 0, 20);
  Resample(src, 0, 0, 33, 17, dst, 50, 0, 10, 20);
  Resample(Image{}, 0, 0, 33, 17, dst, 0, 0, 40, 20);
  EXPECT_EQ(dst.data, before.data);
}

TEST(ColorProcessor, NeutralIsIdentityAndInvertIsTheWorkedExample) {
  ColorProcessor cp;
  ColorAdjust neutral;
  // A strength without a look has nothing to act on, so the result is still the identity.
  neutral.filterStrength = 0.5f;
  cp.Build(neutral);
  EXPECT_TRUE(cp.identity());
  Image px = Pixel(10, 20, 30, 40);
  cp.Apply(px);
  EXPECT_EQ(px.data, Pixel(10, 20, 30, 40).data);

  ColorAdjust invert;
  invert.filter = kLookInvert;
  cp.Build(invert);
  // Each colour becomes 255 minus itself, so 128 gives 127; alpha 7 is kept.
  px = Pixel(0, 128, 255, 7);
  cp.Apply(px);
  EXPECT_EQ(px.data, Pixel(255, 127, 0, 7).data);

  // At strength 0 the look drops out altogether and the matrix step is switched off.
  invert.filterStrength = 0;
  cp.Build(invert);
  EXPECT_FALSE(cp.matrixActive());
  px = Pixel(0, 128, 255);
  cp.Apply(px);
  EXPECT_EQ(px.data, Pixel(0, 128, 255).data);
}

TEST(ColorProcessor, TablesAndFixedPointMatrixFollowTheFormulas) {
  ColorProcessor cp;
  ColorAdjust a;
  a.brightness = 0.5f;
  cp.Build(a);
  // Tables are indexed in pixel order, so 1 is green and 2 is red. Brightness 0.5 adds 0.2, and
  // 0.2 x 255 = 51.
  EXPECT_EQ(cp.tables()[1][0], 51);  // (0 - 0.5) + 0.5 + 0.2 = 0.2
  EXPECT_EQ(cp.tables()[1][255], 255);
  EXPECT_FALSE(cp.matrixActive());

  a = ColorAdjust{};
  a.exposure = 1;
  a.temperature = 0.5f;
  cp.Build(a);
  // Exposure 1 doubles the value, and temperature 0.5 raises red by the factor 1.06.
  EXPECT_EQ(cp.tables()[2][100], 212);  // 100 / 255 x 2 x 1.06 x 255 = 212
  a = ColorAdjust{};
  a.filter = kLookSepia;
  cp.Build(a);
  // Output red row: coefficients for input blue, green, red.
  EXPECT_EQ(cp.matrix()[2][0], 774);
  EXPECT_EQ(cp.matrix()[2][1], 3150);
  EXPECT_EQ(cp.matrix()[2][2], 1610);
  // Coefficients are fixed point with 4096 standing for 1.0: 0.272 x 4096 = 1114.1, rounded to
  // 1114.
  EXPECT_EQ(cp.matrix()[0][2], 1114);  // output blue from input red: 0.272
  EXPECT_TRUE(cp.matrixActive());
}

TEST(ColorProcessor, ApplyMatchesReferenceForEveryLookAndRandomAdjustments) {
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> s(-1, 1);
  for (int trial = 0; trial < 40; ++trial) {
    ColorAdjust a;
    // Every fourth trial keeps the adjustments at their defaults, so the look is tested by itself
    // there.
    if (trial % 4 != 0) {
      a.brightness = s(rng) * 0.5f, a.contrast = s(rng), a.saturation = s(rng), a.exposure = s(rng);
      a.gamma = 1 + s(rng) * 0.8f, a.temperature = s(rng), a.tint = s(rng), a.hue = s(rng) * 180;
    }
    // Forty trials over eleven values use each value at least three times.
    a.filter = trial % 11;  // 10 is not a look
    a.filterStrength = trial % 3 == 0 ? 1 : (s(rng) + 1) / 2;
    ColorProcessor cp;
    cp.Build(a);
    for (auto [w, h] : kSizes) {
      Image got = ref::RandomImage(w, h, rng), want = got;
      cp.Apply(got);
      // Under the identity Apply must change nothing, so the expected picture stays as it was
      // copied.
      if (!cp.identity()) ref::ColorApply(cp.tables(), cp.matrix(), cp.matrixActive(), want);
      ASSERT_EQ(got.data, want.data) << "trial " << trial << " " << w << "x" << h;
    }
  }
}

TEST(ColorProcessor, NonFiniteAndHugeAdjustmentsStayDefined) {
  ColorProcessor cp;
  ColorAdjust a;
  a.brightness = NAN, a.contrast = INFINITY, a.saturation = 1e30f, a.gamma = NAN, a.hue = -INFINITY;
  a.filter = kLookVivid;
  a.filterStrength = NAN;
  cp.Build(a);
  std::mt19937 rng(7);
  Image got = ref::RandomImage(19, 7, rng), want = got;
  cp.Apply(got);
  // The reference uses the tables and matrix that Build produced, so this checks that Apply
  // handles them properly, not which values Build picks for such input.
  ref::ColorApply(cp.tables(), cp.matrix(), cp.matrixActive(), want);
  EXPECT_EQ(got.data, want.data);
}

TEST(ApplyGain, WorkedExampleAndReference) {
  Image px;
  px.Resize(3, 1);
  px.data = {0, 128, 255, 9, 128, 128, 128, 9, 255, 0, 1, 9};
  Image same = px;
  // A gain this close to 1 is treated as none; 1.02 in the loop below is compared with the
  // reference.
  ApplyGain(same, 1.01f);
  EXPECT_EQ(same.data, px.data);
  ApplyGain(px, 2);
  // The gain is a curve and no plain product: 128 goes to 192 instead of 256, while 0 and 255 stay
  // put. Near black it does double, 1 to 2. Alpha 9 is kept.
  EXPECT_EQ(px.data, (std::vector<uint8_t>{0, 192, 255, 9, 192, 192, 192, 9, 255, 0, 2, 9}));
  std::mt19937 rng(8);
  for (float gain : {1.02f, 1.5f, 2.6f}) {
    for (auto [w, h] : kSizes) {
      Image got = ref::RandomImage(w, h, rng), want = got;
      ApplyGain(got, gain);
      ref::ApplyGain(want, gain);
      ASSERT_EQ(got.data, want.data);
    }
  }
  Image nan = px;
  ApplyGain(nan, NAN);
  EXPECT_EQ(nan.data, px.data);
}

TEST(Sharpen, MatchesReferenceAndKeepsNarrowImages) {
  std::mt19937 rng(9);
  // Shared by all sizes and amounts, so what an earlier call left in it must not affect the next.
  Image scratch;
  for (float amount : {0.1f, 0.5f, 1.0f, 3.7f}) {
    for (auto [w, h] : kSizes) {
      Image got = ref::RandomImage(w, h, rng), want = got;
      Sharpen(got, amount, scratch);
      ref::Sharpen(want, amount);
      ASSERT_EQ(got.data, want.data) << amount << " " << w << "x" << h;
    }
  }
  // Two columns leave no pixel with neighbours on both sides, so the picture must stay as it is.
  Image narrow = ref::RandomImage(2, 50, rng);
  const Image before = narrow;
  Sharpen(narrow, 1, scratch);
  Sharpen(narrow, -1, scratch);
  EXPECT_EQ(narrow.data, before.data);
  Image huge = ref::RandomImage(9, 9, rng);
  Sharpen(huge, 1e30f, scratch);  // clamps, no overflow
}

TEST(Vignette, MatchesReferenceAcrossSizeAndStrengthChanges) {
  std::mt19937 rng(10);
  // The second round comes back to sizes and strengths used earlier, after others in between, so a
  // result that depends on the previous call would differ from the reference.
  for (int round = 0; round < 2; ++round) {
    for (float strength : {0.2f, 1.0f}) {
      for (auto [w, h] : kSizes) {
        Image got = ref::RandomImage(w, h, rng), want = got;
        Vignette(got, strength);
        ref::Vignette(want, strength);
        ASSERT_EQ(got.data, want.data) << strength << " " << w << "x" << h;
      }
    }
  }
  Image px = Pixel(200, 200, 200);
  // Strength 0 and NaN both leave the picture alone.
  Vignette(px, 0);
  Vignette(px, NAN);
  EXPECT_EQ(px.data, Pixel(200, 200, 200).data);
  Vignette(px, INFINITY);  // defined: fully dark where the weight runs out
}

TEST(ColorSharpenVignette, EqualsTheThreeStepsInOrder) {
  std::mt19937 rng(21);
  ColorAdjust look;
  look.brightness = 0.1f, look.contrast = 0.3f, look.saturation = 0.2f, look.filter = kLookVivid;
  ColorAdjust tablesOnly;
  tablesOnly.gamma = 1.4f;
  Image scratch;
  // Three kinds of colour step: the defaults, a look with several adjustments, and gamma alone,
  // which needs just the tables.
  for (const ColorAdjust& adjust : {ColorAdjust{}, look, tablesOnly}) {
    ColorProcessor cp;
    cp.Build(adjust);
    // 200 takes the wide-amount sharpening path; NaN and 0 turn a step off.
    for (float sharpness : {0.0f, 0.6f, 200.0f, NAN}) {
      for (float vignette : {0.0f, 0.5f}) {
        for (auto [w, h] : kSizes) {
          Image got = ref::RandomImage(w, h, rng), want = got;
          ColorSharpenVignette(got, cp, sharpness, vignette, scratch);
          // The order matters: colour first, then sharpening of the coloured pixels, then the
          // vignette. Comparing NaN with > 0 is false, so NaN skips sharpening exactly as 0 does.
          if (!cp.identity()) ref::ColorApply(cp.tables(), cp.matrix(), cp.matrixActive(), want);
          if (sharpness > 0) ref::Sharpen(want, sharpness);
          if (vignette > 0) ref::Vignette(want, vignette);
          ASSERT_EQ(got.data, want.data) << sharpness << " " << vignette << " " << w << "x" << h;
        }
      }
    }
  }
}

TEST(BoxBlur, BothPassesMatchReference) {
  std::mt19937 rng(11);
  // 63: the widest window of the 16-bit kernels, on white pictures, where
  // its sums come closest to overflowing.
  for (int32_t r : {0, 1, 3, 10, 63, 80}) {
    for (auto [w, h] : kSizes) {
      Image src = ref::RandomImage(w, h, rng);
      // The window is 2 x 63 + 1 = 127 pixels, and 127 x 255 = 32385 still fits a signed 16-bit
      // sum, whose limit is 32767. Radius 80 has 161 pixels and goes past that.
      if (r == 63) std::fill(src.data.begin(), src.data.end(), uint8_t{255});
      Image got;
      BoxBlurH(src, r, got);
      ASSERT_EQ(got.data, ref::BoxBlurH(src, r).data) << "H r " << r << " " << w << "x" << h;
      // The vertical pass starts from the source again, not from the horizontal result, so a
      // failure points to one pass. It reuses the output picture, whose old contents must not
      // matter.
      BoxBlurV(src, r, got);
      ASSERT_EQ(got.data, ref::BoxBlurV(src, r).data) << "V r " << r << " " << w << "x" << h;
    }
  }
  Image src = ref::RandomImage(5, 5, rng), got;
  // A negative radius counts as 0.
  BoxBlurH(src, -4, got);
  EXPECT_EQ(got.data, ref::BoxBlurH(src, 0).data);
}

TEST(FastBlur, MatchesReferenceAndTinyImagesBecomeUniform) {
  std::mt19937 rng(12);
  Image a, b, got;
  for (int32_t factor : {1, 2, 4, 7}) {
    for (int32_t radius : {0, 1, 3, 8}) {
      for (auto [w, h] : kSizes) {
        const Image src = ref::RandomImage(w, h, rng);
        FastBlur(src, factor, radius, a, b, got);
        ASSERT_EQ(got.data, ref::FastBlur(src, factor, radius).data)
            << factor << " " << radius << " " << w << "x" << h;
      }
    }
  }
  // Blocks of more than 4001 pixels take the wide-sum path.
  const Image wide = ref::RandomImage(141, 75, rng);
  // 141 / 70 and 75 / 70 give a 2 x 1 small picture, and a block of 70 x 70 is 4900 pixels, over
  // the 4001 mentioned above.
  FastBlur(wide, 70, 1, a, b, got);
  ASSERT_EQ(got.data, ref::FastBlur(wide, 70, 1).data);
  const Image small = ref::RandomImage(3, 3, rng);
  // 3 / 4 rounds down to 0 and is raised to 1, so the small picture in a is a single pixel. Scaled
  // back up it gives one colour everywhere, which the loop checks by comparing each byte with the
  // same channel of the first pixel.
  FastBlur(small, 4, 3, a, b, got);
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.height, 1);
  for (size_t i = 4; i < got.data.size(); ++i) EXPECT_EQ(got.data[i], got.data[i % 4]);
  FastBlur(small, 1 << 30, 1 << 30, a, b, got);  // held in range, no overflow
  EXPECT_EQ(got.width, 3);
}

TEST(Convert, RgbaBgrAndLumaMatchReference) {
  std::mt19937 rng(13);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {5, 3}, {37, 23}, {101, 9}, {16384, 2}, {13, 90}}) {
    const Image src = ref::RandomImage(w, h, rng);
    // ToRgba writes through a bare pointer, so the buffer must have its full size beforehand.
    // ToBgr24 takes the vector itself and sizes it, which is why that one can start at three
    // bytes.
    std::vector<uint8_t> rgba(src.data.size());
    ToRgba(src, rgba.data());
    ASSERT_EQ(rgba, ref::ToRgba(src));
    std::vector<uint8_t> bgr(3, 0);
    ToBgr24(src, bgr);
    ASSERT_EQ(bgr, ref::ToBgr24(src));
    EXPECT_DOUBLE_EQ(MeanLuma(src), ref::MeanLuma(src));
  }
  std::vector<uint8_t> bgr(6, 1);
  // An empty picture must empty the vector and not leave the six old bytes.
  ToBgr24(Image{}, bgr);
  EXPECT_TRUE(bgr.empty());
  // With no pixels the mean is defined as 0, not the NaN that 0 / 0 would give.
  EXPECT_EQ(MeanLuma(Image{}), 0);
  Image white = Pixel(255, 255, 255);
  EXPECT_DOUBLE_EQ(MeanLuma(white), 1.0);
}

}  // namespace
}  // namespace omvia
