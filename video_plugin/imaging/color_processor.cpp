#include "imaging/color_processor.h"

#include <algorithm>
#include <cmath>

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

// Tables first, then the matrix on 64-pixel pieces in planar 16-bit form.
OMVIA_SIMD_CLONES
void ApplyRows(const ColorProcessor& cp, Image& image, int begin, int end) {
  const auto& t = cp.tables();
  const auto& m = cp.matrix();
  const bool matrix = cp.matrixActive();
  constexpr int kPiece = 64;
  int32_t plane[3][kPiece];
  for (int y = begin; y < end; ++y) {
    uint8_t* row = image.Row(y);
    for (int32_t x0 = 0; x0 < image.width; x0 += kPiece) {
      const int32_t n = std::min<int32_t>(kPiece, image.width - x0);
      uint8_t* p = row + static_cast<size_t>(x0) * 4;
      if (!matrix) {
        for (int32_t i = 0; i < n; ++i) {
          p[i * 4] = t[0][p[i * 4]];
          p[i * 4 + 1] = t[1][p[i * 4 + 1]];
          p[i * 4 + 2] = t[2][p[i * 4 + 2]];
        }
        continue;
      }
      for (int32_t i = 0; i < n; ++i) {
        plane[0][i] = t[0][p[i * 4]];
        plane[1][i] = t[1][p[i * 4 + 1]];
        plane[2][i] = t[2][p[i * 4 + 2]];
      }
      for (int c = 0; c < 3; ++c) {
        const int32_t cb = m[c][0], cg = m[c][1], cr = m[c][2], off = m[c][3];
        for (int32_t i = 0; i < n; ++i) {
          const int32_t v = cb * plane[0][i] + cg * plane[1][i] + cr * plane[2][i] + off;
          p[i * 4 + c] = static_cast<uint8_t>(std::min(std::max(v, 0) >> 12, 255));
        }
      }
    }
  }
}

}  // namespace

ColorProcessor::ColorProcessor() {
  for (auto& table : tables_) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  }
  for (int c = 0; c < 3; ++c) matrix_[c] = {c == 0 ? 4096 : 0, c == 1 ? 4096 : 0, c == 2 ? 4096 : 0, 0};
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

void ColorProcessor::Apply(Image& image) const {
  if (identity_ || image.Empty()) return;
  ParallelFor(image.height, [&](int begin, int end) { ApplyRows(*this, image, begin, end); });
}

}  // namespace omvia
