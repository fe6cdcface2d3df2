// What the video processor tells applications about itself.

#include <algorithm>
#include <bit>

#include "core/adapter.h"
#include "core/caps/cap_manager.h"
#include "core/factory.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/vp/video_process_vista.h"
#include "runtime/bytes.h"
#include "runtime/telemetry.h"
#include "vp/vp_capabilities.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum DeinterlaceMode;

struct CapsTelemetry {
  static constexpr uint32_t kId = 4;
  d3d9::ProcessorCaps caps;
  uint32_t reserved = 0;
};

VideoProcessorDescription Describe(const d3d9::ProcessorInput& input) {
  return {VideoProcessVista::ModeOf(*input.pGuid).value_or(Weave), D3dFormatToFormatId(input.video.format),
          D3dFormatToFormatId(input.targetFormat)};
}

std::vector<d3d9::Format> ToHostFormats(const VpCapabilities::FormatList& formats) {
  std::vector<d3d9::Format> hostFormats;
  for (SurfaceFormatId format : formats) hostFormats.push_back(FormatIdToD3dFormat(format));
  return hostFormats;
}

d3d9::ProcessorCaps CapsOf(const VpCapabilities& engine, const VideoProcessorDescription& description) {
  // Applications are asked for earlier frames only: the engine runs late to have a later one.
  return {
      .inputPool = engine.GetInputPool(),
      .backwardReferences = engine.GetPastFrameCount(description.mode) + engine.GetFutureFrameCount(description.mode),
      .outputFormat = FormatIdToD3dFormat(engine.GetRenderTargetFormat(description)),
      .deinterlaceTechnology = engine.GetDeinterlaceTechnology(description.mode),
      .procAmpControls = engine.GetProcAmpCaps(description.inputFormat),
      .operations = engine.GetOperations(description.inputFormat),
      .noiseFilterTechnology = engine.GetNoiseFilterTechnology(),
      .detailFilterTechnology = engine.GetDetailFilterTechnology()};
}

}  // namespace

std::optional<DeinterlaceMode> VideoProcessVista::ModeOf(const Guid& guid) {
  const auto* pFound = std::ranges::find(d3d9::kProcessorGuids, guid);
  if (pFound == std::end(d3d9::kProcessorGuids)) return std::nullopt;
  return DeinterlaceMode{static_cast<uint32_t>(pFound - d3d9::kProcessorGuids)};
}

std::vector<Guid> VideoProcessVista::GetDeviceGuids(Adapter& adapter, const d3d9::VideoDesc& video) {
  constexpr std::pair<DeinterlaceMode, uint32_t> kModesAndNeeds[] = {
      {EnhancedVectorAdaptive, mode::kDeinterlaceDirectional},
      {VectorAdaptive, mode::kDeinterlaceDirMotionAdaptive},
      {MotionAdaptive, mode::kDeinterlaceMotionAdaptive},
      {Adaptive, mode::kDeinterlaceAdaptive},
      {Bob, 0},
      {Weave, 0},
  };
  const bool progressive = d3d9::ExtendedFormat{video.sampleFormat}.GetKind() == d3d9::ExtendedFormat::kProgressive;
  const uint32_t offered = adapter.GetCapManager().QueryOffered(Capability::Deinterlace);

  std::vector<Guid> guids;
  for (const auto& [mode, needs] : kModesAndNeeds) {
    if ((mode == Weave || !progressive) && (offered & needs) == needs &&
        VpCapabilities::IsDeinterlaceModeSupported(mode, D3dFormatToFormatId(video.format)))
      guids.push_back(d3d9::kProcessorGuids[ToUnderlying(mode)]);
  }
  return guids;
}

std::vector<d3d9::Format> VideoProcessVista::GetRenderTargetFormats(Adapter& adapter,
                                                                    const d3d9::ProcessorInput& input) const {
  const auto pEngine = adapter.GetFactory().CreateProcAmpCaps();
  return pEngine ? ToHostFormats(pEngine->GetRenderTargets(Describe(input))) : std::vector<d3d9::Format>();
}

std::vector<d3d9::Format> VideoProcessVista::GetSubStreamFormats(Adapter& adapter,
                                                                 const d3d9::ProcessorInput& input) const {
  const auto pEngine = adapter.GetFactory().CreateProcAmpCaps();
  return pEngine ? ToHostFormats(pEngine->GetSubStreamFormats(Describe(input))) : std::vector<d3d9::Format>();
}

HResult VideoProcessVista::GetProcessorCaps(Adapter& adapter, const d3d9::ProcessorInput& input,
                                            d3d9::ProcessorCaps& caps) const {
  const auto pEngine = adapter.GetFactory().CreateProcAmpCaps();
  if (!pEngine) return HResult::InvalidArgument;
  const VideoProcessorDescription description = Describe(input);
  const bool supported = pEngine->IsDeinterlaceModeSupported(description.mode, description.inputFormat);
  caps = supported ? CapsOf(*pEngine, description)
                   : d3d9::ProcessorCaps{.inputPool = pEngine->GetInputPool(), .outputFormat = input.targetFormat};
  TelemetryLog::WriteRecord(TelemetryCategory::VideoProcessing, CapsTelemetry::kId, BytesOf(CapsTelemetry{caps}));
  return supported ? HResult::Ok : HResult::InvalidCall;
}

HResult VideoProcessVista::GetProcAmpRange(uint32_t property, d3d9::ValueRange& range) const {
  if (!std::has_single_bit(property) || !(property & kAllProcAmpProperties)) return HResult::InvalidArgument;
  const std::optional<ProcAmpRange> values = VpCapabilities::GetProcAmpRange(ProcAmpProperty{property});
  if (!values) return HResult::Fail;
  using d3d9::Fixed32;
  range = {Fixed32::Of(values->minimum), Fixed32::Of(values->maximum), Fixed32::Of(values->defaultValue),
           Fixed32::Of(values->step)};
  return HResult::Ok;
}

}  // namespace zyl
