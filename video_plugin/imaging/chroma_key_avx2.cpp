// The chroma key rows built for AVX2 (this file is compiled with -mavx2 and
// only called after a processor check).
#include "imaging/chroma_key_lanes.h"

namespace omvia::chroma {

void KeyRowAvx2(uint8_t* p, int32_t width, const KeyParams& k, uint8_t* mask) {
  KeyRowLanes<Lanes8>(p, width, k, mask);
}

}  // namespace omvia::chroma
