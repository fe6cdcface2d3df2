/*
 * Arithmetic on 4 x 4 blocks for H.264 coding: integer forward and inverse transforms, Hadamard
 * transforms for distortion estimates and for DC levels, and the quantiser's tables. A Quantiser's
 * multiplier and shift turn the coefficients of Forward4x4 into levels; its scales lead back to
 * values for Inverse4x4AndAdd. The functions keep no state between calls, and blocks of 16 values
 * are in raster order.
 */
#include "sim/engines/encode/h264/transform.h"

#include <algorithm>
#include <cstdlib>

#include "sim/engines/encode/h264/tables.h"

namespace zyl::sim::h264 {
namespace {

// Answers 0 where both coordinates are even, 1 where both are odd and 2 otherwise, the column
// order of the scale tables. Position 5 is (1, 1), so class 1; position 6 is (2, 1), so class 2.
int PositionClass(int position) {
  const int x = position % 4, y = position / 4;
  return x % 2 == 0 && y % 2 == 0 ? 0 : x % 2 == 1 && y % 2 == 1 ? 1 : 2;
}

}  // namespace

// The QP must not be negative, as qp % 6 is an index. A QP of 28 takes table row 4, a shift of 19
// and scales shifted left by 4; six more QP double the step.
Quantiser::Quantiser(int qpValue) : qp(qpValue), shift(15 + qpValue / 6) {
  for (int i = 0; i < 16; ++i) {
    multiplier[i] = kQuantScale[qp % 6][PositionClass(i)];
    scale[i] = kDequantScale[qp % 6][PositionClass(i)] << (qp / 6);
  }
  dcScale = 16 * kDequantScale[qp % 6][0];
  intraRounding = (1 << shift) / 3;
  interRounding = (1 << shift) / 6;
}

void Forward4x4(const uint8_t* pSource, int sourcePitch, const uint8_t* pPrediction, int predictionPitch,
                int32_t (&c)[16]) {
  int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    const uint8_t* s = pSource + y * sourcePitch;
    const uint8_t* p = pPrediction + y * predictionPitch;
    const int d0 = s[0] - p[0], d1 = s[1] - p[1], d2 = s[2] - p[2], d3 = s[3] - p[3];
    const int s03 = d0 + d3, d03 = d0 - d3, s12 = d1 + d2, d12 = d1 - d2;
    t[y * 4 + 0] = s03 + s12;
    t[y * 4 + 1] = 2 * d03 + d12;
    t[y * 4 + 2] = s03 - s12;
    t[y * 4 + 3] = d03 - 2 * d12;
  }
  // The columns repeat the butterfly without normalising: a flat residual of 1 gives c[0] = 16 and
  // zeros elsewhere. The multipliers by position class make up for the unequal gains.
  for (int x = 0; x < 4; ++x) {
    const int s03 = t[x] + t[12 + x], d03 = t[x] - t[12 + x], s12 = t[4 + x] + t[8 + x], d12 = t[4 + x] - t[8 + x];
    c[x] = s03 + s12;
    c[4 + x] = 2 * d03 + d12;
    c[8 + x] = s03 - s12;
    c[12 + x] = d03 - 2 * d12;
  }
}

void Hadamard4(const int32_t (&in)[4], int32_t (&out)[4]) {
  const int a = in[0] + in[1], b = in[0] - in[1], c = in[2] + in[3], d = in[2] - in[3];
  // The second output is the alternating sum, unlike in Hadamard4x4, whose outputs go by number of
  // sign changes. The two orders are not interchangeable where positions matter.
  out[0] = a + c;
  out[1] = b + d;
  out[2] = a - c;
  out[3] = b - d;
}

namespace {

// The 4x4 Hadamard transform of source minus prediction, by vertical then horizontal frequency.
void HadamardOfDifferences(const uint8_t* pSource, int sourcePitch, const uint8_t* pPrediction, int predictionPitch,
                           int32_t (&out)[16]) {
  int32_t rows[4][4];
  for (int y = 0; y < 4; ++y) {
    const uint8_t* s = pSource + y * sourcePitch;
    const uint8_t* p = pPrediction + y * predictionPitch;
    Hadamard4({s[0] - p[0], s[1] - p[1], s[2] - p[2], s[3] - p[3]}, rows[y]);
  }
  for (int x = 0; x < 4; ++x) {
    int32_t column[4];
    Hadamard4({rows[0][x], rows[1][x], rows[2][x], rows[3][x]}, column);
    for (int v = 0; v < 4; ++v) out[4 * v + x] = column[v];
  }
}

}  // namespace

int Satd4x4(const uint8_t* pSource, int sourcePitch, const uint8_t* pPrediction, int predictionPitch) {
  int32_t transform[16];
  HadamardOfDifferences(pSource, sourcePitch, pPrediction, predictionPitch, transform);
  int sum = 0;
  for (const int32_t value : transform) sum += std::abs(value);
  return (sum + 1) >> 1;
}

void Hadamard4x4Samples(const uint8_t* pSamples, int pitch, int32_t (&out)[16]) {
  constexpr uint8_t kZeros[16] = {};
  HadamardOfDifferences(pSamples, pitch, kZeros, 4, out);
}

int Satd(const uint8_t* pSource, int sourcePitch, const uint8_t* pPrediction, int predictionPitch, int width,
         int height) {
  int sum = 0;
  // Width and height must be multiples of 4, or the last blocks would read past the area.
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4)
      sum +=
          Satd4x4(pSource + y * sourcePitch + x, sourcePitch, pPrediction + y * predictionPitch + x, predictionPitch);
  }
  return sum;
}

void Inverse4x4AndAdd(int32_t (&d)[16], uint8_t* pSamples, int pitch) {
  int32_t f[16];
  for (int i = 0; i < 4; ++i) {  // rows
    const int32_t* r = d + 4 * i;
    // The halved odd terms drop a bit, so rows before columns is part of the result that a decoder
    // has to match.
    const int32_t e0 = r[0] + r[2], e1 = r[0] - r[2], e2 = (r[1] >> 1) - r[3], e3 = r[1] + (r[3] >> 1);
    f[4 * i + 0] = e0 + e3;
    f[4 * i + 1] = e1 + e2;
    f[4 * i + 2] = e1 - e2;
    f[4 * i + 3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {  // columns
    const int32_t g0 = f[j] + f[8 + j], g1 = f[j] - f[8 + j], g2 = (f[4 + j] >> 1) - f[12 + j],
                  g3 = f[4 + j] + (f[12 + j] >> 1);
    const int32_t h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
    for (int i = 0; i < 4; ++i) {
      uint8_t& sample = pSamples[i * pitch + j];
      // The scaled coefficients carry a gain of 64: a lone d[0] of 64 adds (64 + 32) >> 6 = 1 to
      // each sample.
      sample = static_cast<uint8_t>(std::clamp(sample + ((h[i] + 32) >> 6), 0, 255));
    }
  }
}

void Hadamard4x4(int32_t (&v)[16]) {
  int32_t t[16];
  for (int i = 0; i < 4; ++i) {
    const int32_t* r = v + 4 * i;
    const int32_t a = r[0] + r[1], b = r[2] + r[3], c = r[0] - r[1], d = r[2] - r[3];
    t[4 * i + 0] = a + b;
    t[4 * i + 1] = a - b;
    t[4 * i + 2] = c - d;
    t[4 * i + 3] = c + d;
  }
  for (int j = 0; j < 4; ++j) {
    const int32_t a = t[j] + t[4 + j], b = t[8 + j] + t[12 + j], c = t[j] - t[4 + j], d = t[8 + j] - t[12 + j];
    v[j] = a + b;
    v[4 + j] = a - b;
    v[8 + j] = c - d;
    v[12 + j] = c + d;
  }
}

int32_t ScaleLumaDc(int32_t f, const Quantiser& q) {
  // The net shift is qp / 6 - 6, which is no longer negative from QP 36, so there is nothing to
  // round.
  if (q.qp >= 36) return (f * q.dcScale) << (q.qp / 6 - 6);
  return (f * q.dcScale + (1 << (5 - q.qp / 6))) >> (6 - q.qp / 6);
}

int32_t ScaleChromaDc(int32_t f, const Quantiser& q) { return ((f * q.dcScale) << (q.qp / 6)) >> 5; }

void Hadamard2x2(int32_t (&v)[4]) {
  const int32_t a = v[0], b = v[1], c = v[2], d = v[3];
  v[0] = a + b + c + d;
  v[1] = a - b + c - d;
  v[2] = a + b - c - d;
  v[3] = a - b - c + d;
}

}  // namespace zyl::sim::h264
