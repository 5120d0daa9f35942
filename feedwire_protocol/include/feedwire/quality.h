// Stream quality vocabulary shared by phone and receiver: resolution, codec,
// quality profile and audio sample rate. Each is written on the wire and in
// stored settings by its member name (the sample rate by its hertz value).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace feedwire {

class VideoResolution {
 public:
  enum Value : std::uint8_t { p360, p480, p720, p1080, p1440, p2160 };
  static constexpr std::array<Value, 6> all{p360, p480, p720, p1080, p1440, p2160};

  constexpr VideoResolution(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  std::string_view name() const;   // "p1080"
  std::string_view label() const;  // "1080p"; "2K" and "4K" for the two largest
  int width() const;
  int height() const;

  // The first member whose name or label equals the text; the fallback when
  // none does or the text is absent.
  static VideoResolution fromName(std::optional<std::string_view> text, VideoResolution fallback = p720);

  // `maximum` when it has fewer pixels than this resolution, else this one.
  VideoResolution clampTo(VideoResolution maximum) const;

 private:
  Value value_;
};

class VideoCodec {
 public:
  enum Value : std::uint8_t { h264, hevc, vp8 };
  static constexpr std::array<Value, 3> all{h264, hevc, vp8};

  constexpr VideoCodec(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  std::string_view name() const;
  std::string_view label() const;

  // The member whose name equals the text, else h264.
  static VideoCodec fromName(std::optional<std::string_view> text);

 private:
  Value value_;
};

class StreamProfile {
 public:
  enum Value : std::uint8_t { lowLatency, balanced, quality };
  static constexpr std::array<Value, 3> all{lowLatency, balanced, quality};

  constexpr StreamProfile(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  std::string_view name() const;
  std::string_view label() const;
  double bitrateFactor() const;

  // The member whose name equals the text, else balanced.
  static StreamProfile fromName(std::optional<std::string_view> text);

  // width × height × fps × 0.1 ÷ 1000 × factor, clamped to 400..40000 and
  // rounded half away from zero.
  int bitrateKbps(VideoResolution resolution, int fps) const;

 private:
  Value value_;
};

class AudioSampleRate {
 public:
  enum Value : std::uint8_t { low, medium, high };
  static constexpr std::array<Value, 3> all{low, medium, high};

  constexpr AudioSampleRate(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  std::string_view name() const;
  int hz() const;
  std::string_view label() const;

  // The member whose hertz value equals the number, else high.
  static AudioSampleRate fromHz(std::optional<std::int64_t> hz);

 private:
  Value value_;
};

}  // namespace feedwire
