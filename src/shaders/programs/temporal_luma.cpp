// The two-frame luma pass. It shows the stored frame, a frame late, so that the luma stays with the chroma that the
// filter copies from that frame:
// - a recursive motion-adaptive temporal filter: the new stored frame is the old one moved towards the new source by a
//   weight that grows with their local mean difference, so that still areas average over frames and moving ones
//   follow at once;
// - an unsharp mask over the shown frame, cored against noise, faded out on strong edges and kept within its
//   neighbourhood's range (overshoot control);
// - with the contrast table, the shown luma through the table, and a 256-bin histogram of the new frame for the next
//   table; that frame is the one shown on the next call.
// The planes are bound as words of four samples; buffers: 0 the table, 1 the last histogram (not read), 2 the shown
// luma, 3 the new stored luma, 4 the new histogram. Outside the region the stored frame is shown as it is.
#include <array>

#include "shaders/programs/program.h"
#include "shaders/temporal_luma_constants.h"

namespace zyl::programs {
namespace {

using Arguments = TemporalLumaArguments;

constexpr int kBins = 256;
constexpr int kLargestHalfWidth = 4;   // samples
constexpr int kLargestHalfHeight = 2;  // rows

struct Region {
  Int2 start, end;  // in words and rows
  bool Holds(Int2 p) const { return p.x >= start.x && p.y >= start.y && p.x < end.x && p.y < end.y; }
};

Region RegionOf(const Arguments& a, Int2 words) {
  return {Max(Int2{a.region.x, a.region.y}, 0), Min(Int2{a.region.z, a.region.w}, words)};
}

// One sample of a plane bound as words, at sample column x; columns and rows are clamped to the plane.
float SampleAt(const Texture& plane, int x, int y) {
  const Int2 size = plane.Size();
  x = Clamp(x, 0, 4 * size.x - 1);
  return static_cast<float>(plane.LoadUint({x >> 2, Clamp(y, 0, size.y - 1)})[x & 3]) / 255.0f;
}

// How far the frames differ around a sample: the size of the mean difference, where noise cancels and a shift of
// smooth areas does not, raised by half of what the mean size of the differences adds to it, which moving fine
// texture gives and noise gives less.
float FrameDifference(const Texture& current, const Texture& stored, int x, int y, const Arguments& a) {
  const int halfWidth = Min(static_cast<int>(a.differenceHalfWidth), kLargestHalfWidth);
  const int halfHeight = Min(static_cast<int>(a.differenceHalfHeight), kLargestHalfHeight);
  float sum = 0, absolute = 0;
  for (int dy = -halfHeight; dy <= halfHeight; ++dy)
    for (int dx = -halfWidth; dx <= halfWidth; ++dx) {
      const float difference = SampleAt(current, x + dx, y + dy) - SampleAt(stored, x + dx, y + dy);
      sum += difference;
      absolute += Abs(difference);
    }
  const auto count = static_cast<float>((2 * halfWidth + 1) * (2 * halfHeight + 1));
  const float mean = Abs(sum) / count;
  return mean + 0.5f * (absolute / count - mean);
}

float NewFrameWeight(float difference, const Arguments& a) {
  return Min(Max(a.blendSlope * difference + a.blendOffset, a.leastWeight), 1.0f);
}

// The unsharp mask on a 1-2-1 binomial blur of the 3 x 3 neighbourhood.
float Sharpened(const Texture& plane, int x, int y, const Arguments& a) {
  const float centre = SampleAt(plane, x, y);
  float blurred = 0, lowest = centre, highest = centre;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const float value = SampleAt(plane, x + dx, y + dy);
      blurred += value * static_cast<float>((2 - Abs(dx)) * (2 - Abs(dy))) / 16.0f;
      lowest = Min(lowest, value);
      highest = Max(highest, value);
    }
  }
  const float range = highest - lowest;
  const float detail = centre - blurred;
  const float cored = Max(Abs(detail) - a.coring, 0.0f) * (detail < 0 ? -1.0f : 1.0f);
  const float gain = a.detailGain * (1 - SmoothStep(a.fadeStart, Max(a.fadeEnd, a.fadeStart + 1e-6f), range));
  return Clamp(centre + gain * cored, lowest - a.undershoot * range, highest + a.overshoot * range);
}

// The shown level of one sample, in 8-bit levels.
int Shown(const Launch& launch, const Texture& stored, int x, int y, const Arguments& a, bool contrast) {
  float level = (a.switches & Arguments::kDetail) ? Sharpened(stored, x, y, a) : SampleAt(stored, x, y);
  level = Saturate(level) * 255.0f;
  if (contrast) {
    const int index = Clamp(static_cast<int>(Round(level)), 0, kBins - 1);
    const float mapped = Clamp(launch.Buf(0).Load<float>(index), 0.0f, 255.0f);
    level += (mapped - level) * Saturate(a.curveShare);
  }
  return static_cast<int>(Round(level));
}

void FilterTwoFrames(const Group& g) {
  const auto a = g.Constants<Arguments>(1);
  const bool contrast = g.Id() == ShaderId::SelfTestLut && (a.switches & Arguments::kContrast);
  const Texture current = g.Tex(0), stored = g.Tex(1);
  const Int2 words = stored.Size();
  const Region region = RegionOf(a, words);
  const Rows<uint32_t> shown{g.Buf(2), static_cast<int>(g.Buf(2).Count() / Max(words.y, 1)), words};
  const Rows<uint32_t> kept{g.Buf(3), static_cast<int>(g.Buf(3).Count() / Max(words.y, 1)), words};
  const int rowStep = g.GroupSize().y * g.Groups().y;

  g.ForEachThread([&](const Thread& t) {
    const int column = t.id.x;
    if (column >= words.x) return;
    for (int y = t.id.y; y < words.y; y += rowStep) {
      const Int2 p{column, y};
      if (!region.Holds(p)) {
        shown.Store(p, PackBytes(ToInt(stored.LoadUint(p))));
        kept.Store(p, PackBytes(ToInt(current.LoadUint(p))));
        continue;
      }
      Int4 out{}, next{};
      for (int k = 0; k < 4; ++k) {
        const int x = 4 * column + k;
        const float previous = SampleAt(stored, x, y), fresh = SampleAt(current, x, y);
        float weight = 1;
        if (a.switches & Arguments::kDenoise) weight = NewFrameWeight(FrameDifference(current, stored, x, y, a), a);
        next[k] = static_cast<int>(Round((previous + (fresh - previous) * weight) * 255.0f));
        out[k] = a.showWeight ? static_cast<int>(Round(weight * 255.0f)) : Shown(g, stored, x, y, a, contrast);
      }
      shown.Store(p, PackBytes(out));
      kept.Store(p, PackBytes(next));
    }
  });

  // One group counts the whole region, so that the histogram is written whole, never added to an old one.
  if (!contrast || g.id.x != 0 || g.id.y != 0) return;
  std::array<uint32_t, kBins> bins{};
  for (int y = region.start.y; y < region.end.y; ++y)
    for (int x = region.start.x; x < region.end.x; ++x) {
      const Uint4 samples = current.LoadUint({x, y});
      for (int k = 0; k < 4; ++k) ++bins[samples[k] & 0xFF];
    }
  for (int bin = 0; bin < kBins; ++bin) g.Buf(4).Store(bin, bins[bin]);
}
ZYL_PROGRAM(FilterTwoFrames, ShaderId::SelfTestLut, ShaderId::SelfTestLutUnshared);

}  // namespace
}  // namespace zyl::programs
