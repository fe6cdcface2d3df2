#include "host/d3d9/adapter_caps.h"

#include "core/decode_hw_config.h"
#include "core/resource_collector.h"
#include "decode/config/profile_table.h"
#include "host/common/decoder_profiles.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using d3d9::CapsType;

const d3d9::DecodeInput* DecodeInputOf(const d3d9::GetCapsArgs& args) {
  const auto* pInput = static_cast<const d3d9::DecodeInput*>(args.pInput);
  return pInput && pInput->pGuid ? pInput : nullptr;
}

uint32_t ToHostPool(uint32_t kind) {
  constexpr uint32_t kSystem = 1;
  constexpr uint32_t kLocal = 3;
  constexpr uint32_t kNonLocal = 4;
  return kind == kLocal || kind == kNonLocal ? kind : kSystem;
}

}  // namespace

HResult AdapterCapsVista::GetCaps(const d3d9::GetCapsArgs* pArgs) {
  constexpr HResult kUnsupported{0x8876087E};  // an answer, and no failure
  const HResult result = pArgs && GetDecodeHWConfig() ? Answer(*pArgs) : HResult::Fail;
  if (result != HResult::Ok && result != kUnsupported) ReportAssertion({"AdapterVista::GetCaps", __FILE__, __LINE__});
  return result;
}

HResult AdapterCapsVista::Answer(const d3d9::GetCapsArgs& args) {
  if (args.type == CapsType::ExtensionGuids) return HResult::Ok;
  if (args.type >= CapsType::ProcessorGuidCount && args.type <= CapsType::FilterPropertyRange)
    return GetVideoProcessCaps(args);
  if (!args.pOutput) return HResult::InvalidArgument;

  switch (args.type) {
    case CapsType::ModeSpecific:
      GetModeSpecificCaps(*static_cast<d3d9::ModeSpecificCaps*>(args.pOutput));
      return HResult::Ok;
    case CapsType::DecodeGuidCount:
    case CapsType::DecodeGuids:
      return AnswerWith(ListDecoderProfiles(*this, ProfileOrder::D3d9), args, CapsType::DecodeGuidCount);
    case CapsType::DecodeTargetFormatCount:
    case CapsType::DecodeTargetFormats: return GetTargetFormats(args);
    case CapsType::CompressedBufferCount:
    case CapsType::CompressedBuffers: return GetCompressedBuffers(args);
    case CapsType::DecodeConfigCount:
    case CapsType::DecodeConfigs: return GetDecodeConfigs(args);
    case CapsType::ExtensionGuidCount: return AnswerWith(std::vector<Guid>(), args, CapsType::ExtensionGuidCount);
    default: return HResult::InvalidArgument;
  }
}

void AdapterCapsVista::GetModeSpecificCaps(d3d9::ModeSpecificCaps& caps) const {
  if (!GetResourceCollector().SupportsOverlay()) {
    caps = {.reserved = caps.reserved, .maxStretch = caps.maxStretch};
    return;
  }
  caps.overlayFlags |= 0x1F;
  caps.colorKeyFlags |= 0x3;
  caps.effectFlags |= 0x4F;
  caps.maxVisibleOverlays = 1;
  caps.minStretch = 32;
  caps.maxStretch = 512'000;
}

HResult AdapterCapsVista::GetTargetFormats(const d3d9::GetCapsArgs& args) const {
  const auto mode = args.pInput ? FindDecodeMode(*static_cast<const Guid*>(args.pInput)) : std::nullopt;
  if (!mode) return HResult::InvalidArgument;
  std::vector<uint32_t> formats;
  for (SurfaceFormatId format : GetDecodeHWConfig()->GetOutputFormats(*mode)) formats.push_back(ToHostFormat(format));
  return formats.empty() ? HResult::Fail : AnswerWith(formats, args, CapsType::DecodeTargetFormatCount);
}

HResult AdapterCapsVista::GetCompressedBuffers(const d3d9::GetCapsArgs& args) const {
  const d3d9::DecodeInput* pInput = DecodeInputOf(args);
  if (!pInput) return HResult::InvalidArgument;
  const auto mode = FindDecodeMode(*pInput->pGuid);
  if (!mode) return args.type == CapsType::CompressedBufferCount ? HResult::Fail : HResult::InvalidArgument;

  std::vector<d3d9::CompressedBufferDesc> buffers;
  for (const CompressedBufferInfo& info :
       GetDecodeHWConfig()->GetCompressedBufferInfo(*mode, pInput->video.width, pInput->video.height))
    buffers.push_back({ToHostFormat(info.kind), info.granule, info.granuleCount, ToHostPool(info.bufferCount)});
  return AnswerWith(buffers, args, CapsType::CompressedBufferCount);
}

HResult AdapterCapsVista::GetDecodeConfigs(const d3d9::GetCapsArgs& args) const {
  const d3d9::DecodeInput* pInput = DecodeInputOf(args);
  if (!pInput) return HResult::InvalidArgument;
  const auto mode = FindDecodeMode(*pInput->pGuid);
  const auto configs =
      mode ? ListDecoderConfigs(*GetDecodeHWConfig(), *mode, pInput->video.width, pInput->video.height) : std::nullopt;
  if (!configs) return args.type == CapsType::DecodeConfigCount ? HResult::InvalidArgument : HResult::Fail;
  return AnswerWith(*configs, args, CapsType::DecodeConfigCount);
}

}  // namespace zyl
