/*
 * Answers what video processing can do for a given kind of content: formats, conversions between
 * them, frame rates, filters and features. An enumerator settles its deinterlace mode once, at
 * construction, and both its later answers and the processors made from it rest on that mode. The
 * entries check their pointers, then ask the enumerator; where it has no answer they leave the
 * caller's record untouched. The format tests build on each other: a valid output is mostly a
 * valid input that can also be written, and the conversion test expects both sides to have passed.
 */
#include "host/d3d11/vp/video_processor_enum.h"

#include <utility>

#include "core/caps/cap_manager.h"
#include "core/caps/cm_context.h"
#include "core/factory.h"
#include "core/resource_collector.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/entries.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/telemetry.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum DxgiColorSpace;
using enum DxgiFormat;
using Caps = dxx::ProcessorCaps;

// Takes the first mode in the list that is both offered and supported for Nv12, so the order of
// the list is the preference. If only the motion adaptive and bob bits are offered, motion
// adaptive is tried first. With no match, fields are simply woven.
DeinterlaceMode BestDeinterlaceMode(const Device& device) {
  constexpr std::pair<DeinterlaceMode, uint32_t> kBestFirst[] = {
      {DeinterlaceMode::EnhancedVectorAdaptive, mode::kDeinterlaceDirectional},
      {DeinterlaceMode::VectorAdaptive, mode::kDeinterlaceDirMotionAdaptive},
      {DeinterlaceMode::MotionAdaptive, mode::kDeinterlaceMotionAdaptive},
      {DeinterlaceMode::Adaptive, mode::kDeinterlaceAdaptive},
      {DeinterlaceMode::Bob, mode::kDeinterlaceBob},
  };
  const uint32_t offered = device.GetCapManager().QueryOffered(Capability::Deinterlace);
  for (const auto& [mode, bit] : kBestFirst)
    if (offered & bit && VpCapabilities::IsDeinterlaceModeSupported(mode, SurfaceFormatId::Nv12)) return mode;
  return DeinterlaceMode::Weave;
}

// Five features are reported unconditionally. HDR10 metadata needs its setting to be exactly 1,
// and mirroring needs both its setting and a chip family of at least kLussen.
uint32_t FeatureCapsOf(const Device& device) {
  uint32_t caps = Caps::kConstriction | Caps::kLumaKey | Caps::kRotation | Caps::kStereo | Caps::kAlphaStream;
  if (device.GetRegistryValue(Setting::DX11HdrSupport) == 1) caps |= Caps::kHdr10Metadata;
  if (device.GetRegistry().IsOn(Setting::EnableMirrorCapSupport) &&
      device.GetResourceCollector().GetFamilyId() >= family::kLussen)
    caps |= Caps::kMirror;
  return caps;
}

// The bandwidth model is asked on every chip, also where another core makes the decisions.
uint32_t AutoStreamCapsOf(Device& device) {
  if (device.GetResourceCollector().GetFamilyId() >= family::kCorvash) return 0;
  const std::unique_ptr<CMCoreInterface> pModel = device.GetFactory().CreateCmCore(CmCoreKind::BandwidthModel);
  // The model is made for this one question and goes away on return. If it is missing, cannot be
  // created or finds no mode above 1, no automatic feature is offered; otherwise all four are
  // offered together.
  if (!pModel || pModel->Create(device.GetAdapter()) != Status::Ok || pModel->FindBestSupportedMode(device) <= 1)
    return 0;
  return Caps::kDenoise | Caps::kEdgeEnhancement | Caps::kColorCorrection | Caps::kFleshTone;
}

// The record is sent as raw bytes, so the order and types of its members are part of its format.
void ReportCaps(const Device& device, const Caps& caps) {
  constexpr uint32_t kCapsRecordId = 3;
  const struct {
    uint32_t processId;
    Caps caps;
  } record{device.GetResourceCollector().GetProcessId(), caps};
  // The result is dropped on purpose: a report that cannot be written must not change the answer
  // to the application.
  static_cast<void>(TelemetryLog::WriteRecord(TelemetryCategory::VideoProcessing, kCapsRecordId, BytesOf(record)));
}

// Format conversions

bool IsEightBitRgb(DxgiFormat format) {
  // The ranges rely on the numeric order of the DXGI formats. The two BGR formats are named singly
  // because the ten-bit XR bias format lies between them and the typeless BGR one.
  return (format >= R8G8B8A8Typeless && format <= R8G8B8A8Sint) || IsAnyOf(format, B8G8R8A8Unorm, B8G8R8X8Unorm) ||
         (format >= B8G8R8A8Typeless && format <= B8G8R8X8UnormSrgb);
}

bool IsTenBitRgb(DxgiFormat format) { return IsAnyOf(format, R10G10B10A2Unorm, R10G10B10XrBiasA2Unorm); }

// The sRGB variants are left out here and added in the next test. Converts needs both sets, as the
// allowed outputs depend on the input.
bool IsPlainRgbOutput(DxgiFormat format) { return IsAnyOf(format, R8G8B8A8Unorm, B8G8R8A8Unorm, B8G8R8X8Unorm); }

bool IsEightBitRgbOutput(DxgiFormat format) {
  return IsPlainRgbOutput(format) || IsAnyOf(format, R8G8B8A8UnormSrgb, B8G8R8A8UnormSrgb);
}

// Says which color spaces a format may carry. The tests run from one format family to the next,
// and a format that reaches the P010 test without being P010 is refused.
bool IsValidInput(DxgiFormat format, DxgiColorSpace space, bool allowsHlg) {
  if (format == R16G16B16A16Float) return space == RgbFullG10P709;
  if (IsTenBitRgb(format)) return IsAnyOf(space, RgbFullG2084P2020, RgbFullG22P2020);
  if (IsEightBitRgb(format)) return space == RgbFullG22P709;
  // The range follows DXGI numbering, from 5 to 9, and takes in both BT.601 and BT.709.
  if (IsAnyOf(format, Nv12, Opaque420, Yuy2)) return space >= YcbcrFullG22P709X601 && space <= YcbcrFullG22LeftP709;
  if (format != P010) return false;
  // HLG is decided on its own, because it depends on a setting; the other P010 spaces do not.
  if (IsAnyOf(space, YcbcrStudioHlgTopLeftP2020, YcbcrFullHlgTopLeftP2020)) return allowsHlg;
  // This range runs from 8 to 11, so it starts after the BT.601 spaces that the eight-bit YCbCr
  // formats accept.
  return (space >= YcbcrStudioG22LeftP709 && space <= YcbcrFullG22LeftP2020) ||
         IsAnyOf(space, YcbcrStudioG2084LeftP2020, YcbcrStudioG22TopLeftP2020, YcbcrStudioG2084TopLeftP2020);
}

bool IsValidOutput(DxgiFormat format, DxgiColorSpace space, bool allowsHlg) {
  // The one pair that is valid as output though not as input: ten-bit RGB may be written in the
  // ordinary BT.709 space.
  if (IsTenBitRgb(format) && space == RgbFullG22P709) return true;
  // Being a valid input is not enough: R8G8B8A8Snorm and Yuy2 can be read but not written, so they
  // stop here.
  const bool canBeWritten = IsEightBitRgb(format) ? IsEightBitRgbOutput(format) : !IsAnyOf(format, Opaque420, Yuy2);
  return canBeWritten && IsValidInput(format, space, allowsHlg);
}

// Of two valid sides.
bool Converts(DxgiFormat input, DxgiFormat output) {
  // The order narrows the cases. Nv12 and P010 inputs go to any valid output, and Nv12 takes any
  // valid input. Yuy2 to P010 fails at the next test. What remains for the last line is ten-bit
  // RGB and float, which convert only to P010.
  if (IsAnyOf(input, Nv12, P010) || output == Nv12) return true;
  if (IsAnyOf(input, Opaque420, Yuy2)) return IsEightBitRgbOutput(output);
  return IsEightBitRgb(input) ? IsPlainRgbOutput(output) : output == P010;
}

// Entries

using dxx::EnumeratorHandle;

HResult CreateVideoProcessorEnum(DeviceDxx* pDevice, const dxx::ContentDescription* pContent,
                                 EnumeratorHandle pHandle) {
  // Stays null after a missing argument, missing capabilities or a failed allocation, so one check
  // below covers them all with the same log line and result.
  std::unique_ptr<VideoProcessorEnumDX11> pEnumerator;
  if (pDevice && pContent && pHandle) {
    std::unique_ptr<VpCapabilities> pCapabilities = pDevice->GetFactory().CreateProcAmpCaps();
    if (pCapabilities) pEnumerator = Make<VideoProcessorEnumDX11>(*pDevice, *pContent, std::move(pCapabilities));
  }
  if (!pEnumerator) {
    ZYL_LOG(TelemetryCategory::VideoProcessing, "Creation of Video Process Enum object not Succesful !");
    return HResult::Fail;
  }
  pHandle->pObject = pEnumerator.release();
  return HResult::Ok;
}

void CheckFormat(DeviceDxx*, EnumeratorHandle pHandle, DxgiFormat format, uint32_t* pSupport) {
  // The bits are added to what the caller already has there, not written over it.
  if (ObjectOf(pHandle) && pSupport) *pSupport |= pHandle->pObject->GetFormatSupport(format);
}

void GetCaps(DeviceDxx* pDevice, EnumeratorHandle pHandle, Caps* pCaps) {
  if (pDevice && ObjectOf(pHandle) && pCaps) *pCaps = pHandle->pObject->GetCaps(*pDevice);
}

void GetRateConversionCaps(DeviceDxx*, EnumeratorHandle pHandle, uint32_t index, dxx::RateConversionCaps* pCaps) {
  if (!ObjectOf(pHandle) || !pCaps) return;
  // An unknown conversion index gives no value, and the caller's record keeps its contents.
  if (const auto caps = pHandle->pObject->GetRateConversionCaps(RateConversion{index})) *pCaps = *caps;
}

// The custom rate's own index is ignored, since no conversion reports more than one.
void GetCustomRate(DeviceDxx*, EnumeratorHandle pHandle, uint32_t conversion, uint32_t, dxx::CustomRate* pRate) {
  if (ObjectOf(pHandle) && pRate) *pRate = VideoProcessorEnumDX11::GetCustomRate(RateConversion{conversion});
}

void GetFilterRange(DeviceDxx*, EnumeratorHandle pHandle, dxx::Filter filter, dxx::FilterRange* pRange) {
  if (!ObjectOf(pHandle) || !pRange) return;
  if (const auto range = VideoProcessorEnumDX11::GetFilterRange(filter)) *pRange = *range;
}

void CheckVideoProcessorFormatConversion(DeviceDxx* pDevice, EnumeratorHandle pHandle, dxx::FormatConversion* pQuery) {
  if (!ZYL_CHECK(pQuery) || !pDevice || !ObjectOf(pHandle)) return;
  // No answer and a negative answer differ: for an invalid pair the caller's field is left alone,
  // while false is written for a valid pair that does not convert.
  if (const auto answer = pHandle->pObject->CheckVideoProcessorFormatConversion(*pDevice, *pQuery))
    pQuery->supported = *answer;
}

}  // namespace

// A number outside the three formats passes through the switch and becomes Unspecified.
SampleKind ToSampleKind(dxx::FrameFormat format) {
  switch (format) {
    case dxx::FrameFormat::Progressive: return SampleKind::Progressive;
    case dxx::FrameFormat::TopFieldFirst: return SampleKind::TopFieldFirst;
    case dxx::FrameFormat::BottomFieldFirst: return SampleKind::BottomFieldFirst;
  }
  return SampleKind::Unspecified;
}

// Progressive content has no fields to separate, so it gets Weave without asking the device.
VideoProcessorEnumDX11::VideoProcessorEnumDX11(Device& device, const dxx::ContentDescription& content,
                                               std::unique_ptr<VpCapabilities> pCapabilities)
    : m_content(content),
      m_pVPCaps(std::move(pCapabilities)),
      m_deinterlaceMode(IsProgressive() ? DeinterlaceMode::Weave : BestDeinterlaceMode(device)) {}

uint32_t VideoProcessorEnumDX11::GetFormatSupport(DxgiFormat format) const {
  constexpr uint32_t kBoth = dxx::kSupportsInput | dxx::kSupportsOutput;
  // The input-only and refused formats must be tested first, because IsEightBitRgb below also
  // matches some of them: R8G8B8A8Uint would otherwise be reported as an output too.
  if (IsAnyOf(format, R8G8B8A8Uint, R8G8B8A8Sint, Opaque420, Yuy2)) return dxx::kSupportsInput;
  if (IsAnyOf(format, R8G8B8A8Snorm, B8G8R8X8UnormSrgb)) return 0;
  if (format == P010) return TakesP010() ? kBoth : 0;
  return IsEightBitRgb(format) || IsTenBitRgb(format) || IsAnyOf(format, R16G16B16A16Float, Nv12) ? kBoth : 0;
}

// Interlaced content has one conversion, its deinterlacing. For progressive content, kFrcVer2
// gives 3 only if the device context allows it; if not, the motion compensated bit still decides
// between 2 and 1.
uint32_t VideoProcessorEnumDX11::CountRateConversions(Device& device) const {
  if (!IsProgressive()) return 1;
  const uint32_t offered = device.GetCapManager().QueryOffered(Capability::FrameRateConversion);
  if (offered & mode::kFrcVer2 && device.GetCmDeviceContext().AllowsFrcVer2()) return 3;
  return offered & mode::kFrcMotionCompensated ? 2 : 1;
}

// The filter bits are those reported for Nv12, whatever format is used later, cut down to the
// known properties.
Caps VideoProcessorEnumDX11::GetCaps(Device& device) {
  const Caps caps{.deviceCaps = Caps::kLinearSpace | Caps::kMatrixConversion | Caps::kNominalRange,
                  .featureCaps = FeatureCapsOf(device),
                  .filterCaps = m_pVPCaps->GetProcAmpCaps(SurfaceFormatId::Nv12) & kAllProcAmpProperties,
                  .autoStreamCaps = AutoStreamCapsOf(device),
                  .rateConversionCount = CountRateConversions(device),
                  .maxInputStreams = dxx::kMaxStreams,
                  .maxStreamStates = dxx::kMaxStreams};
  // Exchanging the flag returns its old value and clears it, so the caps are reported on the first
  // call for this enumerator and not again.
  if (std::exchange(m_capsReportPending, false)) ReportCaps(device, caps);
  return caps;
}

std::optional<dxx::RateConversionCaps> VideoProcessorEnumDX11::GetRateConversionCaps(RateConversion index) const {
  using Rate = dxx::RateConversionCaps;
  switch (index) {
    case RateConversion::None:
      if (IsProgressive()) return Rate{.conversionCaps = Rate::kFrameRateConversion};
      // The numbers of reference frames follow from the deinterlace mode chosen at construction,
      // so they agree with the mode that a processor takes from this enumerator.
      return Rate{.pastFrames = VpCapabilities::GetPastFrameCount(m_deinterlaceMode),
                  .futureFrames = VpCapabilities::GetFutureFrameCount(m_deinterlaceMode),
                  .conversionCaps = Rate::kBob | Rate::kAdaptive | Rate::kMotionCompensation | Rate::kInverseTelecine,
                  .inverseTelecineCaps = Rate::kEveryCadence};
    case RateConversion::FiveFromTwo:
      return Rate{.futureFrames = 3, .conversionCaps = Rate::kFrameRateConversion, .customRateCount = 1};
    case RateConversion::TwoFromOne:
      return Rate{.futureFrames = 2, .conversionCaps = Rate::kFrameRateConversion, .customRateCount = 1};
  }
  return std::nullopt;
}

// The rate is output over input. FiveFromTwo makes five frames from two, so 24 per second become
// 60; TwoFromOne turns 30 into 60. Any other index gives one to one.
dxx::CustomRate VideoProcessorEnumDX11::GetCustomRate(RateConversion index) {
  dxx::Rational rate{1, 1};
  if (index == RateConversion::FiveFromTwo) rate = {5, 2};
  if (index == RateConversion::TwoFromOne) rate = {2, 1};
  return {.rate = rate, .outputFrames = rate.numerator, .inputFramesOrFields = rate.denominator};
}

std::optional<dxx::FilterRange> VideoProcessorEnumDX11::GetFilterRange(dxx::Filter filter) {
  if (filter > dxx::Filter::Saturation) return std::nullopt;
  // The filter's number becomes a single property bit: number 2 asks for bit value 4. The result
  // is used unchecked, so each filter up to Saturation must have a range.
  const ProcAmpRange range = *VpCapabilities::GetProcAmpRange(ProcAmpProperty{1u << ToUnderlying(filter)});
  // In single precision: a wider division would give 999 steps of 0.1f in 100.
  const auto steps = [&](float value) { return static_cast<int32_t>(value / range.step); };
  // Limits and default are counted in steps, with the step itself as multiplier: a minimum of -100
  // in steps of 0.5 is reported as -200.
  return dxx::FilterRange{steps(range.minimum), steps(range.maximum), steps(range.defaultValue), range.step};
}

std::optional<bool> VideoProcessorEnumDX11::CheckVideoProcessorFormatConversion(
    const Device& device, const dxx::FormatConversion& conversion) const {
  const DxgiFormat input = conversion.inputFormat;
  // Comes before the validity tests, so these inputs with a BT.601 output get a definite no, even
  // where the pair would otherwise be invalid and get no answer.
  if (IsAnyOf(input, R16G16B16A16Float, R10G10B10A2Unorm, P010) &&
      IsAnyOf(conversion.outputColorSpace, YcbcrStudioG22LeftP601, YcbcrFullG22LeftP601))
    return false;

  const bool allowsHlg = device.GetRegistryValue(Setting::EnableHLGSupport) == 1;
  // The input format must also be one that this enumerator takes: P010 is checked against
  // TakesP010, the same condition that GetFormatSupport uses.
  if ((input == P010 && !TakesP010()) || !IsValidInput(input, conversion.inputColorSpace, allowsHlg) ||
      !IsValidOutput(conversion.outputFormat, conversion.outputColorSpace, allowsHlg))
    return std::nullopt;
  return Converts(input, conversion.outputFormat);
}

void FillEnumeratorEntries(ZylDxxDeviceFuncs& funcs) {
  funcs.createEnumerator = kEntryPoint<CreateVideoProcessorEnum>;
  // An enumerator has no ReleaseResources step as a processor does, so taking it out of its handle
  // is all that is done and the device is not needed.
  funcs.destroyEnumerator = [](DeviceDxx*, EnumeratorHandle pHandle) { TakeObject(pHandle); };
  funcs.checkProcessorFormat = CheckFormat;
  funcs.getProcessorCaps = kEntryPoint<GetCaps>;
  funcs.getRateConversionCaps = GetRateConversionCaps;
  funcs.getCustomRate = GetCustomRate;
  funcs.getFilterRange = GetFilterRange;
  funcs.checkFormatConversion = CheckVideoProcessorFormatConversion;
}

}  // namespace zyl
