/*
 * Provides the host's entries for decoder, input and output views, and the frame times of input
 * views. A view lives in the private area that the host passes in and records a resource with a
 * range of slices. Input views also copy the output rate of their enumerator, from which
 * GetFrameTimes works out its intervals.
 */
#include "host/d3d11/views.h"

#include "host/d3d11/entries.h"
#include "host/d3d11/vp/video_processor_enum.h"
#include "runtime/recycled.h"

namespace zyl {
namespace {

template <typename View, typename Description>
HResult CreateView(DeviceDxx*, const Description* pDescription, dxx::PrivateArea<View>* pHandle, dxx::HostObject) {
  if (!pDescription || !pHandle) return HResult::InvalidArgument;
  auto pView = MakeRecycled<View>();
  if (pView)
    static_cast<SurfaceView&>(*pView) = {pDescription->pResource, pDescription->firstSlice, pDescription->sliceCount};
  // After a failed allocation the area holds null.
  pHandle->pObject = pView.release();
  return pHandle->pObject ? HResult::Ok : HResult::OutOfMemory;
}

HResult CreateInputView(DeviceDxx* pDevice, const dxx::InputViewDescription* pDescription, dxx::InputViewHandle pHandle,
                        dxx::HostObject hostView) {
  ZYL_TRY(CreateView(pDevice, pDescription, pHandle, hostView));
  // CreateView has already refused null pointers, so both can be used here.
  if (const VideoProcessorEnumDX11* pEnumerator = ObjectOf(pDescription->enumerator))
    pHandle->pObject->outputRate = pEnumerator->GetContent().outputRate;
  return HResult::Ok;
}

template <typename View>
void DestroyView(DeviceDxx*, dxx::PrivateArea<View>* pHandle) {
  TakeObject(pHandle);
}

}  // namespace

FrameTimes ProcessorInputView::GetFrameTimes(uint32_t outputFrame, bool isField) const {
  constexpr uint64_t kTicksPerSecond = 10'000'000;
  if (outputRate.numerator == 0) return {};
  // Times count in units of 100 ns. At 30000/1001 a frame lasts 333,666 and a field 166,833, so
  // frame 2 runs from 667,332 to 1,000,998, where frame 3 begins.
  const uint64_t period = outputRate.denominator * kTicksPerSecond / outputRate.numerator / (isField ? 2 : 1);
  return {static_cast<int64_t>(outputFrame * period), static_cast<int64_t>(outputFrame * period + period)};
}

void FillViewEntries(ZylDxxDeviceFuncs& funcs) {
  // The type of each entry selects the template arguments.
  funcs.createDecoderView = CreateView;
  funcs.destroyDecoderView = DestroyView;
  funcs.createInputView = CreateInputView;
  funcs.destroyInputView = DestroyView;
  funcs.createOutputView = CreateView;
  funcs.destroyOutputView = DestroyView;
  funcs.notifyInputViewHazard = [](DeviceDxx*, dxx::InputViewHandle, SurfaceDxx*) {};
}

}  // namespace zyl
