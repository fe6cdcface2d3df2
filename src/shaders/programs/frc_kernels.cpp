// Motion-compensated frame interpolation. The output pixel at time w between frames a (0) and b (1) is taken along a
// trajectory d from a to b, a(p - w d) and b(p + (1 - w) d) mixed by w; d is the candidate, among the vectors of
// both directions and of the neighbouring frame pairs, whose two ends agree best. Where the forward and backward
// vectors contradict each other a region is being covered or uncovered, and only the frame that shows it is used.
// Where the ends still disagree, in static areas and when the whole frame is judged unreliable, it falls back to the
// plain blend (1 - w) a(p) + w b(p).
#include <array>

#include "shaders/kernels/motion.h"
#include "shaders/motion_vectors.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

using motion::PackedVector, motion::VectorInfo;

// Vectors of the estimator's fields, in pixels of the full picture.
Float2 ToPixels(Int2 counts, float scale) { return ToFloat(counts) / Max(scale, 1.0f / 64); }

// A picture of one 8-bit channel, sampled between pixels.
Float2 Bilinear2(const Texture& image, Float2 p) {
  const Float2 low = Floor(p);
  const Float2 f = p - low;
  const Int2 q = ToInt(low);
  const Float2 top = Lerp(image.Load(q).xy(), image.Load(q + Int2{1, 0}).xy(), f.x);
  const Float2 bottom = Lerp(image.Load(q + Int2{0, 1}).xy(), image.Load(q + Int2{1, 1}).xy(), f.x);
  return Lerp(top, bottom, f.y);
}
float Bilinear(const Texture& image, Float2 p) { return Bilinear2(image, p).x; }

// A field of normalised vectors on a grid of blocks.
struct VectorImage {
  Texture image;
  float blockPixels;  // picture pixels to a block, along each axis
  Float2 coefficient;
  int32_t normShift;

  Float2 BlockOf(Float2 pixel) const { return pixel / (coefficient * blockPixels); }
  // The vector of a block, in pixels.
  Float2 Of(Int2 block) const { return image.Load(block).xy() * (32767.0f / motion::CountsPerPixel(normShift)); }
  // Read between block centres.
  Float2 At(Float2 pixel) const {
    return Bilinear2(image, BlockOf(pixel) - 0.5f) * (32767.0f / motion::CountsPerPixel(normShift));
  }
};

constexpr int32_t kNormShift = 7;

struct FixedCandidates {
  std::array<Float2, 9> items{};
  int count = 0;

  void Add(Float2 v) { items[static_cast<size_t>(count++)] = v; }
};

void ShiftVectors(const Thread& t, const FrcShiftVectorsArguments<OnGpu>& a) {
  const Int2 block = t.Position();
  if (block.x >= a.width || block.y >= a.height) return;
  const auto convert = [&](const Buffer& in, int32_t inPitch, const Buffer& out, int32_t outPitch) {
    const Int2 counts = in.Load<PackedVector>(int64_t{block.y} * inPitch + block.x).Get();
    out.Store(int64_t{block.y} * outPitch + block.x,
              motion::PixelsToNormalised(ToPixels(counts, a.scale), a.constNormShift));
  };
  convert(a.pForwardIn, a.picthForwardIn, a.pForwardOut, a.picthForwardOut);
  convert(a.pBackwardIn, a.picthBackwardIn, a.pBackwardOut, a.picthBackwardOut);
}
ZYL_KERNEL(ShiftVectors, KernelId::FrcQzShiftVectors);

// A sigma filter: Gaussian weights over 5 x 5, for the neighbours within a step of the centre, so that edges stay.
void AdaptiveBlur(const Thread& t, const FrcBlurArguments<OnGpu>& a) {
  constexpr std::array<int, 5> kWeights = {1, 4, 6, 4, 1};
  const Int2 word = t.Position();
  if (word.x >= a.widthInt || word.y >= a.height) return;
  const int width = a.widthInt * 4;
  const auto pixel = [&](int x, int y) {
    const Int2 q = Clamp(Int2{x, y}, 0, Int2{width, a.height} - 1);
    return static_cast<int>((a.pInput.Load(int64_t{q.y} * a.inputPitchInt + q.x / 4) >> (8 * (q.x % 4))) & 0xFF);
  };
  const int step = static_cast<int>(20 * a.scaler);
  Int4 out;
  for (int k = 0; k < 4; ++k) {
    const int x = word.x * 4 + k, centre = pixel(x, word.y);
    int sum = 0, weights = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int value = pixel(x + dx, word.y + dy);
        if (Abs(value - centre) > step) continue;
        const int weight = kWeights[static_cast<size_t>(dx + 2)] * kWeights[static_cast<size_t>(dy + 2)];
        sum += weight * value;
        weights += weight;
      }
    }
    out[k] = (sum + weights / 2) / weights;
  }
  a.pOutput.Store(a.outputOffset + int64_t{word.y} * a.outputPitchInt + word.x, PackBytes(out));
}
ZYL_KERNEL(AdaptiveBlur, KernelId::FrcQzBlurSeparate);

// How still each pixel is: 255 where the two blurred frames agree within 2 levels, falling to 0 by a difference of 6. A
// pixel counts as still only when it was still in the previous pair as well, which the history keeps.
void CalcStaticMask(const Thread& t, const FrcStaticMaskArguments<OnGpu>& a) {
  const Int2 word = t.Position();
  if (word.x >= a.width || word.y >= a.height) return;
  const Int4 next = UnpackBytes(a.pNext.LoadUint(word).x), prev = UnpackBytes(a.pPrev.LoadUint(word).x);
  const Int4 still = Clamp(255 - 64 * Max(Abs(next - prev) - 2, 0), 0, 255);
  const int64_t historyByte = int64_t{word.y} * a.pitchInBytes + 4 * word.x;
  const Int4 before = UnpackBytes(a.pStaticMaskHist.LoadAt<uint32_t>(historyByte));
  a.pStaticMaskHist.StoreAt(historyByte, PackBytes(still));
  a.pStaticMaskGain.StoreAt(int64_t{word.y} * a.pitchGainInBytes + 4 * word.x, PackBytes(Min(still, before)));
}
ZYL_KERNEL(CalcStaticMask, KernelId::FrcQzCalcStaticMask);

// The merged mask, one byte to a pixel of half the size: the stillness in the low six bits, 64 where the picture is
// uncovered (only b shows it) and 128 where it is covered (only a shows it).
constexpr uint32_t kStillBits = 63;
constexpr uint32_t kUncovered = 64;
constexpr uint32_t kCovered = 128;

bool Contradict(Float2 there, Float2 back) {
  const Float2 miss = there + back;
  return Dot(miss, miss) > Max(4.0f, 0.0625f * Dot(there, there));
}

void MergeOcclusionMasks(const Thread& t, const FrcMergeOcclusionArguments<OnGpu>& a) {
  const Int2 q = t.Position();
  if (q.x >= 4 * a.widthOccDst || q.y >= a.heightOccDst) return;
  const int64_t byte = int64_t{q.y} * a.strideStaticMaskOut * 4 + q.x;
  if (a.pFallbackGain.Load<motion::FallbackResult>(0).global != 0) {
    a.pStaticMaskDst.StoreAt(byte, uint8_t{0});
    return;
  }
  const float w = a.interpolationCoeff;
  const float blockPixels = static_cast<float>(a.blockSize);
  const VectorImage forward{a.pForwardV, blockPixels, {1, 1}, kNormShift};
  const VectorImage backward{a.pBackwardV, blockPixels, {1, 1}, kNormShift};
  const Float2 p = (ToFloat(q) + 0.5f) * a.staticPixelSize;

  // Forward vectors lie on b and point into a; backward vectors the other way.
  const Float2 toA = forward.At(p), toB = backward.At(p);
  const Float2 inA = p + w * toA, inB = p + (1 - w) * toB;
  const bool covered = Contradict(backward.At(inA), forward.At(inA + backward.At(inA)));
  const bool uncovered = Contradict(forward.At(inB), backward.At(inB + forward.At(inB)));

  const auto still =
      static_cast<uint32_t>(a.pStaticMaskSrc.LoadAt<uint8_t>(int64_t{q.y} * a.strideStaticMaskIn * 4 + q.x));
  uint32_t mask = (still * kStillBits + 127) / 255;
  if (covered != uncovered) mask |= covered ? kCovered : kUncovered;
  a.pStaticMaskDst.StoreAt(byte, static_cast<uint8_t>(mask));
}
ZYL_KERNEL(MergeOcclusionMasks, KernelId::FrcQzMergeOcclusionMasks);

// Four pixels of a row to a work item; items on even rows also write the two chroma pairs below them.
void MCInterpolate(const Thread& t, const FrcInterpolateArguments<OnGpu>& a) {
  const Int2 word = t.Position();
  if (ToUint(word.x) >= a.widthOutInInt || word.y >= a.heightOut) return;
  const float w = a.interpolationCoefficient;
  const Int2 first{word.x * 4, word.y};

  const auto blend = [&](Float2 p) { return Lerp(Bilinear(a.pPrev, p), Bilinear(a.pNext, p), w); };
  const auto write = [&](const Buffer& buffer, int32_t stride, Int2 at, Int4 bytes) {
    buffer.Store(int64_t{at.y} * stride + at.x, PackBytes(bytes));
  };
  if (a.fallbackScd.Load<motion::FallbackResult>(0).global != 0) {
    Int4 luma;
    for (int k = 0; k < 4; ++k) luma[k] = ToInt(Round(255 * blend(ToFloat(first + Int2{k, 0}))));
    if (a.drawDebugSquare != 0 && first.x < 16 && first.y < 16) luma = Splat(235);
    write(a.pOutput, a.strideOutYInInt, word, luma);
    if (word.y % 2 == 0) {
      Int4 chroma;
      for (int k = 0; k < 2; ++k) {
        const Float2 c = ToFloat(Int2{word.x * 2 + k, word.y / 2});
        const Float2 uv = Lerp(Bilinear2(a.pPrevUV, c), Bilinear2(a.pNextUV, c), w);
        chroma[2 * k] = ToInt(Round(255 * uv.x));
        chroma[2 * k + 1] = ToInt(Round(255 * uv.y));
      }
      write(a.pOutputUV, a.strideOutUVInInt, {word.x, word.y / 2}, chroma);
    }
    return;
  }

  const float blockPixels = 8;
  const Float2 coefficient{a.motionFieldWidthCoef, a.motionFieldHeightCoef};
  const VectorImage forward{a.pMotionVectorForward, blockPixels, coefficient, kNormShift};
  const VectorImage backward{a.pMotionVectorBack, blockPixels, coefficient, kNormShift};
  const VectorImage earlier{a.pMotionVectorPrev, blockPixels, coefficient, kNormShift};
  const VectorImage later{a.pMotionVectorNext, blockPixels, coefficient, kNormShift};
  const Float2 centre = ToFloat(first) + Float2{2, 0.5f};

  // The candidates, as motion from a to b: the vectors of the block and of the two neighbours nearest, in both
  // directions, then those of the pairs before and after. The forward vectors point from b into a.
  const Float2 inBlocks = forward.BlockOf(centre);
  const Int2 block = ToInt(Floor(inBlocks));
  const Int2 side{Frac(inBlocks.x) < 0.5f ? -1 : 1, Frac(inBlocks.y) < 0.5f ? -1 : 1};
  FixedCandidates candidates;
  for (const Int2 neighbour : {block, block + Int2{side.x, 0}, block + Int2{0, side.y}}) {
    candidates.Add(-forward.Of(neighbour));
    candidates.Add(backward.Of(neighbour));
  }
  if (a.useHistory != 0) {
    candidates.Add(-earlier.Of(block));
    candidates.Add(later.Of(block));
  }
  if (a.useStatic != 0) candidates.Add({});

  // Over the four pixels and the rows above and below them.
  const auto mismatch = [&](Float2 d) {
    float sum = 0;
    for (int y = -1; y <= 1; ++y) {
      for (int k = 0; k < 4; ++k) {
        const Float2 p = ToFloat(first + Int2{k, y});
        sum += Abs(Bilinear(a.pPrev, p - w * d) - Bilinear(a.pNext, p + (1 - w) * d));
      }
    }
    return sum / 12;
  };
  Float2 d = candidates.items[0];
  float error = mismatch(d);
  for (int k = 1; k < candidates.count; ++k) {
    const float e = mismatch(candidates.items[k]);
    if (e < error) {
      error = e;
      d = candidates.items[k];
    }
  }
  // Ends that differ by more than 4 levels on average are doubtful, by 12 unusable.
  const float doubt = SmoothStep(4.0f / 255, 12.0f / 255, error);

  const Int2 maskSize = a.pStaticGainMask.Size();
  const auto maskAt = [&](Int2 p) {
    return ToUint(Round(a.pStaticGainMask.Load(Clamp(p / 2, 0, maskSize - 1)).x * 255));
  };
  // Stillness counts only where the frames agree in place about as well as along the vector: the blurred frames that
  // the mask was made of do not see fine texture.
  const float stillAgrees = 1 - SmoothStep(1.0f / 255, 4.0f / 255, mismatch({}) - error);
  const auto mixOf = [&](uint32_t mask) {
    const float still =
        a.useStatic != 0 ? stillAgrees * SmoothStep(0.5f, 1.0f, ToFloat(mask & kStillBits) / kStillBits) : 0.0f;
    return Max(still, doubt);
  };

  Int4 luma;
  for (int k = 0; k < 4; ++k) {
    const Int2 pixel = first + Int2{k, 0};
    const Float2 p = ToFloat(pixel);
    const uint32_t mask = maskAt(pixel);
    const float fromA = Bilinear(a.pPrev, p - w * d), fromB = Bilinear(a.pNext, p + (1 - w) * d);
    const float compensated = (mask & kCovered) ? fromA : (mask & kUncovered) ? fromB : Lerp(fromA, fromB, w);
    luma[k] = ToInt(Round(255 * Lerp(compensated, blend(p), mixOf(mask))));
  }
  write(a.pOutput, a.strideOutYInInt, word, luma);
  if (word.y % 2 != 0) return;

  Int4 chroma;
  for (int k = 0; k < 2; ++k) {
    const Int2 pixel = first + Int2{2 * k, 0};
    const uint32_t mask = maskAt(pixel);
    const Float2 c = ToFloat(Int2{word.x * 2 + k, word.y / 2});
    const Float2 fromA = Bilinear2(a.pPrevUV, c - w * d / 2), fromB = Bilinear2(a.pNextUV, c + (1 - w) * d / 2);
    const Float2 compensated = (mask & kCovered) ? fromA : (mask & kUncovered) ? fromB : Lerp(fromA, fromB, w);
    const Float2 plain = Lerp(Bilinear2(a.pPrevUV, c), Bilinear2(a.pNextUV, c), w);
    const Float2 uv = Lerp(compensated, plain, mixOf(mask));
    chroma[2 * k] = ToInt(Round(255 * uv.x));
    chroma[2 * k + 1] = ToInt(Round(255 * uv.y));
  }
  write(a.pOutputUV, a.strideOutUVInInt, {word.x, word.y / 2}, chroma);
}
ZYL_KERNEL(MCInterpolate, KernelId::FrcQzMcInterpolateLinear);

// The fallback analysis. Per block of the finest field: the forward vector and the backward vector at its end must
// undo each other, and a vector longer than a threshold is doubtful. The frame falls back to blending when the share
// of contradicted blocks, smoothed over time, passes a threshold, or at a scene cut. The groups count into the
// statistics; the last one decides, and clears them for the next frame.
void Fallback(const Group& g, const FrcFallbackArguments<OnGpu>& a) {
  constexpr float kBlockPixels = 8;
  const float tolerance = static_cast<float>(1 << a.shiftParameter) / 16;
  const auto field = [&](const Buffer& buffer, int32_t pitch, Int2 block) {
    const Int2 inside = Clamp(block, 0, Int2{a.width, a.height} - 1);
    return ToPixels(buffer.Load<PackedVector>(int64_t{inside.y} * pitch + inside.x).Get(), a.scale);
  };

  uint32_t contradicted = 0, longVectors = 0, blocks = 0;  // shared by the group
  g.ForEachThread([&](const Thread& t) {
    const Int2 block = t.Position();
    if (block.x >= a.width || block.y >= a.height) return;
    const Float2 forward = field(a.pForward, a.picthForward, block);
    const Float2 backward = field(a.pBackward, a.picthBackward, block);
    const auto store = [&](const Buffer& out, int32_t pitch, Float2 v) {
      out.Store(int64_t{block.y} * pitch + block.x, motion::PixelsToNormalised(v, a.unpackShift));
    };
    store(a.pForwardOut, a.picthForwardOut, forward);
    store(a.pBackwardOut, a.picthBackwardOut, backward);

    const Float2 end = (ToFloat(block) + 0.5f) * kBlockPixels + forward;
    const Float2 back = field(a.pBackward, a.picthBackward, ToInt(Floor(end / kBlockPixels)));
    const Float2 miss = forward + back;
    const bool doubtful = (a.pForwardInfo.Load<VectorInfo>(int64_t{block.y} * a.picthForwardInfo + block.x).flags &
                           VectorInfo::kUnreliable) != 0;
    contradicted += Dot(miss, miss) > tolerance * tolerance || doubtful;
    longVectors += 4 * Length(forward) > static_cast<float>(a.longVectorThresh);
    ++blocks;
  });

  const Buffer& statistics = a.pFallbackStatistics;
  statistics.AtomicAdd(1, contradicted);
  statistics.AtomicAdd(2, longVectors);
  statistics.AtomicAdd(3, blocks);
  const auto groups = static_cast<uint32_t>(g.Groups().x * g.Groups().y);
  if (statistics.AtomicAdd(0, 1) != groups - 1) return;

  const uint32_t total = Max(statistics.Load(3), 1u);
  const int32_t contradictedShare = static_cast<int32_t>(100 * statistics.Load(1) / total);
  const int32_t longShare = static_cast<int32_t>(100 * statistics.Load(2) / total);
  const int32_t score = Max(contradictedShare, longShare);
  // Smoothed in 256ths of a percent.
  const int32_t before = a.pFallbackAnalysisAcc.Load<int32_t>(0);
  const int32_t smoothed = before + (score * 256 - before) * a.timeCoef / 100;
  const bool cut = a.pSceneChangeValue.Load<motion::SceneChangeRecord>(0).isCut != 0;
  // A weaker fallback lets a single bad frame through more easily.
  const int32_t outright = a.bigOcclusionThresh * (200 - Clamp(a.fallbackStrength, 0, 100)) / 100;
  const bool global = cut || smoothed > a.bigOcclusionThresh * 256 || score > outright;

  a.pFallbackAnalysisAcc.Store(0, smoothed);
  a.pFallbackOutput.Store(0, std::array<int32_t, 4>{score, contradictedShare, longShare, smoothed});
  a.pOutFallbackRes.Store(0, motion::FallbackResult{global, statistics.Load(1)});
  for (int64_t k = 0; k < 4; ++k) statistics.Store(k, 0u);
}
ZYL_KERNEL(Fallback, KernelId::FrcQzFallback);

}  // namespace
}  // namespace zyl::programs
