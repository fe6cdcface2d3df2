// The compute runtime's copies and fills.
#include "shaders/kernels/utility.h"

#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

// Threads past the region do nothing, so a launch may be larger than the rectangle. An empty
// region lets none through.
bool Within(const Thread& t, Uint2 region) { return ToUint(t.id.x) < region.x && ToUint(t.id.y) < region.y; }

// The thread's word of a rectangle in a buffer.
int64_t WordOf(const Thread& t, Uint2 origin, uint32_t pitch) {
  // Pitch and origin count words. Origin {2, 3}, pitch 100 and thread (5, 1) give 4 * 100 + 2 + 5
  // = 407. Widening origin.y first keeps the product from wrapping at 32 bits.
  return (int64_t{origin.y} + t.id.y) * pitch + origin.x + t.id.x;
}

void CopyImage(const Thread& t, const CopyImageArguments<OnGpu>& a) {
  if (Within(t, a.region))
    a.dest.StoreUint(a.destOrigin + t.Position(), a.source.LoadUint(a.sourceOrigin + t.Position()));
}
ZYL_KERNEL(CopyImage, KernelId::CopyImage);

void CopyBuffer(const Thread& t, const CopyBufferArguments<OnGpu>& a) {
  const int64_t word = t.id.x;
  // Threads run in no set order, so the two ranges must not overlap within one buffer.
  if (word < a.size) a.dest.Store(a.destOffset + word, a.source.Load(a.sourceOffset + word));
}
ZYL_KERNEL(CopyBuffer, KernelId::CopyBuffer);

void CopyBufferRect(const Thread& t, const CopyBufferRectArguments<OnGpu>& a) {
  if (!Within(t, a.region)) return;
  a.dest.Store(WordOf(t, a.destOrigin, a.destPitch), a.source.Load(WordOf(t, a.sourceOrigin, a.sourcePitch)));
}
ZYL_KERNEL(CopyBufferRect, KernelId::CopyBufferRect);

// The buffer side is packed: its pitch is the region's width, and the offset stands in as the
// column of row 0. For a 16 x 4 region at offset 100, thread (3, 2) writes word 2 * 16 + 100 + 3 =
// 135.
void CopyRectToBuffer(const Thread& t, const CopyRectToBufferArguments<OnGpu>& a) {
  if (!Within(t, a.realGlobalSize)) return;
  a.dest.Store(WordOf(t, {a.destOffset, 0}, a.realGlobalSize.x),
               a.source.Load(WordOf(t, a.sourceOrigin, a.sourcePitch)));
}
ZYL_KERNEL(CopyRectToBuffer, KernelId::CopyBufferRectToBuffer);

// The reverse of CopyRectToBuffer, with the packed side as the source.
void CopyBufferToRect(const Thread& t, const CopyBufferToRectArguments<OnGpu>& a) {
  if (!Within(t, a.realGlobalSize)) return;
  a.dest.Store(WordOf(t, a.destOrigin, a.destPitch), a.source.Load(WordOf(t, {a.sourceOffset, 0}, a.realGlobalSize.x)));
}
ZYL_KERNEL(CopyBufferToRect, KernelId::CopyBufferToBufferRect);

// The three image fills start at the image's origin, so `end` is also the size. They differ in the
// type of the colour and the matching store.
void FillImageFloat(const Thread& t, const FillImageFloatArguments<OnGpu>& a) {
  if (Within(t, a.end)) a.dest.Store(t.Position(), a.color);
}
ZYL_KERNEL(FillImageFloat, KernelId::FillImageFloat);

void FillImageInt(const Thread& t, const FillImageIntArguments<OnGpu>& a) {
  if (Within(t, a.end)) a.dest.StoreInt(t.Position(), a.color);
}
ZYL_KERNEL(FillImageInt, KernelId::FillImageInt);

void FillImageUint(const Thread& t, const FillImageUintArguments<OnGpu>& a) {
  if (Within(t, a.end)) a.dest.StoreUint(t.Position(), a.color);
}
ZYL_KERNEL(FillImageUint, KernelId::FillImageUint);

// Each thread writes one copy of the pattern, and the size cuts the last one short. With a pattern
// of 4 and a size of 10, thread 2 writes elements 8 and 9, and thread 3 none. Sizes and offset
// count elements, not bytes.
template <class Element, class Arguments>
void FillBuffer(const Thread& t, const Arguments& a) {
  const int64_t first = int64_t{t.id.x} * a.patternSize;
  for (int64_t i = 0; i < a.patternSize && first + i < a.size; ++i) {
    a.dest.Store(a.offset + first + i, a.pattern.template Load<Element>(i));
  }
}
// The instances get names because the comma between template arguments would split a macro's
// argument.
constexpr auto kFillBytes = FillBuffer<uint8_t, FillBufferUcharArguments<OnGpu>>;
constexpr auto kFillWords = FillBuffer<uint32_t, FillBufferUintArguments<OnGpu>>;
ZYL_KERNEL(kFillBytes, KernelId::FillBufferUchar);
ZYL_KERNEL(kFillWords, KernelId::FillBufferUint);

}  // namespace
}  // namespace zyl::programs
