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

// A field of normalised vectors on a grid of blocks, seen as two signed normalised channels, or `packed` as one word
// to a block.
struct VectorImage {
  Texture image;
  float blockPixels;  // picture pixels to a block, along each axis
  Float2 coefficient;
  int32_t normShift;
  bool packed = false;

  Float2 BlockOf(Float2 pixel) const { return pixel / (coefficient * blockPixels); }
  // The vector of a block, in pixels.
  Float2 Of(Int2 block) const {
    if (!packed) return image.Load(block).xy() * (32767.0f / motion::CountsPerPixel(normShift));
    const Int2 inside = Clamp(block, 0, Max(image.Size(), 1) - 1);
    return ToFloat(PackedVector::FromWord(image.LoadUint(inside).x).Get()) / motion::CountsPerPixel(normShift);
  }
  // Read between block centres.
  Float2 At(Float2 pixel) const {
    if (!packed) return Bilinear2(image, BlockOf(pixel) - 0.5f) * (32767.0f / motion::CountsPerPixel(normShift));
    const Float2 at = BlockOf(pixel) - 0.5f;
    const Float2 low = Floor(at), f = at - low;
    const Int2 q = ToInt(low);
    return Lerp(Lerp(Of(q), Of(q + Int2{1, 0}), f.x), Lerp(Of(q + Int2{0, 1}), Of(q + Int2{1, 1}), f.x), f.y);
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
        const int column = dx + 2, row = dy + 2;
        const int weight = kWeights[static_cast<size_t>(column)] * kWeights[static_cast<size_t>(row)];
        sum += weight * value;
        weights += weight;
      }
    }
    out[k] = (sum + weights / 2) / weights;
  }
  a.pOutput.Store(a.outputOffset + int64_t{word.y} * a.outputPitchInt + word.x, PackBytes(out));
}
ZYL_KERNEL(AdaptiveBlur, KernelId::FrcQzBlurSeparate, KernelId::FrcVer2BlurSeparate);

Int4 StillnessOf(Int4 prev, Int4 next) { return Clamp(255 - 64 * Max(Abs(next - prev) - 2, 0), 0, 255); }

// How still each pixel is: 255 where the two blurred frames agree within 2 levels, falling to 0 by a difference of 6. A
// pixel counts as still only when it was still in the previous pair as well, which the history keeps.
void CalcStaticMask(const Thread& t, const FrcStaticMaskArguments<OnGpu>& a) {
  const Int2 word = t.Position();
  if (word.x >= a.width || word.y >= a.height) return;
  const Int4 still = StillnessOf(UnpackBytes(a.pPrev.LoadUint(word).x), UnpackBytes(a.pNext.LoadUint(word).x));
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

// At time w between a and b, a pixel whose path back into a lands where the vectors contradict each other is being
// covered (only a shows it), one whose path into b does so is being uncovered (only b shows it).
uint32_t OcclusionAt(const VectorImage& forward, const VectorImage& backward, Float2 p, float w) {
  const Float2 toA = forward.At(p), toB = backward.At(p);
  const Float2 inA = p + w * toA, inB = p + (1 - w) * toB;
  const bool covered = Contradict(backward.At(inA), forward.At(inA + backward.At(inA)));
  const bool uncovered = Contradict(forward.At(inB), backward.At(inB + forward.At(inB)));
  return covered == uncovered ? 0 : covered ? kCovered : kUncovered;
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
  const auto still =
      static_cast<uint32_t>(a.pStaticMaskSrc.LoadAt<uint8_t>(int64_t{q.y} * a.strideStaticMaskIn * 4 + q.x));
  const uint32_t mask = (still * kStillBits + 127) / 255 | OcclusionAt(forward, backward, p, w);
  a.pStaticMaskDst.StoreAt(byte, static_cast<uint8_t>(mask));
}
ZYL_KERNEL(MergeOcclusionMasks, KernelId::FrcQzMergeOcclusionMasks);

// What the interpolation of one output frame reads. The mask answers, for a pixel, its stillness in the low six bits
// and whether it is being covered or uncovered.
struct Interpolation {
  Texture prev, next, prevUV, nextUV;  // one and two 8-bit channels
  VectorImage forward, backward, earlier, later;
  float w = 0;
  bool useHistory = false;
  bool useStatic = false;
  bool drawDebugSquare = false;
  bool global = false;  // the vectors are judged unreliable: blend
};

// Four pixels of a row to a work item; items on even rows also write the two chroma pairs below them. `writeLuma` and
// `writeChroma` take the word's position in its plane and its four bytes.
template <class Mask, class WriteLuma, class WriteChroma>
void InterpolateWord(const Interpolation& in, Int2 word, const Mask& maskAt, const WriteLuma& writeLuma,
                     const WriteChroma& writeChroma) {
  const float w = in.w;
  const Int2 first{word.x * 4, word.y};
  const auto blend = [&](Float2 p) { return Lerp(Bilinear(in.prev, p), Bilinear(in.next, p), w); };
  if (in.global) {
    Int4 luma;
    for (int k = 0; k < 4; ++k) luma[k] = ToInt(Round(255 * blend(ToFloat(first + Int2{k, 0}))));
    if (in.drawDebugSquare && first.x < 16 && first.y < 16) luma = Splat(235);
    writeLuma(word, luma);
    if (word.y % 2 == 0) {
      Int4 chroma;
      for (int k = 0; k < 2; ++k) {
        const Float2 c = ToFloat(Int2{word.x * 2 + k, word.y / 2});
        const Float2 uv = Lerp(Bilinear2(in.prevUV, c), Bilinear2(in.nextUV, c), w);
        chroma[2 * k] = ToInt(Round(255 * uv.x));
        chroma[2 * k + 1] = ToInt(Round(255 * uv.y));
      }
      writeChroma(Int2{word.x, word.y / 2}, chroma);
    }
    return;
  }

  const Float2 centre = ToFloat(first) + Float2{2, 0.5f};

  // The candidates, as motion from a to b: the vectors of the block and of the two neighbours nearest, in both
  // directions, then those of the pairs before and after. The forward vectors point from b into a.
  const Float2 inBlocks = in.forward.BlockOf(centre);
  const Int2 block = ToInt(Floor(inBlocks));
  const Int2 side{Frac(inBlocks.x) < 0.5f ? -1 : 1, Frac(inBlocks.y) < 0.5f ? -1 : 1};
  FixedCandidates candidates;
  for (const Int2 neighbour : {block, block + Int2{side.x, 0}, block + Int2{0, side.y}}) {
    candidates.Add(-in.forward.Of(neighbour));
    candidates.Add(in.backward.Of(neighbour));
  }
  if (in.useHistory) {
    candidates.Add(-in.earlier.Of(block));
    candidates.Add(in.later.Of(block));
  }
  if (in.useStatic) candidates.Add({});

  // Over the four pixels and the rows above and below them.
  const auto mismatch = [&](Float2 d) {
    float sum = 0;
    for (int y = -1; y <= 1; ++y) {
      for (int k = 0; k < 4; ++k) {
        const Float2 p = ToFloat(first + Int2{k, y});
        sum += Abs(Bilinear(in.prev, p - w * d) - Bilinear(in.next, p + (1 - w) * d));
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

  // Stillness counts only where the frames agree in place about as well as along the vector: the blurred frames that
  // the mask was made of do not see fine texture.
  const float stillAgrees = 1 - SmoothStep(1.0f / 255, 4.0f / 255, mismatch({}) - error);
  const auto mixOf = [&](uint32_t mask) {
    const float still =
        in.useStatic ? stillAgrees * SmoothStep(0.5f, 1.0f, ToFloat(mask & kStillBits) / kStillBits) : 0.0f;
    return Max(still, doubt);
  };

  Int4 luma;
  for (int k = 0; k < 4; ++k) {
    const Int2 pixel = first + Int2{k, 0};
    const Float2 p = ToFloat(pixel);
    const uint32_t mask = maskAt(pixel);
    const float fromA = Bilinear(in.prev, p - w * d), fromB = Bilinear(in.next, p + (1 - w) * d);
    const float compensated = (mask & kCovered) ? fromA : (mask & kUncovered) ? fromB : Lerp(fromA, fromB, w);
    luma[k] = ToInt(Round(255 * Lerp(compensated, blend(p), mixOf(mask))));
  }
  writeLuma(word, luma);
  if (word.y % 2 != 0) return;

  Int4 chroma;
  for (int k = 0; k < 2; ++k) {
    const Int2 pixel = first + Int2{2 * k, 0};
    const uint32_t mask = maskAt(pixel);
    const Float2 c = ToFloat(Int2{word.x * 2 + k, word.y / 2});
    const Float2 fromA = Bilinear2(in.prevUV, c - w * d / 2), fromB = Bilinear2(in.nextUV, c + (1 - w) * d / 2);
    const Float2 compensated = (mask & kCovered) ? fromA : (mask & kUncovered) ? fromB : Lerp(fromA, fromB, w);
    const Float2 plain = Lerp(Bilinear2(in.prevUV, c), Bilinear2(in.nextUV, c), w);
    const Float2 uv = Lerp(compensated, plain, mixOf(mask));
    chroma[2 * k] = ToInt(Round(255 * uv.x));
    chroma[2 * k + 1] = ToInt(Round(255 * uv.y));
  }
  writeChroma(Int2{word.x, word.y / 2}, chroma);
}

// The first converter: the mask is the merged one, of half the picture's size.
void MCInterpolate(const Thread& t, const FrcInterpolateArguments<OnGpu>& a) {
  const Int2 word = t.Position();
  if (ToUint(word.x) >= a.widthOutInInt || word.y >= a.heightOut) return;
  const Float2 coefficient{a.motionFieldWidthCoef, a.motionFieldHeightCoef};
  const Interpolation in{.prev = a.pPrev,
                         .next = a.pNext,
                         .prevUV = a.pPrevUV,
                         .nextUV = a.pNextUV,
                         .forward = {a.pMotionVectorForward, 8, coefficient, kNormShift},
                         .backward = {a.pMotionVectorBack, 8, coefficient, kNormShift},
                         .earlier = {a.pMotionVectorPrev, 8, coefficient, kNormShift},
                         .later = {a.pMotionVectorNext, 8, coefficient, kNormShift},
                         .w = a.interpolationCoefficient,
                         .useHistory = a.useHistory != 0,
                         .useStatic = a.useStatic != 0,
                         .drawDebugSquare = a.drawDebugSquare != 0,
                         .global = a.fallbackScd.Load<motion::FallbackResult>(0).global != 0};
  const Int2 maskSize = a.pStaticGainMask.Size();
  const auto maskAt = [&](Int2 p) {
    return ToUint(Round(a.pStaticGainMask.Load(Clamp(p / 2, 0, maskSize - 1)).x * 255));
  };
  const auto writer = [](const Buffer& buffer, int32_t stride) {
    return [&buffer, stride](Int2 at, Int4 bytes) { buffer.Store(int64_t{at.y} * stride + at.x, PackBytes(bytes)); };
  };
  InterpolateWord(in, word, maskAt, writer(a.pOutput, a.strideOutYInInt), writer(a.pOutputUV, a.strideOutUVInInt));
}
ZYL_KERNEL(MCInterpolate, KernelId::FrcQzMcInterpolateLinear);

struct FallbackCounts {
  uint32_t contradicted = 0, longVectors = 0, blocks = 0;
};
struct FallbackBuffers {
  const Buffer& statistics;  // four words: groups done, then the three counts
  const Buffer& accumulator;
  const Buffer& sceneChange;
  const Buffer& result;
};
struct FallbackTuning {
  int32_t timeCoef = 0;  // percent of the change followed in a frame
  int32_t bigOcclusionThresh = 0;
  int32_t fallbackStrength = 0;
};

// Adds a group's counts; the last group of the launch decides for the frame, clears the counts for the next one and
// answers the score, the two shares and the smoothed score. The others answer -1 first.
std::array<int32_t, 4> DecideFallback(const Group& g, const FallbackCounts& counts, const FallbackBuffers& buffers,
                                      const FallbackTuning& tuning) {
  const Buffer& statistics = buffers.statistics;
  statistics.AtomicAdd(1, counts.contradicted);
  statistics.AtomicAdd(2, counts.longVectors);
  statistics.AtomicAdd(3, counts.blocks);
  const auto groups = static_cast<uint32_t>(g.Groups().x * g.Groups().y);
  if (statistics.AtomicAdd(0, 1) != groups - 1) return {-1, -1, -1, -1};

  const uint32_t total = Max(statistics.Load(3), 1u);
  const int32_t contradictedShare = static_cast<int32_t>(100 * statistics.Load(1) / total);
  const int32_t longShare = static_cast<int32_t>(100 * statistics.Load(2) / total);
  const int32_t score = Max(contradictedShare, longShare);
  // Smoothed in 256ths of a percent.
  const int32_t before = buffers.accumulator.Load<int32_t>(0);
  const int32_t smoothed = before + (score * 256 - before) * tuning.timeCoef / 100;
  const bool cut = buffers.sceneChange.Load<motion::SceneChangeRecord>(0).isCut != 0;
  // A weaker fallback lets a single bad frame through more easily.
  const int32_t outright = tuning.bigOcclusionThresh * (200 - Clamp(tuning.fallbackStrength, 0, 100)) / 100;
  const bool global = cut || smoothed > tuning.bigOcclusionThresh * 256 || score > outright;

  buffers.accumulator.Store(0, smoothed);
  buffers.result.Store(0, motion::FallbackResult{global, statistics.Load(1)});
  for (int64_t k = 0; k < 4; ++k) statistics.Store(k, 0u);
  return {score, contradictedShare, longShare, smoothed};
}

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

  const std::array<int32_t, 4> summary =
      DecideFallback(g, {contradicted, longVectors, blocks},
                     {a.pFallbackStatistics, a.pFallbackAnalysisAcc, a.pSceneChangeValue, a.pOutFallbackRes},
                     {a.timeCoef, a.bigOcclusionThresh, a.fallbackStrength});
  if (summary[0] >= 0) a.pFallbackOutput.Store(0, summary);
}
ZYL_KERNEL(Fallback, KernelId::FrcQzFallback);

// The second converter. Its estimator's finest field counts half pixels; its own vector images are normalised with
// the shift it passes, always 6 (vectors up to 64 pixels).
constexpr float kEstimatorFieldScale = 2;
constexpr int32_t kVer2NormShift = 6;
constexpr float kVer2BlockPixels = 8;

// How still each pixel of a reduced level is: where the two blurred frames agree (as the first converter's mask) and
// the vectors of both directions at it stay within a quarter pixel, falling to moving by one pixel. A pixel counts only
// when it was still in the previous pair as well.
void CalculateStaticGain(const Thread& t, const FrcStaticGainArguments<OnGpu>& a) {
  const Int2 word = t.Position();
  if (word.x * 4 >= a.width || word.y >= a.height) return;
  const VectorImage forward{a.pForwardV, static_cast<float>(a.blockSize), {1, 1}, kVer2NormShift};
  const VectorImage backward{a.pBackwardV, static_cast<float>(a.blockSize), {1, 1}, kVer2NormShift};
  Int4 still = StillnessOf(UnpackBytes(a.pPrev.LoadUint(word).x), UnpackBytes(a.pNext.LoadUint(word).x));
  for (int k = 0; k < 4; ++k) {
    const Float2 picture = (ToFloat(Int2{word.x * 4 + k, word.y}) + 0.5f) * a.downscaleRatio;
    const Int2 block = ToInt(Floor(forward.BlockOf(picture)));
    const float motion = Max(Length(forward.Of(block)), Length(backward.Of(block)));
    still[k] = Min(still[k], ToInt(Round(255 * (1 - SmoothStep(0.25f, 1.0f, motion)))));
  }
  const int64_t historyByte = int64_t{word.y} * a.pitchInBytes + 4 * word.x;
  const Int4 before = UnpackBytes(a.pStaticMaskHistory.LoadAt<uint32_t>(historyByte));
  a.pStaticMaskHistory.StoreAt(historyByte, PackBytes(still));
  a.pStaticMaskGain.StoreAt(int64_t{word.y} * a.pitchGainInBytes + 4 * word.x, PackBytes(Min(still, before)));
}
ZYL_KERNEL(CalculateStaticGain, KernelId::FrcVer2CalculateStaticGain);

// The estimator's vector of a block, in pixels.
Float2 EstimatorVector(const Texture& field, Int2 block) {
  const Int2 inside = Clamp(block, 0, Max(field.Size(), 1) - 1);
  return ToFloat(PackedVector::FromWord(field.LoadUint(inside).x).Get()) / kEstimatorFieldScale;
}

void StoreNormalised(const Image& image, Int2 block, Float2 pixels, int32_t shift) {
  if (image.Contains(block)) image.StoreUint(block, Splat(motion::PixelsToNormalised(pixels, shift).Word()));
}

// The difficult-area mask has a byte to an 8 x 8 block and is written a word, four blocks, at a time.
template <class Difficult>
void StoreDifficulty(const Image& mask, Int2 block, const Difficult& difficult) {
  if (block.x % 4 != 0) return;
  const Int2 element{block.x / 4, block.y};
  if (!mask.Contains(element)) return;
  Int4 bytes;
  for (int k = 0; k < 4; ++k) bytes[k] = difficult(block + Int2{k, 0}) ? 1 : 0;
  mask.StoreUint(element, Splat(PackBytes(bytes)));
}

// While the rings fill: the vectors are converted, nothing is judged difficult, and no fallback is in force.
void Ver2ShiftVectors(const Group& g, const FrcVer2ShiftVectorsArguments<OnGpu>& a) {
  const auto shift = static_cast<int32_t>(a.shiftParameter);
  g.ForEachThread([&](const Thread& t) {
    const Int2 block = t.Position();
    if (block.x >= a.width || block.y >= a.height) return;
    StoreNormalised(a.pForwardOut, block, EstimatorVector(a.pForward, block), shift);
    StoreNormalised(a.pBackwardOut, block, EstimatorVector(a.pBackward, block), shift);
    if (a.makeBlockAnalysis != 0) StoreDifficulty(a.pDifficultMask, block, [](Int2) { return false; });
  });
  if (g.id != Int3{}) return;
  a.pOutFallbackRes.Store(0, motion::FallbackResult{});
  for (int64_t k = 0; k < 4; ++k) a.pFallbackStatistics.Store(k, 0);
}
ZYL_KERNEL(Ver2ShiftVectors, KernelId::FrcVer2ShiftVectors);

// The fallback analysis of the second converter, as the first's: a block is contradicted where the backward vector at
// the end of its forward vector does not undo it, or the search doubted it; with the block analysis, a block is also
// difficult where its vector jumps from the previous pair's by more than the tolerance.
void Ver2Fallback(const Group& g, const FrcVer2FallbackArguments<OnGpu>& a) {
  const auto shift = static_cast<int32_t>(a.shiftParameter);
  const float tolerance = static_cast<float>(1 << shift) / 16;
  const VectorImage previous{a.pForwardPrev, kVer2BlockPixels, {1, 1}, shift, true};
  const auto contradicted = [&](Int2 block) {
    const Float2 forward = EstimatorVector(a.pForward, block);
    const Float2 end = (ToFloat(block) + 0.5f) * kVer2BlockPixels + forward;
    const Float2 miss = forward + EstimatorVector(a.pBackward, ToInt(Floor(end / kVer2BlockPixels)));
    const Int2 inside = Clamp(block, 0, Max(a.pForwardInfo.Size(), 1) - 1);
    const bool doubtful =
        (motion::VectorInfo::FromWord(a.pForwardInfo.LoadUint(inside).x).flags & motion::VectorInfo::kUnreliable) != 0;
    return Dot(miss, miss) > tolerance * tolerance || doubtful;
  };
  const auto difficult = [&](Int2 block) {
    if (block.x >= a.width || block.y >= a.height) return false;
    const Float2 jump = EstimatorVector(a.pForward, block) - previous.Of(block);
    return contradicted(block) || Dot(jump, jump) > tolerance * tolerance;
  };

  FallbackCounts counts;  // shared by the group
  g.ForEachThread([&](const Thread& t) {
    const Int2 block = t.Position();
    if (block.x >= a.width || block.y >= a.height) return;
    const Float2 forward = EstimatorVector(a.pForward, block);
    StoreNormalised(a.pForwardOut, block, forward, shift);
    StoreNormalised(a.pBackwardOut, block, EstimatorVector(a.pBackward, block), shift);
    if (a.makeBlockAnalysis != 0) StoreDifficulty(a.pDifficultMask, block, difficult);
    counts.contradicted += contradicted(block);
    counts.longVectors += 4 * Length(forward) > static_cast<float>(a.longVectorThresh);
    ++counts.blocks;
  });
  if (a.makeFallbackAnalysis == 0) return;
  static_cast<void>(
      DecideFallback(g, counts, {a.pFallbackStatistics, a.pFallbackAnalysisAcc, a.pSceneChangeValue, a.pOutFallbackRes},
                     {a.timeCoef, a.bigOcclusionThresh, a.fallbackStrength}));
}
ZYL_KERNEL(Ver2Fallback, KernelId::FrcVer2Fallback);

// The plain blend (1 - w) a + w b. An item takes four pixels of two rows and the chroma beside them.
void Ver2Blend(const Thread& t, const FrcBlendArguments<OnGpu>& a) {
  const Int2 item = t.Position();
  if (item.x >= a.widthOutInInt || 2 * item.y >= a.heightOut) return;
  const float w = a.interpolationCoefficient;
  const auto mix = [&](const Texture& prev, const Texture& next, const Image& out, Int2 at) {
    const Float4 p = ToFloat(UnpackBytes(prev.LoadUint(at).x)), n = ToFloat(UnpackBytes(next.LoadUint(at).x));
    out.Store(at, Round(Lerp(p, n, w)) / 255);
  };
  for (int row = 0; row < 2 && 2 * item.y + row < a.heightOut; ++row)
    mix(a.pPrevBuffer, a.pNextBuffer, a.pOutput, {item.x, 2 * item.y + row});
  mix(a.pPrevBufferUV, a.pNextBufferUV, a.pOutputUV, item);
}
ZYL_KERNEL(Ver2Blend, KernelId::FrcVer2Blend);

// The second converter's interpolation: the vectors are packed, the stillness comes from the static gain of a
// reduced level, and the occlusion is judged here, once for each four pixels. The separable variant judges it only
// in the blocks that the fallback analysis found difficult.
template <class Arguments>
void Ver2Interpolate(const Thread& t, const Arguments& a, const Texture* pDifficultMask) {
  const Int2 word = t.Position() + ToInt(Uint2{a.offsetX, a.offsetY});
  if (ToUint(word.x) >= a.widthOutInInt || word.y >= a.heightOut) return;
  const Float2 coefficient{a.motionFieldWidthCoef, a.motionFieldHeightCoef};
  const auto field = [&](const Texture& image) {
    return VectorImage{image, kVer2BlockPixels, coefficient, kVer2NormShift, true};
  };
  const Interpolation in{.prev = a.pPrev,
                         .next = a.pNext,
                         .prevUV = a.pPrevUV,
                         .nextUV = a.pNextUV,
                         .forward = field(a.pMotionVectorForward),
                         .backward = field(a.pMotionVectorBack),
                         .earlier = field(a.pMotionVectorPrev),
                         .later = field(a.pMotionVectorNext),
                         .w = a.interpolationCoefficient,
                         .useHistory = a.useHistory != 0,
                         .useStatic = a.useStatic != 0,
                         .drawDebugSquare = a.drawDebugSquare != 0,
                         .global = a.fallbackScd.template Load<motion::FallbackResult>(0).global != 0};

  const Float2 picture = ToFloat(Int2{static_cast<int32_t>(a.widthOutInInt) * 4, a.heightOut});
  const Float2 centre = ToFloat(Int2{word.x * 4, word.y}) + Float2{2, 0.5f};
  bool judge = true;
  if (pDifficultMask) {
    const Int2 block = ToInt(Floor(centre / kVer2BlockPixels));
    judge = pDifficultMask->LoadUint(Clamp(block, 0, Max(pDifficultMask->Size(), 1) - 1)).x != 0;
  }
  const uint32_t occlusion = judge ? OcclusionAt(in.forward, in.backward, centre, in.w) : 0;
  const Int2 gainSize = a.pStaticGainMask.Size();
  const Float2 toGain = ToFloat(gainSize) / picture;
  const auto maskAt = [&](Int2 p) {
    const Int2 at = Clamp(ToInt(Floor((ToFloat(p) + 0.5f) * toGain)), 0, gainSize - 1);
    return ToUint(Round(a.pStaticGainMask.Load(at).x * kStillBits)) | occlusion;
  };
  const auto writer = [](const Image& image) {
    return [&image](Int2 at, Int4 bytes) {
      if (image.Contains(at)) image.StoreUint(at, Splat(PackBytes(bytes)));
    };
  };
  InterpolateWord(in, word, maskAt, writer(a.pOutput), writer(a.pOutputUV));
}

void Ver2Interpolate4x4(const Thread& t, const FrcInterpolate4x4Arguments<OnGpu>& a) { Ver2Interpolate(t, a, nullptr); }
void Ver2InterpolateSeparate(const Thread& t, const FrcInterpolateSeparateArguments<OnGpu>& a) {
  Ver2Interpolate(t, a, &a.pDifficultMask);
}
ZYL_KERNEL(Ver2Interpolate4x4, KernelId::FrcVer2McInterpolate4x4);
ZYL_KERNEL(Ver2InterpolateSeparate, KernelId::FrcVer2McInterpolateSeparate);

}  // namespace
}  // namespace zyl::programs
