#include "host/d3d9/vp/video_process_ddi.h"

#include <algorithm>
#include <type_traits>

#include "core/factory.h"
#include "host/d3d9/adapter_caps.h"
#include "host/d3d9/channels/channels.h"
#include "host/d3d9/channels/cm_test_channel_vista.h"
#include "host/d3d9/channels/pcom_video_process_vista.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/entries.h"
#include "host/d3d9/vp/video_process_vista.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using d3d9::CapsType;
using ObjectPtr = std::unique_ptr<VideoProcessObjectVista>;

struct ChannelKind {
  Guid guid;
  ObjectPtr (*make)();
  bool discoverable;
};

template <typename Channel>
constexpr ChannelKind KindOf(bool discoverable = false) {
  return {Channel::kGuid, []() -> ObjectPtr { return Make<Channel>(); }, discoverable};
}

constexpr ChannelKind kChannels[] = {
    KindOf<ShaderTestVista>(),
    KindOf<CmTestChannelVista>(),
    KindOf<PcomVideoProcessVista>(/*discoverable=*/true),
    KindOf<EncoderCapsChannelVista>(/*discoverable=*/true),
    KindOf<ExtensionChannelVista>(),
    KindOf<FilterTestVista>(),
    KindOf<CmRequestChannelVista>(),
    KindOf<KolmChannelVista>(/*discoverable=*/true),
};

HResult CreateVideoProcessObject(Adapter& adapter, const Guid& guid, ObjectPtr& pObject) {
  if (VideoProcessVista::ModeOf(guid) && adapter.GetFactory().CreateProcAmpCaps()) {
    pObject = Make<VideoProcessVista>();
  } else if (const auto* pKind = std::ranges::find(kChannels, guid, &ChannelKind::guid); pKind != std::end(kChannels)) {
    pObject = pKind->make();
  } else {
    return HResult::NotImplemented;
  }
  return pObject ? HResult::Ok : HResult::OutOfMemory;
}

std::vector<Guid> ListGuids(Adapter& adapter, const d3d9::VideoDesc& video) {
  std::vector<Guid> guids = VideoProcessVista::GetDeviceGuids(adapter, video);
  if (d3d9::ExtendedFormat{video.sampleFormat}.GetKind() != d3d9::ExtendedFormat::kDiscovery) return guids;
  for (const ChannelKind& kind : kChannels)
    if (kind.discoverable) guids.push_back(kind.guid);
  return guids;
}

template <typename Entry>
HResult AnswerUnlessEmpty(const std::vector<Entry>& list, const d3d9::GetCapsArgs& args, CapsType countQuestion) {
  ZYL_TRY(AnswerWith(list, args, countQuestion));
  return list.empty() ? HResult::InvalidArgument : HResult::Ok;
}

HResult Create(d3d9::HostDevice hostDevice, d3d9::CreateVideoProcessArgs& args) {
  args.pProcess = nullptr;
  DeviceVista* pDevice = DeviceVista::GetDevice(hostDevice);
  if (!pDevice || !args.input.pGuid) return HResult::InvalidArgument;

  ObjectPtr pObject;
  ZYL_TRY(CreateVideoProcessObject(pDevice->GetAdapter(), *args.input.pGuid, pObject));
  VideoProcessObjectVista& object = *pObject;
  auto pProcess = Make<VideoProcessDdiVista>(std::move(pObject));
  if (!pProcess) return HResult::OutOfMemory;
  ZYL_TRY(object.Create(*pDevice, args.input));
  args.pProcess = pProcess.release();
  return HResult::Ok;
}

}  // namespace

HResult VideoProcessDdiVista::QueryCaps(Adapter& adapter, const d3d9::GetCapsArgs& args) {
  if (!args.pInput || !args.pOutput) return HResult::InvalidArgument;
  if (args.type == CapsType::ProcessorGuidCount || args.type == CapsType::ProcessorGuids) {
    const auto& video = *static_cast<const d3d9::VideoDesc*>(args.pInput);
    return AnswerUnlessEmpty(ListGuids(adapter, video), args, CapsType::ProcessorGuidCount);
  }

  const auto& input = *static_cast<const d3d9::ProcessorInput*>(args.pInput);
  if (!input.pGuid) return HResult::InvalidArgument;
  ObjectPtr pObject;
  ZYL_TRY(CreateVideoProcessObject(adapter, *input.pGuid, pObject));
  switch (args.type) {
    case CapsType::ProcessorTargetFormatCount:
    case CapsType::ProcessorTargetFormats:
      return AnswerUnlessEmpty(pObject->GetRenderTargetFormats(adapter, input), args,
                               CapsType::ProcessorTargetFormatCount);
    case CapsType::SubStreamFormatCount:
    case CapsType::SubStreamFormats:
      return AnswerUnlessEmpty(pObject->GetSubStreamFormats(adapter, input), args, CapsType::SubStreamFormatCount);
    case CapsType::ProcessorCaps:
      return pObject->GetProcessorCaps(adapter, input, *static_cast<d3d9::ProcessorCaps*>(args.pOutput));
    case CapsType::ProcAmpRange:
      return pObject->GetProcAmpRange(input.maxSubStreamsOrProperty, *static_cast<d3d9::ValueRange*>(args.pOutput));
    default: return HResult::InvalidArgument;  // no object has a noise or detail filter with a range
  }
}

HResult VideoProcessDdiVista::CreateVideoProcess(d3d9::HostDevice hostDevice, d3d9::CreateVideoProcessArgs* pArgs) {
  const HResult result = pArgs ? Create(hostDevice, *pArgs) : HResult::InvalidArgument;
  if (result != HResult::Ok) ZYL_LOG(TelemetryCategory::VideoProcessing, "Create Video Process not Successful!");
  return result;
}

// `operation` gives a result, or nothing when it cannot fail.
template <typename Operation>
HResult VideoProcessDdiVista::Forward(d3d9::HostDevice hostDevice, VideoProcessDdiVista* pProcess,
                                      Operation operation) {
  DeviceVista* pDevice = DeviceVista::GetDevice(hostDevice);
  if (!pDevice || !pProcess) return HResult::InvalidArgument;
  if constexpr (std::is_void_v<decltype(operation(*pDevice, *pProcess->m_pObject))>) {
    operation(*pDevice, *pProcess->m_pObject);
    return HResult::Ok;
  } else {
    return operation(*pDevice, *pProcess->m_pObject);
  }
}

HResult VideoProcessDdiVista::DestroyVideoProcess(d3d9::HostDevice hostDevice, VideoProcessDdiVista* pProcess) {
  return Forward(hostDevice, pProcess, [pProcess](Device& device, auto& object) {
    const std::unique_ptr<VideoProcessDdiVista> pOwned(pProcess);
    object.Destroy(device);
  });
}

HResult VideoProcessDdiVista::BeginFrame(d3d9::HostDevice hostDevice, VideoProcessDdiVista* pProcess) {
  return Forward(hostDevice, pProcess, [](Device& device, auto& object) { object.BeginFrame(device); });
}

HResult VideoProcessDdiVista::EndFrame(d3d9::HostDevice hostDevice, const d3d9::VideoProcessEndFrameArgs* pArgs) {
  return Forward(hostDevice, pArgs ? pArgs->pProcess : nullptr,
                 [](Device& device, auto& object) { object.EndFrame(device); });
}

HResult VideoProcessDdiVista::SetRenderTarget(d3d9::HostDevice hostDevice, const d3d9::VideoProcessTargetArgs* pArgs) {
  return Forward(hostDevice, pArgs ? pArgs->pProcess : nullptr,
                 [pArgs](Device& device, auto& object) { return object.SetRenderTarget(device, *pArgs); });
}

HResult VideoProcessDdiVista::BltVideoProcess(d3d9::HostDevice hostDevice, const d3d9::VideoProcessBltArgs* pArgs) {
  const HResult result = Forward(hostDevice, pArgs ? pArgs->pProcess : nullptr,
                                 [pArgs](Device& device, auto& object) { return object.Blt(device, *pArgs); });
  if (result != HResult::Ok) ZYL_LOG(TelemetryCategory::VideoProcessing, "Blt Video Process not Successful!");
  return result;
}

void FillVideoProcessEntries(VistaDeviceFuncs& funcs) {
  using Ddi = VideoProcessDdiVista;
  funcs.createVideoProcess = kEntryPoint<Ddi::CreateVideoProcess>;
  funcs.destroyVideoProcess = kEntryPoint<Ddi::DestroyVideoProcess>;
  funcs.videoProcessBeginFrame = kEntryPoint<Ddi::BeginFrame>;
  funcs.videoProcessEndFrame = kEntryPoint<Ddi::EndFrame>;
  funcs.setVideoProcessRenderTarget = kEntryPoint<Ddi::SetRenderTarget>;
  funcs.videoProcessBlt = kEntryPoint<Ddi::BltVideoProcess>;
}

}  // namespace zyl
