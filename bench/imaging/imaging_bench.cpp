// Each image operation against OpenCV's fastest equivalent route and against a
// memcpy of the same number of bytes, at 1280 x 720 and 1920 x 1080, on one
// thread and on the whole row pool (OpenCV given the same number of threads,
// the memcpy split over the pool). Every iteration times the three side by
// side, alternating which goes first, so they see the same machine load; the
// counters give the three medians and the ratios ours / OpenCV and
// ours / memcpy, and the closing table repeats them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "imaging/background.h"
#include "imaging/blur.h"
#include "imaging/color_processor.h"
#include "imaging/convert.h"
#include "imaging/mask_mapping.h"
#include "imaging/masked.h"
#include "imaging/orient.h"
#include "imaging/parallel_for.h"
#include "imaging/resample.h"

namespace {

using omvia::Image;

struct Size {
  int w, h;
};
// Cases picks the Resample source by testing for a width of 1280, so an entry with another width
// would be scaled from 1280 x 720.
const Size kSizes[] = {{1280, 720}, {1920, 1080}};

// The same seed and size give the same bytes on every call, which is how the two sides of a case
// get identical pictures. Each generator draw fills one byte with its low eight bits, alpha
// included.
Image RandomImage(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Image im;
  im.Resize(w, h);
  for (auto& b : im.data) b = static_cast<uint8_t>(rng());
  return im;
}

// The Mat is only a header over the image's own pixels, so the image must outlive it and must not
// be resized meanwhile. No step is passed, so OpenCV takes the rows to be packed at width * 4
// bytes.
cv::Mat Wrap(Image& im) { return cv::Mat(im.height, im.width, CV_8UC4, im.data.data()); }

// One timed body per side; the fixture state lives in the closure.
using Body = std::function<void()>;
// ours and opencv are factories: calling one builds its pictures and returns the body to time.
// Listing the cases therefore allocates no frames, and set-up stays out of the measurements.
struct Case {
  std::string op;
  Size size;
  std::function<Body()> ours, opencv;
  size_t bytes;  // bytes the memcpy side copies
};

// The clobber comes before the second clock reading, so the compiler has to treat the body's
// writes to memory as needed and finish them inside the timed span.
double Seconds(const Body& body) {
  const auto t0 = std::chrono::steady_clock::now();
  body();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy because nth_element reorders it. There must be at least one value; for an even
// count the upper of the two middle values is returned, so of four samples it is the third
// smallest.
double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The reference copy: one memcpy on the caller, or one per row of a frame
// spread over the row pool like our pooled operations.
Body Memcpy(size_t bytes, bool pooled) {
  // The buffers are held by shared pointers because a std::function copies its closure: copies of
  // the body then share one pair of buffers instead of duplicating them.
  auto from = std::make_shared<std::vector<uint8_t>>(bytes, 1);
  auto to = std::make_shared<std::vector<uint8_t>>(bytes);
  if (!pooled) return [=] { std::memcpy(to->data(), from->data(), bytes); };
  return [=] {
    // The slice count is fixed whatever the frame size, and the slice length is rounded up so that
    // 1080 slices cover every byte. For 1280 x 720, 3,686,400 / 1080 gives 3414 bytes, 720 too
    // many in total; for 1920 x 1080 it is exactly 7680.
    constexpr int kRows = 1080;
    const size_t rowBytes = (bytes + kRows - 1) / kRows;
    omvia::ParallelFor(kRows, rowBytes, [&](int begin, int end) {
      // Both ends are clamped to the buffer because of that rounding. With 3414-byte slices the
      // last one would end at 3,687,120 and is cut to 3,686,400. For small copies whole slices can
      // lie past the end; first and last are then equal and nothing is copied.
      const size_t first = std::min(bytes, begin * rowBytes), last = std::min(bytes, end * rowBytes);
      std::memcpy(to->data() + first, from->data() + first, last - first);
    });
  };
}

// Threads taking part: 1, or the caller and every pool worker.
int ThreadCount(bool pooled) { return pooled ? omvia::ParallelWorkers() + 1 : 1; }

// The thread counts are set before the fixtures are built and warmed up, so the first runs already
// use the count being measured. OpenCV's setting is global to the process and outlasts this call,
// which is why every benchmark sets it again.
void SideBySide(benchmark::State& state, const Case& c, bool pooled) {
  const int threads = ThreadCount(pooled);
  omvia::ScopedThreadLimit limit(threads);
  cv::setNumThreads(threads);
  const Body ours = c.ours(), theirs = c.opencv(), copy = Memcpy(c.bytes, pooled);
  ours(), theirs(), copy();  // first runs allocate
  std::vector<double> tOurs, tTheirs, tCopy;
  // OpenCV sits in the middle and ours moves around it: ours, OpenCV, copy in one iteration, then
  // OpenCV, ours, copy in the next. The copy is last both times.
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) tOurs.push_back(Seconds(ours));
    tTheirs.push_back(Seconds(theirs));
    if (!oursFirst) tOurs.push_back(Seconds(ours));
    tCopy.push_back(Seconds(copy));
    oursFirst = !oursFirst;
    // Only our time is handed to the library, so its reported time and its choice of iteration
    // count follow our side alone. Exactly one of the two branches above has run, so back() is
    // this iteration's sample.
    state.SetIterationTime(tOurs.back());
  }
  const double o = Median(tOurs), t = Median(tTheirs), m = Median(tCopy);
  // main looks these counters up by the same strings for the closing table; a key renamed only
  // here would print as 0 there.
  state.counters["omvia_us"] = o * 1e6;
  state.counters["opencv_us"] = t * 1e6;
  state.counters["memcpy_us"] = m * 1e6;
  // Below 1 means ours is faster: 500 us against 1000 us gives 0.5.
  state.counters["vs_opencv"] = o / t;
  state.counters["vs_memcpy"] = o / m;
  state.counters["threads"] = threads;
}

// The order here is the order of both the benchmark runs and the closing table. The factories
// capture by value because they are called long after the loop variables are gone.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Size s : kSizes) {
    // The cast comes first so that the whole product is computed as size_t: 3,686,400 bytes at
    // 1280 x 720 and 8,294,400 at 1920 x 1080.
    const size_t frameBytes = size_t(s.w) * s.h * 4;
    // Resample: the other size scaled into this one.
    const Size from = s.w == 1280 ? Size{1920, 1080} : Size{1280, 720};
    // One size measures shrinking by 1.5 and the other enlarging by 1.5, so the two rows are
    // different work and not just different amounts of it.
    cases.push_back({"Resample bilinear", s,
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(from.w, from.h, 1));
                       auto dst = std::make_shared<Image>();
                       dst->Resize(s.w, s.h);
                       return Body([=] { omvia::Resample(*src, 0, 0, float(from.w), float(from.h), *dst, 0, 0, s.w, s.h); });
                     },
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(from.w, from.h, 1));
                       auto dst = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC4);
                       return Body([=] { cv::resize(Wrap(*src), *dst, cv::Size(s.w, s.h), 0, 0, cv::INTER_LINEAR); });
                     },
                     frameBytes});
    // The horizontal pass writes tmp and the vertical pass reads it, so their order matters. A
    // radius of 8 means 2 * 8 + 1 = 17 pixels, hence the 17 x 17 kernel on the OpenCV side.
    cases.push_back({"BoxBlurH+V r=8", s,
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 2));
                       auto tmp = std::make_shared<Image>(), dst = std::make_shared<Image>();
                       return Body([=] {
                         omvia::BoxBlurH(*src, 8, *tmp);
                         omvia::BoxBlurV(*tmp, 8, *dst);
                       });
                     },
                     [=] {
                       // Ours leaves alpha at 255, so OpenCV blurs the three colour channels only.
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 2));
                       auto bgr = std::make_shared<cv::Mat>(), dst = std::make_shared<cv::Mat>();
                       // The conversion to three channels happens in the factory, so it does not
                       // count in OpenCV's time.
                       cv::cvtColor(Wrap(*src), *bgr, cv::COLOR_BGRA2BGR);
                       return Body([=] { cv::blur(*bgr, *dst, cv::Size(17, 17), cv::Point(-1, -1), cv::BORDER_REPLICATE); });
                     },
                     frameBytes});
    cases.push_back({"ColorProcessor::Apply", s,
                     [=] {
                       auto im = std::make_shared<Image>(RandomImage(s.w, s.h, 3));
                       auto cp = std::make_shared<omvia::ColorProcessor>();
                       omvia::ColorAdjust a;
                       a.brightness = 0.1f, a.contrast = 0.2f, a.saturation = 0.3f, a.hue = 10;
                       a.filter = omvia::kLookWarm;
                       // Build runs once in the factory, so only Apply is timed. The body hands
                       // Apply the same image every time, because restoring the picture between
                       // runs would be timed as well.
                       cp->Build(a);
                       return Body([=] { cp->Apply(*im); });
                     },
                     [=] {
                       // OpenCV's fast route: tables and a 3 x 4 matrix on three channels.
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 3));
                       auto bgr = std::make_shared<cv::Mat>();
                       cv::cvtColor(Wrap(*src), *bgr, cv::COLOR_BGRA2BGR);
                       auto lut = std::make_shared<cv::Mat>(1, 256, CV_8UC3);
                       // Each channel has its own table: the first is inverted, the second
                       // unchanged and the third halved, so an input of 200 becomes 55, 200 and
                       // 100.
                       for (int i = 0; i < 256; ++i) lut->at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(255 - i), uint8_t(i), uint8_t(i / 2));
                       // All twelve coefficients are 0.1, the fourth column being a constant added
                       // to each result. The values 55, 200 and 100 give 0.1 * 355 + 0.1 = 35.6,
                       // stored as 36 in all three channels.
                       auto m = std::make_shared<cv::Mat>(3, 4, CV_32F, cv::Scalar(0.1));
                       auto tmp = std::make_shared<cv::Mat>(), dst = std::make_shared<cv::Mat>();
                       return Body([=] {
                         cv::LUT(*bgr, *lut, *tmp);
                         cv::transform(*tmp, *dst, *m);
                       });
                     },
                     frameBytes});
    cases.push_back({"Orient 90", s,
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 4));
                       auto dst = std::make_shared<Image>();
                       return Body([=] { omvia::Orient(src->data.data(), s.w, s.h, s.w * 4, 90, false, false, *dst); });
                     },
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 4));
                       auto dst = std::make_shared<cv::Mat>();
                       return Body([=] { cv::rotate(Wrap(*src), *dst, cv::ROTATE_90_CLOCKWISE); });
                     },
                     frameBytes});
    // The reference copy is the size of the four-byte source, not of the three-byte result, so
    // vs_memcpy compares with copying 3,686,400 bytes while OpenCV writes 2,764,800 at 1280 x 720.
    cases.push_back({"ToBgr24", s,
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 5));
                       auto dst = std::make_shared<std::vector<uint8_t>>();
                       return Body([=] { omvia::ToBgr24(*src, *dst); });
                     },
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 5));
                       auto dst = std::make_shared<cv::Mat>();
                       return Body([=] { cv::cvtColor(Wrap(*src), *dst, cv::COLOR_BGRA2BGR); });
                     },
                     frameBytes});
    // The mask produced has half the frame's width and height and one byte per pixel, a sixteenth
    // of the frame's bytes: 640 x 360 = 230,400 = 3,686,400 / 16. That is what the reference
    // copies.
    cases.push_back({"MapMaskToOutput 256x144", s,
                     [=] {
                       auto seg = std::make_shared<omvia::Gray>();
                       seg->Resize(256, 144);
                       std::mt19937 rng(9);
                       for (auto& b : seg->data) b = uint8_t(rng());
                       const omvia::Placement p = omvia::PlaceRect(s.w, s.h, omvia::RectF{}, omvia::kFitFill, s.w, s.h);
                       auto dst = std::make_shared<omvia::Gray>();
                       return Body([=] { omvia::MapMaskToOutput(p, s.w, s.h, s.w, s.h, s.w / 2, s.h / 2, *seg, *dst); });
                     },
                     [=] {
                       auto seg = std::make_shared<cv::Mat>(144, 256, CV_8U);
                       // The upper bound of randu is exclusive, so the bytes run from 0 to 255.
                       cv::randu(*seg, 0, 256);
                       auto dst = std::make_shared<cv::Mat>();
                       return Body([=] { cv::resize(*seg, *dst, cv::Size(s.w / 2, s.h / 2), 0, 0, cv::INTER_LINEAR); });
                     },
                     frameBytes / 16});
    cases.push_back({"Blurred background composite", s,
                     [=] {
                       auto frame = std::make_shared<Image>(RandomImage(s.w, s.h, 10));
                       auto mask = std::make_shared<omvia::Gray>();
                       mask->Resize(s.w / 2, s.h / 2);
                       std::mt19937 rng(11);
                       for (auto& b : mask->data) b = uint8_t(rng());
                       // The mutex, version and state live beside the pictures in the closure, so
                       // every iteration passes the same objects. A mutex cannot be copied but a
                       // std::function must be, hence the shared pointer.
                       auto lock = std::make_shared<std::mutex>();
                       auto state = std::make_shared<omvia::BackgroundState>();
                       auto none = std::make_shared<Image>();
                       auto version = std::make_shared<uint64_t>(0);
                       const omvia::BackgroundSettings blur{omvia::kBackgroundBlur, 8};
                       return Body([=] { omvia::CompositeBackground(blur, *mask, *frame, *lock, *none, *version, *state); });
                     },
                     [=] {
                       // Quarter size, two 17 x 17 box blurs, back to full size, the
                       // half-size mask stretched and turned into weights, then blended.
                       auto frame = std::make_shared<Image>(RandomImage(s.w, s.h, 10));
                       auto mask = std::make_shared<cv::Mat>(s.h / 2, s.w / 2, CV_8U);
                       cv::randu(*mask, 0, 256);
                       auto small = std::make_shared<cv::Mat>(), tmp = std::make_shared<cv::Mat>();
                       auto bg = std::make_shared<cv::Mat>(), fullMask = std::make_shared<cv::Mat>();
                       auto w1 = std::make_shared<cv::Mat>(), w2 = std::make_shared<cv::Mat>();
                       auto dst = std::make_shared<cv::Mat>();
                       return Body([=] {
                         // Area interpolation averages 4 x 4 source pixels into one, giving 320 x
                         // 180 or 480 x 270. A 17-pixel window there spans 68 pixels of the full
                         // frame.
                         cv::resize(Wrap(*frame), *small, cv::Size(s.w / 4, s.h / 4), 0, 0, cv::INTER_AREA);
                         cv::blur(*small, *tmp, cv::Size(17, 17), cv::Point(-1, -1), cv::BORDER_REPLICATE);
                         // The second blur writes back into small, which the first has finished
                         // reading, so two buffers serve both passes.
                         cv::blur(*tmp, *small, cv::Size(17, 17), cv::Point(-1, -1), cv::BORDER_REPLICATE);
                         cv::resize(*small, *bg, cv::Size(s.w, s.h), 0, 0, cv::INTER_LINEAR);
                         cv::resize(*mask, *fullMask, cv::Size(s.w, s.h), 0, 0, cv::INTER_LINEAR);
                         fullMask->convertTo(*w1, CV_32F, 1.0 / 255);
                         // The two weights add up to 1 at each pixel. A mask byte of 51 gives 0.2
                         // for the frame and 0.8 for the background, so 200 over 100 blends to
                         // 120; 255 keeps the frame.
                         cv::subtract(cv::Scalar(1.0), *w1, *w2);
                         cv::blendLinear(Wrap(*frame), *bg, *w1, *w2, *dst);
                       });
                     },
                     frameBytes});
    cases.push_back({"Composite (full-size mask)", s,
                     [=] {
                       auto bg = std::make_shared<Image>(RandomImage(s.w, s.h, 6));
                       auto dst = std::make_shared<Image>(RandomImage(s.w, s.h, 7));
                       auto mask = std::make_shared<omvia::Gray>();
                       mask->Resize(s.w, s.h);
                       std::mt19937 rng(8);
                       for (auto& b : mask->data) b = uint8_t(rng());
                       return Body([=] { omvia::Composite(*bg, *mask, *dst); });
                     },
                     [=] {
                       // blendLinear wants float weights: turning the same byte mask
                       // into them is part of OpenCV's route.
                       auto a = std::make_shared<Image>(RandomImage(s.w, s.h, 7));
                       auto b = std::make_shared<Image>(RandomImage(s.w, s.h, 6));
                       auto mask = std::make_shared<cv::Mat>(s.h, s.w, CV_8U);
                       cv::randu(*mask, 0, 256);
                       auto w1 = std::make_shared<cv::Mat>(), w2 = std::make_shared<cv::Mat>();
                       auto dst = std::make_shared<cv::Mat>();
                       return Body([=] {
                         mask->convertTo(*w1, CV_32F, 1.0 / 255);
                         cv::subtract(cv::Scalar(1.0), *w1, *w2);
                         cv::blendLinear(Wrap(*a), Wrap(*b), *w1, *w2, *dst);
                       });
                     },
                     frameBytes});
  }
  return cases;
}

// Serves both as the registered benchmark name and as the key main uses to find the results, for
// example "Orient 90/1280x720/pool". Two cases with the same op and size would overwrite each
// other's counters.
std::string Name(const Case& c, bool pooled) {
  return c.op + "/" + std::to_string(c.size.w) + "x" + std::to_string(c.size.h) + (pooled ? "/pool" : "/1thread");
}

// Keeps the counters of the median (or the only) run of every benchmark.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, benchmark::UserCounters> counters;
  // Passes the runs on to the console reporter after picking out the counters, so the usual output
  // still appears.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With several repetitions the individual runs are skipped and the median aggregate is kept;
      // without repetitions there is no aggregate and the single run is taken.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      // The function name is the name as registered. The full run name also carries suffixes such
      // as the manual time marker and would not match Name().
      if (median || single) counters[run.run_name.function_name] = run.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    for (bool pooled : {false, true}) {
      // The lambda copies the case and the flag, so it does not depend on the loop variables when
      // the library calls it later, possibly several times while it settles the iteration count.
      benchmark::RegisterBenchmark(Name(c, pooled).c_str(), [=](benchmark::State& st) { SideBySide(st, c, pooled); })
          ->Unit(benchmark::kMicrosecond)
          ->UseManualTime();
    }
  }
  // Removes the flags the library knows from argv, among them the filter and repetition options
  // that decide what the collector receives.
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  // The column widths must agree with the row format below. The first is 28 because the longest
  // operation name has 28 characters.
  std::printf("\n%-28s %-10s %-8s %10s %10s %10s %8s %8s\n", "operation", "size", "threads", "omvia us",
              "opencv us", "memcpy us", "/opencv", "/memcpy");
  for (const Case& c : cases) {
    for (bool pooled : {false, true}) {
      auto it = collector.counters.find(Name(c, pooled));
      // A benchmark excluded by the command-line filter left no entry, so its row is omitted.
      if (it == collector.counters.end()) continue;
      // A counter that was not recorded reads as 0. Counters are stored as doubles, which is why
      // the thread count is cast back to int for printing.
      auto value = [&](const char* key) {
        auto found = it->second.find(key);
        return found == it->second.end() ? 0.0 : double(found->second);
      };
      std::printf("%-28s %4dx%-5d %-8d %10.1f %10.1f %10.1f %8.2f %8.2f\n", c.op.c_str(), c.size.w, c.size.h,
                  int(value("threads")), value("omvia_us"), value("opencv_us"), value("memcpy_us"),
                  value("vs_opencv"), value("vs_memcpy"));
    }
  }
  return 0;
}
