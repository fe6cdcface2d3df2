// Motion-adaptive recursive denoising by kernels.
#include "shaders/kernels/denoise.h"
#include "shaders/programs/denoise.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

bool HasWork(Int4 rect, const Thread& t) { return Inside({4 * t.id.x, t.id.y}, rect.zw()); }

template <class Arguments>
Float4 Denoised(const Arguments& a, Int2 position, int firstLine = 0, int lineStep = 1) {
  const auto lineAt = [&](int dy) { return Clamp(position.y + dy, 0, a.rect.w - 1); };
  const auto now = [&](int dy) { return a.source.Load({position.x, firstLine + lineAt(dy) * lineStep}); };
  const auto before = [&](int dy) { return a.reference.Load({position.x, lineAt(dy)}); };
  const auto difference = [&](int dy) { return now(dy) - before(dy); };

  const ColumnChange change(difference(0), difference(-1), difference(1), difference(-2), difference(2));
  return DenoiseRamp{Splat(a.slope), Splat(a.offset), Splat(a.least)}.Blend(before(0), now(0), change);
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
