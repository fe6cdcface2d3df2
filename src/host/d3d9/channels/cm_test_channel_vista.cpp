#include "host/d3d9/channels/cm_test_channel_vista.h"

#include <algorithm>
#include <cstring>

#include "core/adapter/host_services.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/surface/surface.h"
#include "core/video/video_process_params.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using d3d9::CmTestInput;
using d3d9::CmTestOutput;

struct ModeWordField {
  Capability capability;
  unsigned firstBit;
  unsigned bitCount = 1;
};

constexpr ModeWordField kModeWord[] = {
    {Capability::Deinterlace, 0, 8},
    {Capability::Denoise, 8},
    {Capability::Pulldown, 9},
    {Capability::Scaling, 10},
    {Capability::DetailEnhance, 11},
    {Capability::ColorVibrance, 12},
    {Capability::DynamicContrast, 13},
    {Capability::Fleshtone, 14},
    {Capability::ColorCorrection, 15},
    {Capability::CompressionArtifacts, 16},
    {Capability::LcdOverdrive, 17},
    {Capability::FrameRateConversion, 18},
    {Capability::BlueStretch, 19},
    {Capability::StaticGamma, 20},
    {Capability::MosquitoNR, 21},
    {Capability::Deblocking, 22},
    {Capability::ColorRange, 23, 2},
    {Capability::DemoMode, 25, 2},
    {Capability::CompressionArtifacts, 27},
};

uint32_t ModeWordOf(const CapManager& manager, const ModeRecord& modes, CapQuery query) {
  uint32_t word = 0;
  for (const ModeWordField& field : kModeWord)
    word |=
        Field(manager.QueryCap(field.capability, modes.Get(field.capability), query), field.firstBit, field.bitCount);
  return word;
}

// What lies beyond the size that the record declares reads as zero.
CmTestInput ReadInput(const CmTestInput* pInput) {
  constexpr size_t kHeaderBytes = offsetof(CmTestInput, modes);
  CmTestInput input;
  std::memcpy(static_cast<void*>(&input), pInput, kHeaderBytes);
  std::memcpy(static_cast<void*>(&input), pInput, std::clamp<size_t>(input.size, kHeaderBytes, sizeof input));
  return input;
}

DecodePictureDesc StreamOf(const CmTestInput& input, uint32_t index) {
  constexpr uint32_t kRateScale = 1000;
  const auto whole = [](float value) { return static_cast<uint32_t>(std::max(Truncate(value), 0)); };
  const DecodeFrequency rate{whole(input.streamRate[index] * kRateScale), kRateScale};
  return {whole(input.streamWidth[index]), whole(input.streamHeight[index]), SurfaceFormatId::Nv12, rate, rate};
}

void DescribeBlt(Device& device, const CmTestInput& input, Surface& surface) {
  const uint32_t mode = input.interlaced ? Bits(input.modes, 6, 8) : 0;
  const RectF rect{input.left, input.top, input.right, input.bottom};
  VideoSample sample{.surface = &surface, .srcRect = rect, .dstRect = rect};
  VideoProcessParamsBlt params;
  if (mode != 0 && mode <= ToUnderlying(DeinterlaceMode::VectorAdaptive)) {
    params.requestedMode = DeinterlaceMode{mode};
    sample.format.kind = SampleKind::TopFieldFirst;
  }
  const VideoSample samples[] = {sample, sample, sample};
  if (params.InitFromSamples(samples, /*secondField=*/false) != Status::Ok) return;

  CapManager& manager = device.GetCapManager();
  if (input.flags & input.kComposited) static_cast<void>(manager.GetCore()->SetStreamInfoPCOM(device, {}));
  manager.NotifyPavoEvent(device);
  static_cast<void>(manager.SetStreamInfoFromBlt(device, params, surface));
}

void ReadDecisions(const CapManager& manager, CmTestOutput& output) {
  const CMCoreInterface& core = *manager.GetCore();
  const ModeRecord available = core.GetAvailableModes(), requested = core.GetModeRequest();
  const auto decodeModes = [&](uint32_t ModeRecord::*stream) {
    return manager.QueryCap(Capability::Decode, available.*stream | requested.*stream, CapQuery::Offered);
  };
  output.firstStreamDecode = decodeModes(&ModeRecord::decode1stStream);
  output.secondStreamDecode = decodeModes(&ModeRecord::decode2ndStream);
  output.encode = manager.QueryOffered(Capability::Encode);
  output.maxPcomWidth = requested.maxPcomWidth;
  output.maxPcomHeight = requested.maxPcomHeight;
  output.maxPcomDepth = requested.maxPcomDepth;
  output.maxPcomFrameRate = requested.maxPcomFrameRate;

  ModeRecord current = core.GetCurrentModeRecord();
  if (current.superResolution) current.detailEnhance = mode::kDetailSuperResolution;
  output.supportedModes = ModeWordOf(manager, core.GetSupportedModes(), CapQuery::Offered);
  output.availableModes = ModeWordOf(manager, available, CapQuery::Offered);
  output.currentModes = ModeWordOf(manager, current, CapQuery::Current);
}

}  // namespace

HResult CmTestChannelVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  AdapterEvents& events = device.GetAdapter().GetEvents();
  events.NotifyVideoProcess(device);
  const auto* pRequest = args.Request<const d3d9::CmTestRequest>();
  Surface* pSurface = FindFirstSurface(device, args);
  if (!pRequest || !pRequest->pInput || !pRequest->pOutput || !pSurface) return HResult::Ok;

  const CmTestInput input = ReadInput(pRequest->pInput);
  const bool accepted = input.version == input.kVersion && input.size == sizeof input;
  CmTestOutput& output = *pRequest->pOutput;
  output = {.refused = !accepted, .input = input};
  if (accepted) device.GetCmDeviceContext().SetTestContext(true);

  CapManager& manager = device.GetCapManager();
  manager.ReleaseCore();
  if (manager.CreateCore(device.GetAdapter()) != Status::Ok || !manager.GetCore()) return HResult::OutOfMemory;
  manager.RefreshModes(device);

  const uint32_t streamCount = std::min<uint32_t>(input.streamCount, std::size(input.streamWidth));
  for (uint32_t i = 0; i < streamCount; ++i)
    static_cast<void>(manager.RegisterDecodeStream(device, StreamOf(input, i), i + 1));
  DescribeBlt(device, input, *pSurface);
  events.NotifyVideoProcessEnd(device);
  ReadDecisions(manager, output);
  for (uint32_t stream = streamCount; stream > 0; --stream)
    static_cast<void>(manager.UnregisterDecodeStream(device, stream));
  return accepted ? HResult::False : HResult::Ok;
}

}  // namespace zyl
