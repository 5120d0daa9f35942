#include "imaging/color_processor.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;  // rows: output red, green, blue

constexpr Mat3 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr double kLuma[3] = {0.2126, 0.7152, 0.0722};

Mat3 Saturation(double sigma) {
  Mat3 m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = (1 - sigma) * kLuma[c] + sigma * (r == c ? 1 : 0);
  }
  return m;
}

Mat3 Scaled(Mat3 m, double k) {
  for (auto& row : m) {
    for (auto& v : row) v *= k;
  }
  return m;
}

Mat3 Diagonal(double r, double g, double b) { return Mat3{{{r, 0, 0}, {0, g, 0}, {0, 0, b}}}; }

Mat3 Multiply(const Mat3& a, const Mat3& b) {
  Mat3 m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    }
  }
  return m;
}

Mat3 HueRotation(double degrees) {
  const double theta = degrees * 3.1415927 / 180;
  const double c = std::cos(theta), z = std::sin(theta);
  return Mat3{{{0.213 + 0.787 * c - 0.213 * z, 0.715 - 0.715 * c - 0.715 * z, 0.072 - 0.072 * c + 0.928 * z},
               {0.213 - 0.213 * c + 0.143 * z, 0.715 + 0.285 * c + 0.14 * z, 0.072 - 0.072 * c - 0.283 * z},
               {0.213 - 0.213 * c - 0.787 * z, 0.715 - 0.715 * c + 0.715 * z, 0.072 + 0.928 * c + 0.072 * z}}};
}

// The look matrix and offset of look f (identity and 0 outside 1..9).
void Look(int32_t f, Mat3& m, double& offset) {
  m = kIdentity;
  offset = 0;
  switch (f) {
    case kLookMono: m = Saturation(0); break;
    case kLookSepia:
      m = Mat3{{{0.393, 0.769, 0.189}, {0.349, 0.686, 0.168}, {0.272, 0.534, 0.131}}};
      break;
    case kLookVivid: m = Saturation(1.4); break;
    case kLookWarm: m = Diagonal(1.1, 1.02, 0.88); break;
    case kLookCool: m = Diagonal(0.9, 1.0, 1.12); break;
    case kLookFade: m = Scaled(Saturation(0.75), 0.85); offset = 0.08; break;
    case kLookNoir: m = Scaled(Saturation(0), 1.3); offset = -0.12; break;
    case kLookChrome: m = Scaled(Saturation(1.2), 1.08); offset = -0.03; break;
    case kLookInvert: m = Diagonal(-1, -1, -1); offset = 1; break;
    default: break;
  }
}

// Values from the channel may be anything: non-finite ones count as neutral.
float Finite(float v, float neutral) { return std::isfinite(v) ? v : neutral; }

// Fixed-point coefficients are bounded so that the 32-bit sums of Apply cannot
// overflow (3 x 255 x 2^19 + 2^28 < 2^31); any coefficient that large already
// saturates every output.
int32_t FixedPoint(double v, double limit) {
  return static_cast<int32_t>(std::llround(std::clamp(v, -limit, limit)));
}

// One pixel through the three tables; alpha kept.
inline uint32_t Lookup(const std::array<std::array<uint8_t, 256>, 3>& t, uint32_t px) {
  return uint32_t{t[0][px & 255]} | uint32_t{t[1][(px >> 8) & 255]} << 8 |
         uint32_t{t[2][(px >> 16) & 255]} << 16 | (px & 0xFF000000u);
}

inline uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void LookupRow(const ColorProcessor& cp, uint8_t* p, int32_t width) {
  const auto& t = cp.tables();
  for (int32_t i = 0; i < width; ++i, p += 4) {
    const uint32_t v = Lookup(t, Load(p));
    std::memcpy(p, &v, 4);
  }
}

inline uint8_t MatrixByte(const std::array<int32_t, 4>& m, int32_t b, int32_t g, int32_t r) {
  const int32_t v = m[0] * b + m[1] * g + m[2] * r + m[3];
  return static_cast<uint8_t>(std::min(std::max(v, 0) >> 12, 255));
}

// Tables and matrix, pixel by pixel.
void MatrixPixels(const ColorProcessor& cp, uint8_t* p, int32_t count) {
  const auto& m = cp.matrix();
  const auto& t = cp.tables();
  for (int32_t i = 0; i < count; ++i, p += 4) {
    const int32_t b = t[0][p[0]], g = t[1][p[1]], r = t[2][p[2]];
    p[0] = MatrixByte(m[0], b, g, r);
    p[1] = MatrixByte(m[1], b, g, r);
    p[2] = MatrixByte(m[2], b, g, r);
  }
}

// Tables, then the matrix four pixels at a time: pmaddwd pairs (b, g) and
// (r, 0) with 16-bit coefficients, phaddd finishes each sum, the offset is
// added in 32 bits and the arithmetic shift plus saturating packs give exactly
// 0 below 0, v >> 12 below 2^20 and 255 above.
__attribute__((target("ssse3"))) void MatrixPixelsSsse3(const ColorProcessor& cp, uint8_t* p,
                                                         int32_t count) {
  const auto& m = cp.matrix();
  const auto& t = cp.tables();
  __m128i coef[3], offset[3];
  for (int c = 0; c < 3; ++c) {
    coef[c] = _mm_setr_epi16(int16_t(m[c][0]), int16_t(m[c][1]), int16_t(m[c][2]), 0,
                             int16_t(m[c][0]), int16_t(m[c][1]), int16_t(m[c][2]), 0);
    offset[c] = _mm_set1_epi32(m[c][3]);
  }
  // Bytes b0..b3 g0..g3 r0..r3 a0..a3 back to pixel order.
  const __m128i interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4, p += 16) {
    const __m128i px = _mm_setr_epi32(int32_t(Lookup(t, Load(p))), int32_t(Lookup(t, Load(p + 4))),
                                      int32_t(Lookup(t, Load(p + 8))), int32_t(Lookup(t, Load(p + 12))));
    const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    __m128i v[3];
    for (int c = 0; c < 3; ++c) {
      const __m128i sums = _mm_hadd_epi32(_mm_madd_epi16(lo, coef[c]), _mm_madd_epi16(hi, coef[c]));
      v[c] = _mm_srai_epi32(_mm_add_epi32(sums, offset[c]), 12);
    }
    const __m128i alpha = _mm_srli_epi32(px, 24);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(bytes, interleave));
  }
  MatrixPixels(cp, p, count - i);
}

// Tables and matrix eight pixels at a time: the tables by 32-bit gathers, the
// matrix by pmaddwd on (b, g) and (r, 0) pairs as in the SSSE3 version, the
// clamp by min/max after the arithmetic shift. Reads `p`, writes `out` (which
// may be `p`). Needs 16-bit coefficients; returns the pixels done.
__attribute__((target("avx2"))) int32_t ApplyPixelsAvx2(const ColorProcessor& cp, const uint8_t* p,
                                                        int32_t count, uint8_t* out) {
  const int32_t* t = cp.wideTables();
  const auto& m = cp.matrix();
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  __m256i coefBG[3], coefR[3], offset[3];
  for (int c = 0; c < 3; ++c) {
    coefBG[c] = _mm256_set1_epi32(static_cast<int32_t>((uint32_t(uint16_t(m[c][1])) << 16) | uint16_t(m[c][0])));
    coefR[c] = _mm256_set1_epi32(static_cast<int32_t>(uint16_t(m[c][2])));
    offset[c] = _mm256_set1_epi32(m[c][3]);
  }
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8, p += 32, out += 32) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_i32gather_epi32(t, _mm256_and_si256(px, byte), 4);
    const __m256i g = _mm256_i32gather_epi32(t + 256, _mm256_and_si256(_mm256_srli_epi32(px, 8), byte), 4);
    const __m256i r = _mm256_i32gather_epi32(t + 512, _mm256_and_si256(_mm256_srli_epi32(px, 16), byte), 4);
    const __m256i bg = _mm256_or_si256(b, _mm256_slli_epi32(g, 16));
    __m256i v[3];
    for (int c = 0; c < 3; ++c) {
      const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg, coefBG[c]), _mm256_madd_epi16(r, coefR[c])), offset[c]);
      v[c] = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 12), zero), top);
    }
    const __m256i colour = _mm256_or_si256(_mm256_or_si256(v[0], _mm256_slli_epi32(v[1], 8)), _mm256_slli_epi32(v[2], 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(colour, _mm256_and_si256(px, alphaMask)));
  }
  return i;
}

using MatrixFn = void (*)(const ColorProcessor&, uint8_t*, int32_t);

bool SixteenBitCoefficients(const ColorProcessor& cp) {
  for (const auto& row : cp.matrix()) {
    for (int c = 0; c < 3; ++c) {
      if (row[c] < -32768 || row[c] > 32767) return false;
    }
  }
  return true;
}

// The vector paths need coefficients that fit in 16 bits.
MatrixFn MatrixFor(const ColorProcessor& cp) {
  static const bool ssse3 = UseSsse3();
  return ssse3 && SixteenBitCoefficients(cp) ? MatrixPixelsSsse3 : MatrixPixels;
}

}  // namespace

ColorProcessor::ColorProcessor() {
  for (auto& table : tables_) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  }
  for (int c = 0; c < 3; ++c) matrix_[c] = {c == 0 ? 4096 : 0, c == 1 ? 4096 : 0, c == 2 ? 4096 : 0, 0};
  WidenTables();
}

void ColorProcessor::WidenTables() {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) wideTables_[c * 256 + i] = tables_[c][i];
  }
}

void ColorProcessor::Build(const ColorAdjust& in) {
  const double b = Finite(in.brightness, 0), c = Finite(in.contrast, 0),
               s = Finite(in.saturation, 0), e = Finite(in.exposure, 0),
               g = Finite(in.gamma, 1), t = Finite(in.temperature, 0), n = Finite(in.tint, 0),
               h = Finite(in.hue, 0), k = Finite(in.filterStrength, 1);
  const int32_t f = in.filter;
  *this = ColorProcessor();
  if (b == 0 && c == 0 && s == 0 && e == 0 && g == 1 && t == 0 && n == 0 && h == 0 && f == 0) {
    return;
  }
  identity_ = false;

  const double E = std::pow(2.0, e);
  const double C = 1 + (c >= 0 ? 1.5 * c : c);
  const double gains[3] = {1 - 0.12 * t, 1 - 0.1 * n, 1 + 0.12 * t};  // blue, green, red
  const double exponent = 1 / std::max(g, 0.1);
  for (int ch = 0; ch < 3; ++ch) {
    for (int i = 0; i < 256; ++i) {
      double v = std::clamp(((i / 255.0 * E - 0.5) * C + 0.5 + 0.4 * b) * gains[ch], 0.0, 1.0);
      v = std::clamp(std::pow(v, exponent), 0.0, 1.0);
      tables_[ch][i] = static_cast<uint8_t>(std::round(255 * v));
    }
  }
  WidenTables();

  Mat3 m = Saturation(1 + s);
  if (h != 0) m = Multiply(HueRotation(h), m);
  double offset = 0;
  if (f != 0) {
    Mat3 look;
    Look(f, look, offset);
    const double a = std::clamp(k, 0.0, 1.0);
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) look[r][col] = a * look[r][col] + (1 - a) * kIdentity[r][col];
    }
    offset *= a;
    m = Multiply(look, m);
  }

  const int32_t fixedOffset = FixedPoint(offset * 255 * 4096, 1 << 28);
  for (int out = 0; out < 3; ++out) {  // output blue, green, red
    const int row = 2 - out;           // the same output in the red-green-blue matrix
    for (int in = 0; in < 3; ++in) {   // input blue, green, red
      const double coefficient = m[row][2 - in];
      matrix_[out][in] = FixedPoint(4096 * coefficient, 1 << 19);
      if (std::abs(coefficient - kIdentity[row][2 - in]) > 0.0001) matrixActive_ = true;
    }
    matrix_[out][3] = fixedOffset;
  }
  if (fixedOffset != 0) matrixActive_ = true;
}

void ColorProcessor::ApplyRow(const uint8_t* row, int32_t width, uint8_t* out) const {
  if (width <= 0) return;
  if (identity_) {
    if (out != row) std::memcpy(out, row, static_cast<size_t>(width) * 4);
    return;
  }
  const MatrixFn matrix = matrixActive_ ? MatrixFor(*this) : nullptr;
  // Gathers pay off only with the matrix; plain table look-ups are faster scalar.
  const bool avx2 = UseAvx2() && matrixActive_ && SixteenBitCoefficients(*this);
  const int32_t done = avx2 ? ApplyPixelsAvx2(*this, row, width, out) : 0;
  // The rest is done in place in `out`.
  uint8_t* rest = out + static_cast<size_t>(done) * 4;
  if (out != row) std::memcpy(rest, row + static_cast<size_t>(done) * 4, static_cast<size_t>(width - done) * 4);
  if (matrix) {
    matrix(*this, rest, width - done);
  } else {
    LookupRow(*this, rest, width - done);
  }
}

void ColorProcessor::Apply(Image& image) const {
  if (identity_ || image.Empty()) return;
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) ApplyRow(image.Row(y), image.width, image.Row(y));
  });
}

}  // namespace omvia
