// A person segmenter: turns an oriented frame into a mask (255 = person).
// The pipeline owns one at a time and swaps it under its segmenter lock.
#pragma once

#include <string>

#include "imaging/image.h"

namespace omvia {

class Segmenter {
 public:
  virtual ~Segmenter() = default;
  // True when `mask` now holds a valid mask for `frame`.
  virtual bool Run(const Image& frame, Gray& mask) = 0;
  virtual std::string Name() const = 0;
};

}  // namespace omvia
