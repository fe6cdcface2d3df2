#include "host/d3d9/channels/channels.h"

#include <algorithm>
#include <utility>

#include "compute/channel/host_channels.h"
#include "core/adapter/host_services.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/factory.h"
#include "host/common/entry_point.h"

namespace zyl {
namespace {

using d3d9::EncoderCapsRecord;

bool AreAllFound(std::span<Surface* const> surfaces) { return std::ranges::count(surfaces, nullptr) == 0; }

// Whether the chip can encode while it decodes one or two streams of standard and of high definition.
uint32_t QueryEncoderCapabilities(const CapManager& manager, std::array<uint32_t, 5>& words) {
  const CMCoreInterface* pCore = manager.GetCore();
  if (!pCore || !(manager.QueryOffered(Capability::Encode) & mode::kOn)) return EncoderCapsRecord::kNotOffered;
  const ModeRecord available = pCore->GetAvailableModes(), requested = pCore->GetModeRequest();
  const auto offered = [&](uint32_t ModeRecord::*stream) {
    return manager.QueryCap(Capability::Decode, available.*stream | requested.*stream, CapQuery::Offered);
  };
  const uint32_t first = offered(&ModeRecord::decode1stStream), second = offered(&ModeRecord::decode2ndStream);

  // Each class of stream has three bits, and needs them all.
  const auto has = [](uint32_t modes, unsigned streamClass) { return (modes >> 3 * streamClass & 7) == 7; };
  const auto status = [](bool supported) {
    return supported ? EncoderCapsRecord::kOk : EncoderCapsRecord::kNotSupported;
  };
  const bool lower = has(first, 2), higher = has(first, 3);
  words = {status(lower), status(higher), status(higher && has(second, 1)), status(lower && has(second, 2)),
           status(higher && has(second, 3))};
  if (words[2] != EncoderCapsRecord::kOk && lower && has(second, 0)) words[2] = EncoderCapsRecord::kLowerQualityOnly;
  return EncoderCapsRecord::kOk;
}

// The sizes and the layouts that the CPU-visible copies of decode targets can have.
uint32_t QueryTargetAccess(const DecodeHWConfig* pEngine, uint32_t& sizes, uint32_t& layouts) {
  constexpr uint32_t kAsTargetOrScaled = 0x3, kFiltered = 0x400;
  constexpr uint32_t kNv12 = 0x1, kAllLayouts = 0x7;
  const bool supported = pEngine && pEngine->SupportsDecodeTargetAccess();
  sizes = supported ? kAsTargetOrScaled | (pEngine->Traits().filteredDownscale ? kFiltered : 0) : 0;
  layouts = supported ? kAllLayouts : kNv12;
  return supported ? EncoderCapsRecord::kOk : EncoderCapsRecord::kNotOffered;
}

}  // namespace

HResult ShaderTestVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  const VideoProcessNotice notice(device);
  const uint32_t* pRepeatCount = args.chromaNoise.address.AsPointer<uint32_t>();
  const std::vector<Surface*> surfaces = FindSurfaces(device, args);
  // Without its surfaces the test does not run, which fails it.
  const uint32_t runs = !AreAllFound(surfaces) ? 0 : pRepeatCount ? *pRepeatCount : 1;
  return m_runner.Run(device, args.streamingFlags, surfaces, args.Request<const void>(), runs);
}

ShaderTestVista::~ShaderTestVista() { ZYL_CHECK(!m_runner.IsHeld()); }

HResult ShaderTestVista::Create(Device& device, const d3d9::ProcessorInput&) {
  ZYL_CHECK(!m_runner.IsHeld());
  return m_runner.Create(device);
}

FilterTestVista::~FilterTestVista() { ZYL_CHECK(!m_pTest); }

HResult FilterTestVista::Create(Device& device, const d3d9::ProcessorInput&) {
  ZYL_CHECK(!m_pTest);
  m_pTest = device.GetFactory().CreateFilterTest();
  return m_pTest ? HResult::Ok : HResult::InvalidArgument;
}

HResult FilterTestVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  const VideoProcessNotice notice(device);
  const std::vector<Surface*> surfaces = FindSurfaces(device, args);
  const bool passed = AreAllFound(surfaces) &&
                      m_pTest->RunTest(device, args.streamingFlags, surfaces, args.Request<const void>()) == Status::Ok;
  return passed ? HResult::Ok : HResult::OutOfMemory;
}

HResult KolmChannelVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  return RunD3d9ComputeCall(device, args.Request<const cl::ChannelPackage>(), FindFirstSurface(device, args));
}

HResult ExtensionChannelVista::Create(Device& device, const d3d9::ProcessorInput& input) {
  // The command ring and the JPEG encoder run on engines that this host cannot reach.
  constexpr uint32_t kOtherHostsCodes[] = {105, 107};
  const uint32_t code = input.video.width;
  if (std::ranges::count(kOtherHostsCodes, code) != 0 || !device.GetFactory().ServesFunctionCode(code))
    return HResult::Fail;
  m_pParser = device.GetFactory().CreateFunctionParser(code);
  return m_pParser ? HResult::Ok : HResult::OutOfMemory;
}

void ExtensionChannelVista::Destroy(Device& device) {
  if (m_pParser) std::exchange(m_pParser, nullptr)->Release(device);
}

// The first sample is only there because a blit must have one.
HResult ExtensionChannelVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  if (!args.Request<void>()) return HResult::Unexpected;
  const std::vector<Surface*> samples = FindSurfaces(device, args);
  const std::span<Surface* const> surfaces = std::span(samples).subspan(samples.empty() ? 0 : 1);
  if (!AreAllFound(surfaces)) return HResult::Fail;
  return ToHResult(m_pParser->Dispatch(device, args.Request<void>(), surfaces));
}

void EncoderCapsChannelVista::BeginFrame(Device& device) {
  device.GetAdapter().GetEvents().NotifyVideoProcess(device);
  device.GetCmStrategy().NotifyBltStarted(device);
}

void EncoderCapsChannelVista::EndFrame(Device& device) {
  device.GetAdapter().GetEvents().NotifyVideoProcessEnd(device);
  device.GetCmStrategy().NotifyBltCompleted(device);
}

HResult EncoderCapsChannelVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  EncoderCapsRecord* pRecord = args.Request<EncoderCapsRecord>();
  if (!pRecord) return HResult::Ok;
  switch (EncoderCapsRecord::Query{args.streamingFlags}) {
    case EncoderCapsRecord::Query::EncoderSupport:
      pRecord->status = QueryEncoderCapabilities(device.GetCapManager(), pRecord->words);
      return HResult::Ok;
    case EncoderCapsRecord::Query::TargetAccess:
      pRecord->status = QueryTargetAccess(device.GetDecodeHWConfig(), pRecord->words[0], pRecord->words[1]);
      return HResult::Ok;
  }
  return HResult::Fail;
}

// The blit does not say how long the request is; its first word does.
HResult CmRequestChannelVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  const uint32_t* pSize = args.Request<const uint32_t>();
  if (!pSize) return HResult::Fail;
  return ToHResult(device.HandleCmPrivateRequest({args.Request<const std::byte>(), *pSize}));
}

}  // namespace zyl
