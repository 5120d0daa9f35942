// Each image operation against its OpenCV counterpart and against a memcpy of
// the same number of bytes, at 1280 x 720 and 1920 x 1080, on one thread and
// with the row pool (OpenCV with its own default threads). The closing table
// gives the ratios of the median times (use --benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "imaging/blur.h"
#include "imaging/color_processor.h"
#include "imaging/convert.h"
#include "imaging/masked.h"
#include "imaging/orient.h"
#include "imaging/parallel_for.h"
#include "imaging/resample.h"

namespace {

using omvia::Image;

struct Size {
  int w, h;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}};

Image RandomImage(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Image im;
  im.Resize(w, h);
  for (auto& b : im.data) b = static_cast<uint8_t>(rng());
  return im;
}

cv::Mat Wrap(Image& im) { return cv::Mat(im.height, im.width, CV_8UC4, im.data.data()); }

// One timed body per side; the fixture state lives in the closure.
using Body = std::function<void()>;
struct Case {
  std::string op;
  Size size;
  std::function<Body()> ours, opencv;
  size_t bytes;  // bytes the memcpy side copies
};

// Single-threaded rows limit both libraries to the calling thread.
struct Threads {
  bool pooled;
  std::unique_ptr<omvia::ScopedThreadLimit> limit;
  explicit Threads(bool pool) : pooled(pool) {
    if (!pool) limit = std::make_unique<omvia::ScopedThreadLimit>(1);
    cv::setNumThreads(pool ? -1 : 1);
  }
};

void Run(benchmark::State& state, const std::function<Body()>& make, bool pooled) {
  Body body = make();
  Threads threads(pooled);
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Size s : kSizes) {
    const size_t frameBytes = size_t(s.w) * s.h * 4;
    // Resample: the other size scaled into this one.
    const Size from = s.w == 1280 ? Size{1920, 1080} : Size{1280, 720};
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
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 2));
                       auto dst = std::make_shared<cv::Mat>();
                       return Body([=] { cv::blur(Wrap(*src), *dst, cv::Size(17, 17), cv::Point(-1, -1), cv::BORDER_REPLICATE); });
                     },
                     frameBytes});
    cases.push_back({"ColorProcessor::Apply", s,
                     [=] {
                       auto im = std::make_shared<Image>(RandomImage(s.w, s.h, 3));
                       auto cp = std::make_shared<omvia::ColorProcessor>();
                       omvia::ColorAdjust a;
                       a.brightness = 0.1f, a.contrast = 0.2f, a.saturation = 0.3f, a.hue = 10;
                       a.filter = omvia::kLookWarm;
                       cp->Build(a);
                       return Body([=] { cp->Apply(*im); });
                     },
                     [=] {
                       auto src = std::make_shared<Image>(RandomImage(s.w, s.h, 3));
                       auto lut = std::make_shared<cv::Mat>(1, 256, CV_8UC4);
                       for (int i = 0; i < 256; ++i) lut->at<cv::Vec4b>(0, i) = cv::Vec4b(uint8_t(255 - i), uint8_t(i), uint8_t(i / 2), uint8_t(i));
                       auto m = std::make_shared<cv::Mat>(4, 5, CV_32F, cv::Scalar(0.1));
                       m->at<float>(3, 3) = 1;
                       auto tmp = std::make_shared<cv::Mat>(), dst = std::make_shared<cv::Mat>();
                       return Body([=] {
                         cv::LUT(Wrap(*src), *lut, *tmp);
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
                       auto a = std::make_shared<Image>(RandomImage(s.w, s.h, 7));
                       auto b = std::make_shared<Image>(RandomImage(s.w, s.h, 6));
                       auto w1 = std::make_shared<cv::Mat>(s.h, s.w, CV_32F), w2 = std::make_shared<cv::Mat>();
                       cv::randu(*w1, 0.0f, 1.0f);
                       *w2 = 1.0f - *w1;
                       auto dst = std::make_shared<cv::Mat>();
                       return Body([=] { cv::blendLinear(Wrap(*a), Wrap(*b), *w1, *w2, *dst); });
                     },
                     frameBytes});
  }
  return cases;
}

std::string Name(const Case& c, const char* side, bool pooled) {
  return c.op + "/" + side + "/" + std::to_string(c.size.w) + "x" + std::to_string(c.size.h) +
         (pooled ? "/pool" : "/1thread");
}

// Keeps the median (or the only) real time of every benchmark by name.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    for (bool pooled : {false, true}) {
      benchmark::RegisterBenchmark(Name(c, "omvia", pooled).c_str(), [=](benchmark::State& st) { Run(st, c.ours, pooled); })
          ->Unit(benchmark::kMicrosecond)->UseRealTime();
      benchmark::RegisterBenchmark(Name(c, "opencv", pooled).c_str(), [=](benchmark::State& st) { Run(st, c.opencv, pooled); })
          ->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    const size_t bytes = c.bytes;
    benchmark::RegisterBenchmark(Name(c, "memcpy", false).c_str(), [=](benchmark::State& st) {
      std::vector<uint8_t> a(bytes, 1), b(bytes);
      for (auto _ : st) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
      }
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\n%-28s %-10s %-8s %10s %10s %10s %8s %8s\n", "operation", "size", "threads", "omvia us",
              "opencv us", "memcpy us", "/opencv", "/memcpy");
  for (const Case& c : cases) {
    for (bool pooled : {false, true}) {
      auto find = [&](const std::string& name) {
        auto it = collector.times.find(name);
        return it == collector.times.end() ? 0.0 : it->second;
      };
      const double ours = find(Name(c, "omvia", pooled)), cv = find(Name(c, "opencv", pooled)),
                   copy = find(Name(c, "memcpy", false));
      if (ours == 0) continue;
      std::printf("%-28s %4dx%-5d %-8s %10.1f %10.1f %10.1f %8.2f %8.2f\n", c.op.c_str(), c.size.w, c.size.h,
                  pooled ? "pool" : "1", ours, cv, copy, cv > 0 ? ours / cv : 0.0, copy > 0 ? ours / copy : 0.0);
    }
  }
  return 0;
}
