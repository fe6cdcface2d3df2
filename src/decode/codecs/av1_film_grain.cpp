/*
 * Computes AV1 film grain on the CPU: a noise template for each plane and the tables that scale
 * noise by sample value. Parameters pass IsValidFilmGrain, then ToEngineFilmGrain, and both
 * generators read the converted form. For each plane, seeded white noise is smoothed by an
 * auto-regressive filter and a square window of it is copied out. Luma has to come first, because
 * the chroma filter also weighs the finished luma noise.
 */
#include "decode/codecs/av1_film_grain.h"

#include <array>
#include <functional>
#include <span>

#include "decode/codecs/fields.h"
#include "decode/codecs/tables/av1_defaults.h"

namespace zyl {
namespace {

using Points = std::span<const dxva::Av1ScalingPoint>;

template <size_t Rows, size_t Columns>
using Noise = std::array<std::array<int16_t, Columns>, Rows>;
using LumaNoise = Noise<73, 82>;
using ChromaNoise = Noise<38, 44>;

constexpr int kBorder = 3;  // that the auto-regressive filter leaves alone
constexpr size_t kLumaWindowStart = 9;
constexpr size_t kChromaWindowStart = 6;
constexpr uint16_t kCbSeedMask = 0xB524;
constexpr uint16_t kCrSeedMask = 0x49D8;
constexpr unsigned kGaussianIndexBits = 11;

// Halves round upwards, also below zero: with a shift of 1, 3 gives 2 and -3 gives -1. A shift of
// 0 adds nothing and returns the value unchanged.
int Round2(int value, int shift) { return (value + (1 << shift >> 1)) >> shift; }

// A 16-bit shift register: the parity of bits 0, 1, 3 and 12 enters at the top, and the highest
// `bits` bits are the result. State 1 becomes 0x8000 and yields 1024 for 11 bits. A state of 0
// stays 0.
uint32_t GetFilmGrainRandom(uint16_t& state, unsigned bits) {
  const unsigned feedback = (state ^ state >> 1 ^ state >> 3 ^ state >> 12) & 1;
  state = static_cast<uint16_t>(state >> 1 | feedback << 15);
  return state >> (16 - bits);
}

template <typename Template>
void FillWithWhiteNoise(Template& noise, const engine::Av1FilmGrain& grain, uint16_t seed) {
  // The table's values are scaled down to the bit depth: by 4 bits for 8-bit video and by none for
  // 12-bit, before grainScaleShift. A depth above 12 could make the shift negative, which
  // IsValidFilmGrain rules out.
  const int shift = 4 - grain.bitDepthMinus8 + grain.grainScaleShift;
  // The order of the samples matters, since each draw advances the seed for the next.
  for (auto& row : noise) {
    for (int16_t& sample : row) {
      sample = static_cast<int16_t>(Round2(kAv1GaussianSequence[GetFilmGrainRandom(seed, kGaussianIndexBits)], shift));
    }
  }
}

// Adds to each sample a weighted sum of those before it. The coefficient after theirs weighs `lumaAt(row, column)`.
template <typename Template, typename LumaAt>
void ApplyAutoRegression(Template& noise, const engine::Av1FilmGrain& grain, std::span<const int8_t> coefficients,
                         LumaAt lumaAt) {
  const int lag = grain.arCoeffLag;
  const int limit = 128 << grain.bitDepthMinus8;
  // The neighbours are `lag` full rows above and `lag` samples to the left. A lag of 3 gives 3
  // rows of 7 and 3 more, 24 in all.
  const size_t neighbours = 2 * lag * (lag + 1);
  // Works in place and in raster order, so the neighbours read are already filtered. The border of
  // 3 keeps a lag of up to 3 inside the array.
  for (size_t y = kBorder; y < noise.size(); ++y) {
    for (size_t x = kBorder; x < noise[y].size() - kBorder; ++x) {
      // The test covers a set of coefficients that ends with its neighbours and has none for luma.
      int sum = neighbours < coefficients.size() ? coefficients[neighbours] * lumaAt(y, x) : 0;
      for (size_t i = 0; i < neighbours; ++i) {
        // Counts through the window row by row. With lag 3, i = 10 is the sample two rows up in
        // the same column, and i = 23 the one just to the left.
        sum += coefficients[i] * noise[y - lag + i / (2 * lag + 1)][x - lag + i % (2 * lag + 1)];
      }
      // Kept to the signed range of the bit depth: -128 to 127 for 8 bits, -512 to 511 for 10.
      noise[y][x] = static_cast<int16_t>(std::clamp(noise[y][x] + Round2(sum, grain.arCoeffShift), -limit, limit - 1));
    }
  }
}

template <typename Template, size_t Side>
void CopyWindow(int16_t (&window)[Side][Side], const Template& noise, size_t start) {
  for (size_t y = 0; y < Side; ++y) std::copy_n(&noise[start + y][start], Side, window[y]);
}

void BuildScalingTable(Points points, std::span<uint16_t, 256> table) {
  // Values below the first point take its scaling. Without points the whole table is 0, so the
  // plane gets no noise.
  std::ranges::fill(table, points.empty() ? 0 : points.front().scaling);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const int width = points[i + 1].value - points[i].value;
    // The slope has 16 fractional bits. From (0, 20) to (128, 84) it is 64 * 512 = 32768, so entry
    // 10 becomes 20 + 5 = 25. The width must not be 0, which AreValidPoints ensures by demanding
    // rising values.
    const int slope = (points[i + 1].scaling - points[i].scaling) * ((65536 + width / 2) / width);
    for (int x = 0; x < width; ++x) {
      table[points[i].value + x] = static_cast<uint16_t>(points[i].scaling + Round2(x * slope, 16));
    }
  }
  // Starts at the last point itself, whose entry the loop above leaves out.
  if (!points.empty()) std::ranges::fill(table.subspan(points.back().value), points.back().scaling);
}

bool AreValidPoints(Points room, size_t count) {
  if (count > room.size()) return false;
  const Points points = room.first(count);
  // Looks for a neighbouring pair that fails to rise, so 10, 20, 20 is refused as well as 10, 20,
  // 15.
  return std::ranges::adjacent_find(points, std::greater_equal(), &dxva::Av1ScalingPoint::value) == points.end();
}

template <size_t N>
void RemoveBias(int8_t (&to)[N], const uint8_t (&from)[N]) {
  // The record stores signed coefficients with 128 added: 0 becomes -128 and 255 becomes 127.
  std::ranges::transform(from, to, [](uint8_t biased) { return static_cast<int8_t>(biased - 128); });
}

}  // namespace

bool IsValidFilmGrain(const dxva::Av1FilmGrain& grain, uint32_t bitDepth) {
  return (bitDepth == 8 || bitDepth == 10 || bitDepth == 12) &&
         AreValidPoints(grain.scalingPointsY, grain.numYPoints) &&
         AreValidPoints(grain.scalingPointsCb, grain.numCbPoints) &&
         AreValidPoints(grain.scalingPointsCr, grain.numCrPoints);
}

engine::Av1FilmGrain ToEngineFilmGrain(const dxva::Av1FilmGrain& grain, uint32_t bitDepth) {
  engine::Av1FilmGrain result{};
  result.applyGrain = grain.applyGrain;
  CopyArray(result.scalingPointsY, grain.scalingPointsY);
  CopyArray(result.scalingPointsCb, grain.scalingPointsCb);
  CopyArray(result.scalingPointsCr, grain.scalingPointsCr);
  result.numYPoints = grain.numYPoints;
  result.numCbPoints = grain.numCbPoints;
  result.numCrPoints = grain.numCrPoints;
  result.scalingShift = grain.scalingShiftMinus8 + 8;
  result.arCoeffLag = grain.arCoeffLag;
  RemoveBias(result.arCoeffsY, grain.arCoeffsYPlus128);
  RemoveBias(result.arCoeffsCb, grain.arCoeffsCbPlus128);
  RemoveBias(result.arCoeffsCr, grain.arCoeffsCrPlus128);
  result.arCoeffShift = grain.arCoeffShiftMinus6 + 6;
  result.cbMult = grain.cbMult;
  result.cbLumaMult = grain.cbLumaMult;
  result.cbOffset = grain.cbOffset;
  result.crMult = grain.crMult;
  result.crLumaMult = grain.crLumaMult;
  result.crOffset = grain.crOffset;
  result.overlapFlag = grain.overlapFlag;
  result.clipToRestrictedRange = grain.clipToRestrictedRange;
  result.bitDepthMinus8 = static_cast<uint8_t>(bitDepth - 8);
  result.chromaScalingFromLuma = grain.chromaScalingFromLuma;
  result.grainScaleShift = grain.grainScaleShift;
  result.grainSeed = grain.grainSeed;
  return result;
}

void GenerateFilmGrain(const engine::Av1FilmGrain& grain, engine::Av1GrainTemplates& templates) {
  LumaNoise luma{};
  // Without luma points the noise stays zero, and so does the average that chroma takes from it.
  if (grain.numYPoints) {
    FillWithWhiteNoise(luma, grain, grain.grainSeed);
    ApplyAutoRegression(luma, grain, grain.arCoeffsY, [](size_t, size_t) { return 0; });
  }
  CopyWindow(templates.luma, luma, kLumaWindowStart);

  const auto averageLuma = [&luma](size_t row, size_t column) {
    // Maps a chroma sample to the 2x2 luma samples it covers, with the border counted once in both
    // planes. Row 3 maps to 3, and the last row, 37, to 71 and 72, just inside luma's 73 rows.
    const size_t y = 2 * row - kBorder;
    const size_t x = 2 * column - kBorder;
    return Round2(luma[y][x] + luma[y][x + 1] + luma[y + 1][x] + luma[y + 1][x + 1], 2);
  };
  const auto generateChroma = [&](auto& window, bool hasPoints, uint16_t seedMask, std::span<const int8_t> weights) {
    ChromaNoise chroma{};
    if (hasPoints || grain.chromaScalingFromLuma) {
      // One grain seed serves all planes; the masks give Cb and Cr different noise.
      FillWithWhiteNoise(chroma, grain, grain.grainSeed ^ seedMask);
      ApplyAutoRegression(chroma, grain, weights, averageLuma);
    }
    CopyWindow(window, chroma, kChromaWindowStart);
  };
  generateChroma(templates.cb, grain.numCbPoints, kCbSeedMask, grain.arCoeffsCb);
  generateChroma(templates.cr, grain.numCrPoints, kCrSeedMask, grain.arCoeffsCr);
}

void BuildFilmGrainScaling(const engine::Av1FilmGrain& grain, uint16_t (&tables)[3][256]) {
  const Points luma(grain.scalingPointsY, grain.numYPoints);
  BuildScalingTable(luma, tables[0]);
  // When chroma follows luma, its own points are ignored and the luma curve is used.
  BuildScalingTable(grain.chromaScalingFromLuma ? luma : Points(grain.scalingPointsCb, grain.numCbPoints), tables[1]);
  BuildScalingTable(grain.chromaScalingFromLuma ? luma : Points(grain.scalingPointsCr, grain.numCrPoints), tables[2]);
}

}  // namespace zyl
