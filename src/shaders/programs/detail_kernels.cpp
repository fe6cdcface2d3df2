// Detail enhancement by unsharp masking with a Laplacian of Gaussian: the response is added back with coring of small
// (noisy) responses, less gain across strong edges, and the result held near the range of each pixel's neighbours so
// that edges steepen without halos.
#include <array>

#include "shaders/kernels/detail.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

constexpr int kPixelsPerTexel = 4;

// The luma pixels of an image whose texels hold four, in levels, clamped to the picture.
class Pixels {
 public:
  Pixels(const Texture& image, uint32_t width, uint32_t height, bool integers)
      : m_image(image),
        m_width(static_cast<int>(width) * kPixelsPerTexel),
        m_height(static_cast<int>(height)),
        m_integers(integers) {}

  float At(int x, int y) const {
    x = Clamp(x, 0, m_width - 1);
    y = Clamp(y, 0, m_height - 1);
    const Int2 texel = {x / kPixelsPerTexel, y};
    return m_integers ? static_cast<float>(m_image.LoadUint(texel)[x % kPixelsPerTexel])
                      : m_image.Load(texel)[x % kPixelsPerTexel] * 255;
  }

 private:
  Texture m_image;
  int m_width;
  int m_height;
  bool m_integers;
};

bool HasWork(const Thread& t, uint32_t width, uint32_t height) {
  return Inside(t.Position(), ToInt(Uint2{width, height}));
}

// A pixel's response to the kernel, and the range of its neighbours within `reach`.
struct Measure {
  float response = 0;
  float maximum = 0;
  float minimum = 255;
};

template <class Weight>
Measure MeasureAt(const Pixels& pixels, Int2 at, int radius, Weight weight, int reach) {
  Measure measure;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const float w = weight(dx, dy);
      const float value = w != 0 || (Abs(dx) <= reach && Abs(dy) <= reach) ? pixels.At(at.x + dx, at.y + dy) : 0;
      measure.response += w * value;
      if (Abs(dx) <= reach && Abs(dy) <= reach) {
        measure.maximum = Max(measure.maximum, value);
        measure.minimum = Min(measure.minimum, value);
      }
    }
  }
  return measure;
}

template <class Arguments, class Weight>
void StoreMeasures(const Thread& t, const Arguments& a, const Pixels& pixels, int radius, Weight weight, int reach) {
  Float4 response, maximum, minimum;
  for (int i = 0; i < kPixelsPerTexel; ++i) {
    const Measure measure = MeasureAt(pixels, {kPixelsPerTexel * t.id.x + i, t.id.y}, radius, weight, reach);
    response[i] = Clamp(measure.response / kDetailResponseRange, -1.0f, 1.0f);
    maximum[i] = measure.maximum / 255;
    minimum[i] = measure.minimum / 255;
  }
  a.log.Store(t.Position(), response);
  a.maximum.Store(t.Position(), maximum);
  a.minimum.Store(t.Position(), minimum);
}

// The simple operator: a 3 x 3 Laplacian that sums to 0, whose magnitudes sum to 1.
void CalculateLogAndRange(const Thread& t, const DetailLogAndRangeArguments<OnGpu>& a) {
  if (!HasWork(t, a.width, a.height)) return;
  const auto weight = [](int dx, int dy) { return dx == 0 && dy == 0 ? -0.5f : 1.0f / 16; };
  StoreMeasures(t, a, Pixels(a.source, a.width, a.height, false), 1, weight, 1);
}
ZYL_KERNEL(CalculateLogAndRange, KernelId::DeCalculateLogAndRange);

// The CPU's 11 x 11 kernel. Standard-definition pictures, which are enlarged later, take their range over 5 x 5.
void CalculateLogAndRange11x11(const Thread& t, const DetailLogAndRange11x11Arguments<OnGpu>& a) {
  constexpr int kRadius = 5;
  if (!HasWork(t, a.width, a.height)) return;
  std::array<float, (2 * kRadius + 1) * (2 * kRadius + 1)> weights;
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = a.weights.Load<float>(static_cast<int64_t>(i));
  const auto weight = [&](int dx, int dy) { return weights[(dy + kRadius) * (2 * kRadius + 1) + dx + kRadius]; };
  const int reach = KernelOf(t) == KernelId::DeCalculateLogAndRange11x11Sd ? 2 : 1;
  // Its weights spread wide, taking in coarser structure than the small operator, so its response counts half.
  const auto halved = [&](int dx, int dy) { return weight(dx, dy) / 2; };
  StoreMeasures(t, a, Pixels(a.source, a.width, a.height, true), kRadius, halved, reach);
}
ZYL_KERNEL(CalculateLogAndRange11x11, KernelId::DeCalculateLogAndRange11x11, KernelId::DeCalculateLogAndRange11x11Sd);

void Enhancement(const Thread& t, const DetailEnhancementArguments<OnGpu>& a) {
  // How far beyond the local range OvershootGain 1 lets a pixel go, as a share of that range.
  constexpr float kOvershootReach = 0.25f;
  if (!HasWork(t, a.width, a.height)) return;
  const DetailParameters& p = a.parameters;
  const Float4 source = a.source.Load(t.Position()) * 255;
  const Float4 response = a.log.Load(t.Position()) * kDetailResponseRange;
  const Float4 maximum = a.maximum.Load(t.Position()) * 255, minimum = a.minimum.Load(t.Position()) * 255;

  Float4 result;
  for (int i = 0; i < kPixelsPerTexel; ++i) {
    const float detail = -response[i];  // the kernel's centre is negative
    const float cored = Sign(detail) * Max(Abs(detail) - p.zeroCrossing * 255 / 16, 0.0f);
    const float range = maximum[i] - minimum[i];
    const float gain = p.gain / Max(1.0f, range / 255 / Max(p.edgeStrength, 1e-6f));
    const float reach = p.overshootGain * kOvershootReach * range;
    const float value = Clamp(source[i] + gain * cored, minimum[i] - reach, maximum[i] + reach);
    result[i] = Saturate(value / 255);
  }
  a.dest.Store(t.Position(), result);
}
ZYL_KERNEL(Enhancement, KernelId::DeEnhancement);

}  // namespace
}  // namespace zyl::programs
