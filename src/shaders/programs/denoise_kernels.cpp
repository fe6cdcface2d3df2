// Motion-adaptive recursive denoising by kernels.
#include "shaders/kernels/denoise.h"
#include "shaders/programs/denoise.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

// A thread handles one texel of four pixels, so its first pixel decides: at a width of 10, threads
// 0 to 2 work and thread 3, starting at pixel 12, does not.
bool HasWork(Int4 rect, const Thread& t) { return Inside({4 * t.id.x, t.id.y}, rect.zw()); }

template <class Arguments>
Float4 Denoised(const Arguments& a, Int2 position, int firstLine = 0, int lineStep = 1) {
  // Rounded up to keep a partly filled last texel within the clamp: 10 pixels give 3 texels.
  const int texels = (a.rect.z + 3) / 4;
  const auto at = [&](int dx, int dy) {
    return Int2{Clamp(position.x + dx, 0, texels - 1), Clamp(position.y + dy, 0, a.rect.w - 1)};
  };
  const auto source = [&](int dx, int dy) {
    const Int2 texel = at(dx, dy);
    return a.source.Load({texel.x, firstLine + texel.y * lineStep});
  };
  // The reference is addressed by output row, without the line mapping.
  const auto reference = [&](int dx, int dy) { return a.reference.Load(at(dx, dy)); };
  return DenoiseRamp{Splat(a.slope), Splat(a.offset), Splat(a.least)}.Blend(
      DenoiseWindow::Of(source), DenoiseWindow::Of(reference), NoiseSurvey::Of(source), NoiseSurvey::Of(reference));
}

void FieldDenoise(const Thread& t, const FieldDenoiseArguments<OnGpu>& a) {
  if (HasWork(a.rect, t)) a.output.Store(t.Position(), Denoised(a, t.Position(), a.firstLine, a.lineStep));
}
ZYL_KERNEL(FieldDenoise, KernelId::FieldDenoise);

void Denoise(const Thread& t, const DenoiseArguments<OnGpu>& a) {
  if (!HasWork(a.rect, t)) return;
  const Float4 result = Denoised(a, t.Position());
  a.output.Store(t.Position(), result);
  a.nextReference.Store(t.Position(), result);
}
ZYL_KERNEL(Denoise, KernelId::Denoise);

}  // namespace
}  // namespace zyl::programs
