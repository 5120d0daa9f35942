// The "configure" map as the channel may deliver it: any keys, any kinds,
// any numbers. Reading it into the pipeline configuration and sanitising
// that never fails, and leaves the size and rate the pipeline relies on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/value.h"
#include "fuzz_check.h"
#include "pipeline/pipeline_config.h"
#include "plugin/configure_reader.h"

namespace {

// Consumes the fuzzer's bytes one decision at a time; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T>
  T raw() {
    T value{};
    auto* out = reinterpret_cast<uint8_t*>(&value);
    for (size_t i = 0; i < sizeof value; ++i) out[i] = next();
    return value;
  }
  std::string text() {
    std::string out;
    for (uint8_t length = next() % 16; length > 0; --length) out += static_cast<char>(next());
    return out;
  }
  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The keys the reader looks for, so the fuzzer reaches every field quickly.
const char* const kKeys[] = {"width", "height", "fps", "rotation", "mirror", "flip", "crop", "fit", "adjust",
                             "brightness", "contrast", "saturation", "exposure", "gamma", "temperature", "tint",
                             "hue", "sharpness", "vignette", "filter", "filterStrength", "chroma", "enabled",
                             "color", "threshold", "smoothness", "spill", "beautify", "background", "mode", "blur",
                             "autoFrame", "autoFramePadding", "lowLight", "pipSource", "pipRect", "fill", "stretch"};

engine::Value makeValue(Bytes& in, int depth);

engine::Value makeKey(Bytes& in) {
  const uint8_t choice = in.next();
  if (choice < 200) return std::string(kKeys[choice % std::size(kKeys)]);
  return in.text();
}

engine::Value makeValue(Bytes& in, int depth) {
  const uint8_t kind = in.next() % (depth < 4 ? 10 : 8);
  switch (kind) {
    case 0: return {};
    case 1: return in.next() % 2 == 1;
    case 2: return in.raw<int32_t>();
    case 3: return in.raw<int64_t>();
    case 4: return in.raw<double>();
    case 5: return makeKey(in);
    case 6: return engine::Bytes(in.next() % 8, in.next());
    case 7: return static_cast<double>(in.raw<int16_t>()) / 64.0;
    case 8: {
      engine::ValueList list;
      for (uint8_t n = in.next() % 6; n > 0 && !in.done(); --n) list.push_back(makeValue(in, depth + 1));
      return list;
    }
    default: {
      engine::ValueMap map;
      for (uint8_t n = in.next() % 12; n > 0 && !in.done(); --n) map[makeKey(in)] = makeValue(in, depth + 1);
      return map;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  omvia::PipelineConfig config;
  while (!in.done()) {
    engine::ValueMap map;
    for (uint8_t n = in.next() % 16; n > 0 && !in.done(); --n) map[makeKey(in)] = makeValue(in, 0);
    omvia_native::ReadConfigure(engine::Value(map), config);
    omvia::SanitiseConfig(config);
    FUZZ_CHECK(config.width % 4 == 0 && config.width >= 64 && config.width <= omvia::kMaxOutputSide);
    FUZZ_CHECK(config.height % 4 == 0 && config.height >= 64 && config.height <= omvia::kMaxOutputSide);
    FUZZ_CHECK(config.fps >= 1 && config.fps <= 120);
  }
  return 0;
}
