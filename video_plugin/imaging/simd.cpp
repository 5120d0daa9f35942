/*
 * Answers which hand-written vector kernels may run; each answer is settled on first use, so
 * changing the environment variable afterwards has no effect.
 */
#include "imaging/simd.h"

#include <cstdlib>
#include <cstring>

namespace omvia {
namespace {

bool Baseline() {
  static const bool baseline = [] {
    const char* v = std::getenv("OMVIA_IMAGING_BASELINE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return baseline;
}

}  // namespace

bool UseSsse3() {
  static const bool use = !Baseline() && __builtin_cpu_supports("ssse3");
  return use;
}

bool UseAvx2() {
  static const bool use = !Baseline() && __builtin_cpu_supports("avx2");
  return use;
}

}  // namespace omvia
