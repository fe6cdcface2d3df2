// The 4x4 integer transforms of H.264 and their quantisation: the forward side is ours, the inverse side is the
// standard's (8.5.10 to 8.5.12), which a decoder repeats exactly.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zyl::sim::h264 {

// The largest level that CAVLC can code at every suffix length.
inline constexpr int kMaxLevel = 2063;

struct Quantiser {
  int qp = 0;
  int shift = 0;            // 15 + qp / 6
  int multiplier[16] = {};  // by raster position
  int scale[16] = {};       // normAdjust4x4 << (qp / 6), by raster position
  int dcScale = 0;          // LevelScale4x4(qp % 6, 0, 0) = 16 normAdjust4x4(qp % 6, 0, 0)
  int intraRounding = 0;    // a third of a step, and a sixth for inter blocks
  int interRounding = 0;

  explicit Quantiser(int qp = 0);
};

// Residual of a 4x4 block, source minus prediction, to transform coefficients (raster order).
void Forward4x4(const uint8_t* pSource, int sourcePitch, const uint8_t* pPrediction, int predictionPitch,
                int32_t (&coefficients)[16]);
// The sum of absolute Hadamard-transformed differences of a 4x4 block, halved: a cheap estimate of what the
// residual's levels will cost, which ranks predictions better than their plain absolute differences.
int Satd4x4(const uint8_t* pSource, int sourcePitch, const uint8_t* pPrediction, int predictionPitch);
// The 4x4 Hadamard transform whose absolute values Satd4x4 sums, of the samples themselves, by vertical then
// horizontal frequency: the transform of a difference is the difference of two of these.
void Hadamard4x4Samples(const uint8_t* pSamples, int pitch, int32_t (&out)[16]);
// The one-dimensional transform of four values, in the order of that one.
void Hadamard4(const int32_t (&in)[4], int32_t (&out)[4]);
// The same over a block of whole 4x4 blocks, `width` by `height` samples.
int Satd(const uint8_t* pSource, int sourcePitch, const uint8_t* pPrediction, int predictionPitch, int width,
         int height);
// Quantises one coefficient; answers the level. Within 32 bits: coefficients stay below 2^16, multipliers below 2^14.
inline int16_t Quantise(int32_t coefficient, int multiplier, int rounding, int shift) {
  const int magnitude = coefficient < 0 ? -coefficient : coefficient;
  const int level = std::min((magnitude * multiplier + rounding) >> shift, kMaxLevel);
  return static_cast<int16_t>(coefficient < 0 ? -level : level);
}

// Scaled coefficients to residual samples, added to the prediction in place (8.5.12.2, 8.5.14).
void Inverse4x4AndAdd(int32_t (&d)[16], uint8_t* pSamples, int pitch);

// The 4x4 Hadamard transform of the luma DC coefficients, in place (raster order). The inverse is the same.
void Hadamard4x4(int32_t (&values)[16]);
// Luma DC levels after the inverse Hadamard transform, to the DC of each block (8.5.10).
int32_t ScaleLumaDc(int32_t value, const Quantiser& quantiser);
// Chroma DC levels after the inverse 2x2 transform, to the DC of each block (8.5.11.2).
int32_t ScaleChromaDc(int32_t value, const Quantiser& quantiser);
void Hadamard2x2(int32_t (&values)[4]);

}  // namespace zyl::sim::h264
