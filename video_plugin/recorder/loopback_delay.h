// How much later the loopback capture stamps the output's sound than the
// moment the player meant it to be heard. The player times its sound and the
// pictures that go with it by the same moment; the sound server really plays
// it somewhat off that moment and the capture stamps it with a delay of its
// own, both unknown and different for every stream. Comparing the loudness
// the player handed on with the loudness captured back finds the sum: the
// shift at which the two envelopes correlate best. Sound of other
// applications mixed into the capture only lowers the correlation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace omvia {

struct LoopbackDelaySearch {
  int64_t binNs = 2'000'000;    // width of one loudness bin
  int maxLagBins = 125;         // delays searched: -maxLagBins to +maxLagBins bins
  double minCorrelation = 0.5;  // weaker matches give no estimate
};

// `captured`: mean squares of the captured sound in consecutive bins from
// some moment t0; `played`: mean squares of the sound played from
// t0 - maxLagBins bins on, captured.size() + 2 * maxLagBins bins. The delay
// in nanoseconds (positive: the capture stamps the sound later than it was
// meant to be heard); none when either side is too quiet or too steady to
// compare, or nothing matches well enough.
std::optional<int64_t> EstimateLoopbackDelay(const std::vector<float>& played, const std::vector<float>& captured,
                                             const LoopbackDelaySearch& search);

}  // namespace omvia
