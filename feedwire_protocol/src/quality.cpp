/*
 * Gives the quality enums their names, labels and numbers from constant tables, and derives a
 * video bitrate from them. Accessors index a table directly with the enum value, so the rows must
 * stand in the order of those values. Lookups from text or hertz go through findMember and end in
 * a fallback when the input is absent or unmatched.
 */
#include "feedwire/quality.h"

#include <algorithm>
#include <cmath>

namespace feedwire {
namespace {

struct ResolutionRow {
  std::string_view name;
  std::string_view label;
  int width;
  int height;
};
// The labels of the last two rows do not follow the height, so "1440p" and "2160p" match neither
// column.
constexpr std::array<ResolutionRow, 6> kResolutions{{
    {"p360", "360p", 640, 360},
    {"p480", "480p", 640, 480},
    {"p720", "720p", 1280, 720},
    {"p1080", "1080p", 1920, 1080},
    {"p1440", "2K", 2560, 1440},
    {"p2160", "4K", 3840, 2160},
}};

struct NamedRow {
  std::string_view name;
  std::string_view label;
};
constexpr std::array<NamedRow, 3> kCodecs{{{"h264", "H.264"}, {"hevc", "HEVC (H.265)"}, {"vp8", "VP8"}}};

struct ProfileRow {
  std::string_view name;
  std::string_view label;
  double factor;
};
constexpr std::array<ProfileRow, 3> kProfiles{{
    {"lowLatency", "Low latency", 0.7},
    {"balanced", "Balanced", 1.0},
    {"quality", "Best quality", 1.6},
}};

struct SampleRateRow {
  std::string_view name;
  int hz;
  std::string_view label;
};
constexpr std::array<SampleRateRow, 3> kSampleRates{{
    {"low", 16000, "16 kHz"},
    {"medium", 44100, "44.1 kHz"},
    {"high", 48000, "48 kHz"},
}};

// The first member of `all` whose row satisfies `matches`, or none.
template <class E, std::size_t N, class Rows, class Match>
std::optional<E> findMember(const std::array<typename E::Value, N>& all, const Rows& rows, Match matches) {
  // Walks the enum members rather than the rows, so a hit is already a typed value; rows[member]
  // relies on the same row order as the accessors.
  for (auto member : all) {
    if (matches(rows[member])) return E(member);
  }
  return std::nullopt;
}

}  // namespace

std::string_view VideoResolution::name() const { return kResolutions[value_].name; }
std::string_view VideoResolution::label() const { return kResolutions[value_].label; }
int VideoResolution::width() const { return kResolutions[value_].width; }
int VideoResolution::height() const { return kResolutions[value_].height; }

VideoResolution VideoResolution::fromName(std::optional<std::string_view> text, VideoResolution fallback) {
  if (!text) return fallback;
  // Either column matches, compared exactly: "p1080" and "1080p" give the same member, "P1080"
  // gives the fallback.
  auto found = findMember<VideoResolution>(all, kResolutions, [&](const ResolutionRow& row) {
    return row.name == *text || row.label == *text;
  });
  return found.value_or(fallback);
}

VideoResolution VideoResolution::clampTo(VideoResolution maximum) const {
  // Compares areas, since widths can tie: 640x480 is 307200 pixels, 640x360 is 230400. With equal
  // areas the current value stays.
  auto pixels = [](VideoResolution r) { return static_cast<long long>(r.width()) * r.height(); };
  return pixels(maximum) < pixels(*this) ? maximum : *this;
}

std::string_view VideoCodec::name() const { return kCodecs[value_].name; }
std::string_view VideoCodec::label() const { return kCodecs[value_].label; }

VideoCodec VideoCodec::fromName(std::optional<std::string_view> text) {
  if (!text) return h264;
  // Labels are not consulted here, so "VP8" does not find vp8 and ends as h264.
  auto found = findMember<VideoCodec>(all, kCodecs, [&](const NamedRow& row) { return row.name == *text; });
  return found.value_or(h264);
}

std::string_view StreamProfile::name() const { return kProfiles[value_].name; }
std::string_view StreamProfile::label() const { return kProfiles[value_].label; }
double StreamProfile::bitrateFactor() const { return kProfiles[value_].factor; }

StreamProfile StreamProfile::fromName(std::optional<std::string_view> text) {
  if (!text) return balanced;
  auto found = findMember<StreamProfile>(all, kProfiles, [&](const ProfileRow& row) { return row.name == *text; });
  return found.value_or(balanced);
}

int StreamProfile::bitrateKbps(VideoResolution resolution, int fps) const {
  // Spends 0.1 bit per pixel, scaled by the profile: 1920 * 1080 * 30 * 0.1 / 1000 is 6220.8,
  // times 1.6 is 9953.28. Starting from a double keeps a large fps from overflowing int.
  double kbps = static_cast<double>(resolution.width()) * resolution.height() * fps * 0.1 / 1000.0 * bitrateFactor();
  // Clamping before the cast keeps the result within int; a zero or negative fps ends at 400.
  return static_cast<int>(std::round(std::clamp(kbps, 400.0, 40000.0)));
}

std::string_view AudioSampleRate::name() const { return kSampleRates[value_].name; }
int AudioSampleRate::hz() const { return kSampleRates[value_].hz; }
std::string_view AudioSampleRate::label() const { return kSampleRates[value_].label; }

AudioSampleRate AudioSampleRate::fromHz(std::optional<std::int64_t> hz) {
  if (!hz) return high;
  // The table's int is widened to 64 bits for the comparison, so a huge input cannot wrap round to
  // a known rate.
  auto found = findMember<AudioSampleRate>(all, kSampleRates, [&](const SampleRateRow& row) { return row.hz == *hz; });
  return found.value_or(high);
}

}  // namespace feedwire
