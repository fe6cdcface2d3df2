// Doubling by edge-directed interpolation, one direction at a time; and halving, for image pyramids.
#include "shaders/kernels/scaling.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/yuv.h"

namespace zyl::programs {
namespace {

constexpr int kTexelsPerItem = 4;
constexpr int kSteepestSlant = 2;
constexpr float kNoEdge = INFINITY;

// Makes the two rows that lie a quarter of a row above and below each of the source's.
struct Doubler {
  // `side` is -1 for the upper one and 1 for the lower.
  float Interpolate(Int2 texel, int side) const {
    const int slant = FindSlant(texel, side);
    if (slant != 0)
      return Lerp(Between(texel, -0.25f * ToFloat(slant)), Between(texel + Int2{0, side}, 0.75f * ToFloat(slant)),
                  0.25f);

    // Cubic convolution at a quarter.
    constexpr Float4 kWeights = Float4{-9, 111, 29, -3} / 128.0f;
    const auto row = [&](int k) { return At(texel + Int2{0, k * side}); };
    return Dot(kWeights, {row(-1), row(0), row(1), row(2)});
  }

  // The columns by which an edge moves on to the neighbouring row; 0 where there is no clear edge.
  int FindSlant(Int2 texel, int side) const {
    const auto mismatch = [&](int slant) {
      float sum = 0;
      for (int k = -1; k <= 1; ++k) {
        sum += AbsDiff(At(texel + Int2{k, 0}), At(texel + Int2{k + slant, side}));
        sum += AbsDiff(At(texel + Int2{k - slant, 0}), At(texel + Int2{k, side}));
      }
      return sum / 2;
    };
    const float straight = mismatch(0);
    if (straight * 255 < minContrast) return 0;

    int best = 0;
    float bestMismatch = straight / minAdvantage;
    for (int size = 1; size <= kSteepestSlant; ++size) {
      for (int slant : {-size, size}) {
        if (const float candidate = mismatch(slant); candidate < bestMismatch) {
          best = slant;
          bestMismatch = candidate;
        }
      }
    }
    return best;
  }

  float At(Int2 texel) const { return source.Load(Clamp(texel, rect.xy(), rect.zw() - 1)).x; }
  float Between(Int2 texel, float columns) const {
    const Int2 left = texel + Int2{ToInt(Floor(columns)), 0};
    return Lerp(At(left), At(left + Int2{1, 0}), Frac(columns));
  }

  // Calls emit(transposed position, value) for those of the item's results that lie in `doubledRect`.
  template <class Emit>
  void Run(const Thread& t, Int4 doubledRect, Emit emit) const {
    for (int x = t.id.x * kTexelsPerItem; x < (t.id.x + 1) * kTexelsPerItem; ++x) {
      for (int half : {0, 1}) {
        const Int2 doubled{x, 2 * t.id.y + half};
        if (Inside(doubled - doubledRect.xy(), doubledRect.zw() - doubledRect.xy()))
          emit(doubled.yx(), Interpolate({x, t.id.y}, 2 * half - 1));
      }
    }
  }

  Texture source;
  Int4 rect;
  float minContrast;
  float minAdvantage;
};

void DoubleVertically(const Thread& t, const DirectionalVerticalArguments<OnGpu>& a) {
  const Doubler doubler{a.source, a.sourceRect, a.minContrast, a.minAdvantage};
  doubler.Run(t, a.doubledRect, [&](Int2 position, float luma) { a.transposed.Store(position, luma); });
}
ZYL_KERNEL(DoubleVertically, KernelId::DirVertScale);

auto DoubleHorizontallyToRgb(const Launch&, const DirectionalHorizontalArguments<OnGpu>& a) {
  return [a, convert = YuvToRgbConversion{a.matrix.Load<Matrix3x4>(0), a.inverseGamma}](const Thread& t) {
    const bool isPlain = a.demo != 0 && t.id.y < a.sourceRect.w / 2;
    const Doubler doubler{a.transposed, a.sourceRect, isPlain ? kNoEdge : a.minContrast, a.minAdvantage};
    doubler.Run(t, a.doubledRect, [&](Int2 pixel, float luma) {
      const Float2 inSource = (ToFloat(pixel) + 0.5f) / 2.0f;
      const Float2 chroma = a.chroma.SampleAt((inSource + Float2{kLeftSited, 0}) / 2.0f).xy();
      a.dest.Store(pixel + Int2{a.destShift, 0}, convert(Join(luma, chroma)));
    });
  };
}
ZYL_KERNEL(DoubleHorizontallyToRgb, KernelId::DirHorzScaleCsc);

// The mean of each 2 x 2 block. A level is wider than half its source, whose last column fills the rest.
void PyramidScale(const Thread& t, const PyramidScaleArguments<OnGpu>& a) {
  if (ToUint(t.id.x) >= a.destPitch) return;
  const auto pixels = [&](Int2 word) {
    const Int4 bytes = UnpackBytes(a.source.LoadUint(word).x);
    return word.x < a.source.Size().x ? bytes : Splat(bytes.w);
  };
  const Int2 first = 2 * t.Position();
  const Int4 left = pixels(first) + pixels(first + Int2{0, 1});
  const Int4 right = pixels(first + Int2{1, 0}) + pixels(first + 1);
  const Int4 sums{left.x + left.y, left.z + left.w, right.x + right.y, right.z + right.w};
  a.dest.Store(int64_t{t.id.y} * a.destPitch + t.id.x, PackBytes((sums + 2) / 4));
}
ZYL_KERNEL(PyramidScale, KernelId::PyramidScale);

}  // namespace
}  // namespace zyl::programs
