// When a frame's picture is due: the pipeline's monotonic nanoseconds at
// which the sound captured with it is played (0 = as it arrives), and whether
// that moment is still a guess the sender's reports may move (see
// OmviaFramePresentationTimeGuessedFn).
#pragma once

#include <cstdint>

namespace omvia {

struct FrameDue {
  int64_t ns = 0;
  bool guessed = false;
};

}  // namespace omvia
