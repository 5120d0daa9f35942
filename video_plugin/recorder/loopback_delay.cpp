#include "recorder/loopback_delay.h"

#include <algorithm>
#include <cmath>

namespace omvia {
namespace {

// Envelopes that swing less than this (full scale 1) hold nothing to align:
// about -60 dBFS for what the player hands on, and ten times less for the
// capture, which the output's volume may have turned down.
constexpr double kMinPlayedSwing = 1e-3;
constexpr double kMinCapturedSwing = 1e-4;
// A steady sound (a held tone, a hum) swings by less than this part of its
// level: any shift matches it about as well as any other.
constexpr double kMinPlayedRelativeSwing = 0.15;
// Loudness is averaged over this many bins on either side: a low tone's
// ripple from bin to bin says nothing about where its sound is.
constexpr int kSmoothing = 5;
// Changes are taken over this many bins.
constexpr size_t kChangeSpan = 4;

// Root of the mean square around each bin.
std::vector<double> Envelope(const std::vector<float>& meanSquares) {
  const int count = static_cast<int>(meanSquares.size());
  std::vector<double> envelope(meanSquares.size());
  for (int i = 0; i < count; ++i) {
    const int from = std::max(0, i - kSmoothing), to = std::min(count - 1, i + kSmoothing);
    double sum = 0;
    for (int j = from; j <= to; ++j) sum += std::max(0.0f, meanSquares[j]);
    envelope[i] = std::sqrt(sum / (to - from + 1));
  }
  return envelope;
}

// How the envelope changes from bin to bin: its onsets and decays, sharper
// to align than the envelope itself and free of slow changes in other sound.
std::vector<double> Changes(const std::vector<double>& envelope) {
  std::vector<double> changes(envelope.size() - kChangeSpan);
  for (size_t i = 0; i < changes.size(); ++i) changes[i] = envelope[i + kChangeSpan] - envelope[i];
  return changes;
}

bool Swings(const std::vector<double>& envelope, size_t from, size_t count, double minSwing, double minRelative) {
  double sum = 0, sumSquares = 0;
  for (size_t i = from; i < from + count; ++i) {
    sum += envelope[i];
    sumSquares += envelope[i] * envelope[i];
  }
  const double mean = sum / static_cast<double>(count);
  const double swing = std::sqrt(std::max(0.0, sumSquares / static_cast<double>(count) - mean * mean));
  return swing >= minSwing && swing >= minRelative * mean;
}

}  // namespace

std::optional<int64_t> EstimateLoopbackDelay(const std::vector<float>& played, const std::vector<float>& captured,
                                             const LoopbackDelaySearch& search) {
  const size_t lags = static_cast<size_t>(search.maxLagBins);
  if (captured.size() <= kChangeSpan + 1 || played.size() != captured.size() + 2 * lags) return std::nullopt;
  const std::vector<double> capturedEnvelope = Envelope(captured);
  const std::vector<double> playedEnvelope = Envelope(played);
  if (!Swings(capturedEnvelope, 0, captured.size(), kMinCapturedSwing, 0) ||
      !Swings(playedEnvelope, lags, captured.size(), kMinPlayedSwing, kMinPlayedRelativeSwing)) {
    return std::nullopt;
  }
  const std::vector<double> c = Changes(capturedEnvelope);
  const std::vector<double> p = Changes(playedEnvelope);
  const size_t n = c.size();

  double mean = 0;
  for (double v : c) mean += v;
  mean /= static_cast<double>(n);
  double spread = 0;  // sum of squared deviations
  std::vector<double> centred(n);
  for (size_t i = 0; i < n; ++i) {
    centred[i] = c[i] - mean;
    spread += centred[i] * centred[i];
  }
  if (spread <= 0) return std::nullopt;

  // Running sums of the played envelope give each shifted window's mean and
  // spread in constant time.
  std::vector<double> sum(p.size() + 1, 0), sumSquares(p.size() + 1, 0);
  for (size_t j = 0; j < p.size(); ++j) {
    sum[j + 1] = sum[j] + p[j];
    sumSquares[j + 1] = sumSquares[j] + p[j] * p[j];
  }
  auto windowSpread = [&](size_t start) {
    const double s = sum[start + n] - sum[start];
    return sumSquares[start + n] - sumSquares[start] - s * s / static_cast<double>(n);
  };

  // correlation[k]: captured(t) against played(t - (k - lags) bins).
  std::vector<double> correlation(2 * lags + 1, -1);
  size_t best = 0;
  for (size_t k = 0; k <= 2 * lags; ++k) {
    const size_t start = 2 * lags - k;
    const double playedSpread = windowSpread(start);
    if (playedSpread <= 0) continue;
    double dot = 0;  // the captured side is centred, so the played mean drops out
    for (size_t i = 0; i < n; ++i) dot += centred[i] * p[start + i];
    correlation[k] = dot / std::sqrt(spread * playedSpread);
    if (correlation[k] > correlation[best]) best = k;
  }
  // A best match at the edge of the search lies outside it.
  if (correlation[best] < search.minCorrelation || best == 0 || best == 2 * lags) return std::nullopt;
  // The peak between bins: the vertex of the parabola through it and its
  // neighbours.
  const double left = correlation[best - 1], centre = correlation[best], right = correlation[best + 1];
  const double curvature = left - 2 * centre + right;
  const double fraction = curvature < 0 ? 0.5 * (left - right) / curvature : 0.0;
  const double delayBins = static_cast<double>(best) - static_cast<double>(lags) + fraction;
  return static_cast<int64_t>(std::llround(delayBins * static_cast<double>(search.binNs)));
}

}  // namespace omvia
