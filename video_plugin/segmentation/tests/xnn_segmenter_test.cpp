// The XNNPACK segmenter on the real selfie models, checked against OpenCV's
// DNN module running the same ONNX files on the same sampled frames.
#include "segmentation/xnn_segmenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "segmentation/available_cores.h"
#include "segmentation/create_segmenter.h"
#include "segmentation/xnn_thread_pool.h"
#include "opencv_segmenter.h"

namespace omvia {
namespace {

std::string ModelPath(const std::string& name) { return std::string(OMVIA_TEST_MODELS "/") + name; }
std::string FixturePath(const std::string& name) { return std::string(OMVIA_TEST_FIXTURES "/") + name; }
// Files a test writes go to its own home folder, never shared with another test program.
std::string ScratchPath(const std::string& name) {
  // An empty HOME counts as unset; otherwise the path would begin at the file system root.
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/" + name;
}
const std::string kSquare = "selfie_segmentation.onnx";
const std::string kLandscape = "selfie_segmentation_landscape.onnx";

// A width of 0 keeps the photo's own size, and `height` is then ignored.
Image LoadPhoto(const std::string& name, int width = 0, int height = 0) {
  cv::Mat bgr = cv::imread(FixturePath(name + ".png"), cv::IMREAD_COLOR);
  EXPECT_FALSE(bgr.empty()) << name;
  if (width > 0) cv::resize(bgr, bgr, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  Image image;
  image.Resize(bgra.cols, bgra.rows);
  // One copy for all rows works because cvtColor allocates a new matrix, whose rows lie next to
  // each other without padding.
  std::memcpy(image.data.data(), bgra.data, image.data.size());
  return image;
}

// A failed load is recorded without ending the test and still returns nullptr, so callers assert
// the pointer before using it.
std::unique_ptr<XnnSegmenter> MustLoad(const std::string& path, int threads = 0) {
  std::string message;
  auto segmenter = XnnSegmenter::Load(path, threads, message);
  EXPECT_TRUE(segmenter) << path << ": " << message;
  return segmenter;
}

int MaxDifference(const Gray& a, const Gray& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // 256 is larger than two bytes can differ, so masks of different sizes fail every upper limit
  // the tests set.
  if (a.data.size() != b.data.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.data.size(); ++i) worst = std::max(worst, std::abs(int(a.data[i]) - int(b.data[i])));
  return worst;
}

TEST(XnnSegmenter, MasksMatchOpenCvDnnOnRealPhotos) {
  struct Case {
    std::string model;
    int width, height;
  };
  for (const Case& c : {Case{kSquare, 256, 256}, Case{kLandscape, 256, 144}}) {
    SCOPED_TRACE(c.model);
    auto segmenter = MustLoad(ModelPath(c.model), 2);
    ASSERT_TRUE(segmenter);
    EXPECT_TRUE(segmenter->ChannelsFirst());
    EXPECT_EQ(segmenter->InputWidth(), c.width);
    EXPECT_EQ(segmenter->InputHeight(), c.height);
    // Created once per model, like `segmenter`, and given the same frames in the same order: each
    // side blends with its own previous mask, so a skipped or extra frame on one side would make
    // the later masks differ.
    OpenCvSegmenter reference(ModelPath(c.model), c.width, c.height);
    // A sequence, so the temporal smoothing is compared as well; odd frame
    // sizes exercise the sampling.
    for (const auto& [photo, w, h] : {std::tuple{"astronaut", 0, 0}, {"coffee", 0, 0}, {"chelsea", 333, 217},
                                      {"astronaut", 640, 360}}) {
      SCOPED_TRACE(photo);
      const Image frame = LoadPhoto(photo, w, h);
      Gray ours, theirs;
      ASSERT_TRUE(segmenter->Run(frame, ours));
      reference.Run(frame, theirs);
      // Mask bytes are truncated, not rounded, so a tiny float difference can cost a whole step:
      // 126.9999 is stored as 126 and 127.0001 as 127.
      EXPECT_LE(MaxDifference(ours, theirs), 1);
    }
  }
}

TEST(XnnSegmenter, PersonPhotoMaskCoversThePersonNotTheCorners) {
  auto segmenter = MustLoad(ModelPath(kSquare));
  ASSERT_TRUE(segmenter);
  Gray mask;
  ASSERT_TRUE(segmenter->Run(LoadPhoto("astronaut"), mask));
  ASSERT_EQ(mask.width, 256);
  // Averages the mask over columns x0 to x1 - 1 and rows y0 to y1 - 1. Coordinates are mask
  // pixels, not photo pixels, so (232, 0, 256, 24) is the 24 x 24 corner at the top right.
  auto mean = [&](int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += mask.Row(y)[x];
    return sum / ((x1 - x0) * (y1 - y0));
  };
  EXPECT_GT(mean(70, 100, 130, 230), 200);  // face and suit
  EXPECT_LT(mean(0, 0, 24, 24), 20);
  EXPECT_LT(mean(232, 0, 256, 24), 20);
}

TEST(XnnSegmenter, ChannelsLastInputGivesTheSameMasks) {
  auto first = MustLoad(ModelPath(kLandscape));
  auto last = MustLoad(FixturePath("landscape_channels_last.onnx"));
  ASSERT_TRUE(first && last);
  EXPECT_FALSE(last->ChannelsFirst());
  EXPECT_EQ(last->InputWidth(), 256);
  EXPECT_EQ(last->InputHeight(), 144);
  // Both segmenters see the photos in the same order, so the second comparison covers the smoothed
  // result as well.
  for (const char* photo : {"astronaut", "coffee"}) {
    Gray a, b;
    const Image frame = LoadPhoto(photo);
    ASSERT_TRUE(first->Run(frame, a));
    ASSERT_TRUE(last->Run(frame, b));
    EXPECT_EQ(MaxDifference(a, b), 0) << photo;
  }
}

TEST(XnnSegmenter, DynamicSizeRunsAt256AndLogitsMatchProbabilities) {
  auto base = MustLoad(ModelPath(kSquare));
  auto dynamic = MustLoad(FixturePath("square_dynamic.onnx"));
  auto logits = MustLoad(FixturePath("square_logits.onnx"));
  ASSERT_TRUE(base && dynamic && logits);
  EXPECT_EQ(dynamic->InputWidth(), 256);
  EXPECT_EQ(dynamic->InputHeight(), 256);
  for (const char* photo : {"astronaut", "coffee", "chelsea"}) {
    SCOPED_TRACE(photo);
    const Image frame = LoadPhoto(photo);
    Gray a, b, c;
    ASSERT_TRUE(base->Run(frame, a));
    ASSERT_TRUE(dynamic->Run(frame, b));
    // The smoother treats an output as logits only when some value lies outside [0, 1], so this
    // comparison relies on every photo giving at least one such value.
    ASSERT_TRUE(logits->Run(frame, c));
    EXPECT_EQ(MaxDifference(a, b), 0);
    EXPECT_LE(MaxDifference(a, c), 1);  // the logistic function computed two ways
  }
}

TEST(XnnSegmenter, RejectsModelsItCannotRunWithAClearMessage) {
  const std::string garbage = ScratchPath("not_a_model.onnx");
  // The temporary stream is destroyed at the end of this statement, which writes the text out and
  // closes the file before a case opens it. The file can be read, so the refusal has to come from
  // parsing it.
  std::ofstream(garbage) << "this is text, not a protobuf model\n";
  struct Case {
    std::string path;
    std::string message;
  };
  // The messages are fragments to search for, because full texts can also hold the path, which
  // depends on where the tests run.
  const Case cases[] = {
      {FixturePath("square_rank3.onnx"), "segmentation model input must be 4-D"},
      {FixturePath("square_softplus.onnx"),
       "segmentation model uses unsupported operator Softplus (node \"first_activation\")"},
      {FixturePath("square_pooled_output.onnx"), "output has fewer values (1) than its 256x256 input"},
      {FixturePath("square_reassigned.onnx"), "more than once"},
      {FixturePath("missing.onnx"), "cannot open segmentation model"},
      {garbage, "is not an ONNX model"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(CreateSegmenter(c.path, message), nullptr) << c.path;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.path << ": " << message;
  }
}

TEST(XnnSegmenter, DamagedModelFilesLoadOrFailWithAMessage) {
  // Random byte changes in the graph (stored after the weights) and the
  // weights: every copy must either load and run, or fail with a message.
  std::ifstream file(ModelPath(kLandscape), std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Stops here if the model could not be read, since an empty string would make the `% span` below
  // divide by zero. It also keeps the 8192-byte tail to less than half of the file.
  ASSERT_GT(original.size(), 16384u);
  // The fixed seed repeats the same damage on each run. Plain remainders are used because the
  // standard fixes this generator's sequence but not the results of its distributions.
  std::mt19937 rng(20261217);
  const std::string path = ScratchPath("damaged.onnx");
  int loaded = 0, refused = 0;
  for (int round = 0; round < 120; ++round) {
    std::string bytes = original;
    for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) {
      // About half of the changes go to the last 8192 bytes, where the graph is; spread evenly
      // over the file, they would rarely hit it.
      const size_t span = rng() % 2 ? 8192 : bytes.size();
      bytes[bytes.size() - 1 - rng() % span] = char(rng());
    }
    // Truncating starts each round from a fresh copy, and the temporary stream closes the file
    // before it is loaded.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::string message;
    auto segmenter = CreateSegmenter(path, message);
    if (segmenter) {
      ++loaded;
      Image frame;
      frame.Resize(64, 36);
      Gray mask;
      // Only success is required: changed weights may give any mask, so there is nothing to
      // compare it with.
      EXPECT_TRUE(segmenter->Run(frame, mask));
    } else {
      ++refused;
      EXPECT_FALSE(message.empty()) << "round " << round;
    }
  }
  // Both outcomes must occur, or the rounds would have tested only one of the two branches.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST(XnnSegmenter, LayersRunOnOurPoolAndThreadsLeaveTheMaskUnchanged) {
  // XNNPACK's loops must reach our pool (one per layer or more), and however
  // the layers are split between threads the masks are the same bytes.
  const int threads = std::min(4, AvailableCores());
  // The thread count is limited to the available cores, so on one core there is no pooled run to
  // compare.
  if (threads < 2) GTEST_SKIP() << "one core";
  for (const std::string& model : {kSquare, kLandscape}) {
    SCOPED_TRACE(model);
    auto single = MustLoad(ModelPath(model), 1);
    auto pooled = MustLoad(ModelPath(model), threads);
    ASSERT_TRUE(single && pooled);
    ASSERT_EQ(pooled->Threads(), threads);
    for (const char* photo : {"astronaut", "coffee", "chelsea"}) {
      SCOPED_TRACE(photo);
      const Image frame = LoadPhoto(photo);
      Gray one, many;
      // The counter is a running total that earlier inferences have already raised, so only
      // differences from this value mean anything.
      const uint64_t before = PooledXnnLoops();
      ASSERT_TRUE(single->Run(frame, one));
      EXPECT_EQ(PooledXnnLoops(), before);
      ASSERT_TRUE(pooled->Run(frame, many));
      EXPECT_GE(PooledXnnLoops() - before, 30u);
      // Exact equality also needs equal smoothing history, which holds because both segmenters
      // have run the same photos in the same order.
      EXPECT_EQ(MaxDifference(one, many), 0);
    }
  }
}

TEST(XnnThreadPool, SmallElementwiseLoopsStayOnTheCaller) {
  // A pass over 64 KiB in 4 KiB tiles is not worth a hand-off; one over 4 MiB
  // is split; the last loop of an inference always reaches the pool, whose
  // workers then go to sleep.
  pthreadpool_t pool = pthreadpool_create(2);
  // Shared by all threads that run tiles, hence the atomics. `caller` is set by its initializer on
  // the thread that creates the object, which is the one that starts the loop.
  struct Tiles {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    std::atomic<size_t> bytes{0};
  };
  auto run = [&](size_t range, uint32_t flags) {
    Tiles tiles;
    // The pool takes a plain function pointer, so the lambda captures nothing and reaches the
    // tallies through `context`.
    pthreadpool_parallelize_1d_tile_1d(pool, [](void* context, size_t, size_t count) {
      auto& t = *static_cast<Tiles*>(context);
      t.bytes += count;
      if (std::this_thread::get_id() != t.caller) ++t.elsewhere;
    }, &tiles, range, 4096, flags);
    // Wherever the tiles ran, their sizes must add up to the range: 16 tiles for 64 KiB, 1024 for
    // 4 MiB.
    EXPECT_EQ(tiles.bytes.load(), range);
    return tiles.elsewhere.load();
  };
  uint64_t before = PooledXnnLoops();
  EXPECT_EQ(run(64 << 10, 0), 0);
  EXPECT_EQ(PooledXnnLoops(), before);
  // The number of tiles run elsewhere is not checked, because scheduling decides how many the
  // workers get; the loop counter shows the hand-off reliably.
  run(4 << 20, 0);
  EXPECT_EQ(PooledXnnLoops(), before + 1);
  // The same small range that stayed on the caller above; only the flag differs, and it alone must
  // send the loop to the pool.
  run(64 << 10, PTHREADPOOL_FLAG_YIELD_WORKERS);
  EXPECT_EQ(PooledXnnLoops(), before + 2);
  pthreadpool_destroy(pool);
}

TEST(XnnSegmenter, EachLoadStartsWithoutSmoothingHistory) {
  std::string message;
  auto first = CreateSegmenter(ModelPath(kSquare), message);
  ASSERT_TRUE(first) << message;
  const Image astronaut = LoadPhoto("astronaut"), coffee = LoadPhoto("coffee");
  Gray history, fresh;
  ASSERT_TRUE(first->Run(astronaut, history));
  ASSERT_TRUE(first->Run(coffee, history));
  auto second = CreateSegmenter(ModelPath(kSquare), message);
  ASSERT_TRUE(second) << message;
  ASSERT_TRUE(second->Run(coffee, fresh));
  // Where the astronaut gave about 1 and the coffee photo gives 0, the first segmenter blends to
  // 0.4, which contrast turns into byte 86, while the fresh one stores 0.
  EXPECT_GT(MaxDifference(history, fresh), 50);  // the astronaut still shows in the first
  Gray again;
  // Loaded while the other two still exist, so equal masks show that the history belongs to each
  // segmenter and is not shared.
  auto third = CreateSegmenter(ModelPath(kSquare), message);
  ASSERT_TRUE(third->Run(coffee, again));
  EXPECT_EQ(MaxDifference(fresh, again), 0);
  EXPECT_EQ(first->Name(), "xnnpack-selfie");
}

TEST(XnnSegmenter, EmptyFrameHasNoMaskAndThreadsNeverExceedCores) {
  // Asks for far more threads than there are cores, so that the upper limit has to take effect.
  auto segmenter = MustLoad(ModelPath(kLandscape), 1000);
  ASSERT_TRUE(segmenter);
  EXPECT_LE(segmenter->Threads(), AvailableCores());
  EXPECT_GE(segmenter->Threads(), 1);
  Gray mask;
  EXPECT_FALSE(segmenter->Run(Image{}, mask));
  Image truncated;
  // Setting the fields directly, without Resize, leaves `data` empty. Run must notice this itself,
  // because sampling works out its addresses from the width and height.
  truncated.width = 64, truncated.height = 64;  // sizes without pixels
  EXPECT_FALSE(segmenter->Run(truncated, mask));
}

}  // namespace
}  // namespace omvia
