#include "host/d3d9/vp/video_process_vista.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/adapter/pavo_manager.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "core/video/demo.h"
#include "host/common/blit_limits.h"
#include "host/common/channel_services.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/surfaces/surface_vista.h"
#include "platform/process.h"
#include "runtime/scope_exit.h"
#include "runtime/telemetry.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Samples = FixedList<VideoSample, VideoProcessParamsBlt::kMaxSamples>;

// Of the host's flag words, the bits that it defines and the application's own upper half.
constexpr uint32_t kTargetFlagMask = 0xFFFF000F;
constexpr uint32_t kSampleFlagMask = 0xFFFF001F;

std::atomic<uint32_t> g_processorCount;

float RateOf(d3d9::Frequency rate) {
  return rate.denominator ? static_cast<float>(rate.numerator) / static_cast<float>(rate.denominator) : 0;
}

VideoFormat FormatOf(d3d9::ExtendedFormat format) {
  const auto known = [](uint32_t value) { return value <= 2 ? value : 0; };
  return {SampleKind{format.GetKind()}, YuvMatrix{known(format.GetMatrix())}, NominalRange{known(format.GetRange())}};
}

template <typename Component>
AyuvColor<Component> ColorOf(const d3d9::Ayuv<Component>& color) {
  return {color.alpha, color.y, color.cr, color.cb};
}

VideoSample ReadSample(Device& device, const d3d9::VideoSample& host) {
  VideoSample sample{.start = host.start,
                     .end = host.end,
                     .surface = SurfaceVista::Find(device, host.resource, host.subresource),
                     .srcRect = ToRectF(host.sourceRect),
                     .dstRect = ToRectF(host.destinationRect),
                     .format = FormatOf(host.format),
                     .flags = host.flags & kSampleFlagMask,
                     .planarAlpha = host.planarAlpha.Value()};
  std::ranges::transform(host.palette, sample.palette.begin(), ColorOf<uint8_t>);
  return sample;
}

// Fails without a video sample, for a sample without a surface, and for an outlandish rectangle.
Status ReadBlt(Device& device, const d3d9::VideoProcessBltArgs& args, VideoProcessParamsBlt& params) {
  if (!args.pSamples || args.sampleCount == 0 || args.sampleCount > VideoProcessParamsBlt::kMaxSamples)
    return Status::Fail;
  params.targetTime = args.targetTime;
  params.targetRect = ToRectF(args.targetRect);
  if (!IsSoundBlitRect(params.targetRect)) return Status::Fail;
  params.targetWidth = std::max(args.constrictionWidth, 0);
  params.targetHeight = std::max(args.constrictionHeight, 0);
  params.backgroundColor = ColorOf(args.background);
  params.format = FormatOf(args.targetFormat);
  params.destFlags = args.targetFlags & kTargetFlagMask;
  params.procAmp = {args.brightness.Value(), args.contrast.Value(), args.hue.Value(), args.saturation.Value()};
  params.alpha = args.alpha.Value();

  Samples samples;
  for (const d3d9::VideoSample& host : std::span(args.pSamples, args.sampleCount)) {
    samples.push_back(ReadSample(device, host));
    const VideoSample& sample = samples.back();
    if (!sample.surface || !IsSoundBlitRect(sample.srcRect) || !IsSoundBlitRect(sample.dstRect)) return Status::Fail;
  }
  ZYL_TRY(params.ParseParameters({samples.data(), samples.size()}));
  return ToStatus(params.GetMainSample());
}

// The pipeline draws the whole rectangles that it is given, and the hardware clips only roughly to the target.
void CropToTarget(const Surface& target, VideoProcessParamsBlt& params) {
  const RectF bounds = target.GetRect();
  if (const RectF shown = params.targetRect.Intersection(bounds); !shown.IsEmpty()) params.targetRect = shown;
  for (VideoSample& sample : params.AllSamples())
    CropToVisible(sample.srcRect, sample.dstRect, bounds, /*backwardX=*/false, /*backwardY=*/false);
}

// From NV12 to NV12 there is no colour conversion that could bring the user's choices in.
void ApplyUserColors(const Device& device, const Surface& target, VideoProcessParamsBlt& params) {
  const Surface& main = *params.GetMainSample()->surface;
  const PAVOManager& user = device.GetPavoManager();
  if (main.IsNv12Format() && target.IsNv12Format() && !main.Records().Get<VpOutputRecord>().processed &&
      !user.UsesApplicationProcAmp() && user.IsOverridePAOn())
    params.procAmp = {user.GetBrightness(), user.GetContrast(), user.GetHue(), user.GetSaturation()};
}

// Tells the maker which sizes and formats applications process.
void SendBltTelemetry(VideoProcessParamsBlt& params, const Surface& target) {
  constexpr uint32_t kId = 2;
  constexpr size_t kEntryWords = 17;
  std::vector<uint32_t> words = {platform::CurrentProcessId(), static_cast<uint32_t>(params.AllSamples().size())};
  const auto add = [&words](const Surface& surface) {
    const size_t end = words.size() + kEntryWords;
    words.insert(words.end(), {surface.GetWidth(), surface.GetHeight(), ToUnderlying(surface.GetFormat())});
    words.resize(end);
  };
  for (const VideoSample& sample : params.AllSamples()) add(*sample.surface);
  add(target);
  TelemetryLog::WriteRecord(TelemetryCategory::VideoProcessing, kId, std::as_bytes(std::span(words)));
}

}  // namespace

std::unique_ptr<VideoProcess> CreateVideoProcessEngine(Device& device, const VideoBltTarget& target) {
  std::unique_ptr<VideoProcess> pEngine = device.GetFactory().CreateVideoProcess();
  if (pEngine && pEngine->Initialize(device, target) != Status::Ok) DestroyVideoProcessEngine(device, pEngine);
  return pEngine;
}

void DestroyVideoProcessEngine(Device& device, std::unique_ptr<VideoProcess>& pEngine) {
  if (pEngine) std::exchange(pEngine, nullptr)->ReleaseResources(device);
}

VideoProcessVista::VideoProcessVista() : m_instanceNumber(++g_processorCount) {}

VideoProcessVista::~VideoProcessVista() { ZYL_CHECK(!m_pEngine && !m_pDemoEngine); }

HResult VideoProcessVista::Create(Device& device, const d3d9::ProcessorInput& input) {
  m_mode = ModeOf(*input.pGuid).value_or(DeinterlaceMode::Weave);
  m_description.engineTag = ToUnderlying(m_mode);
  m_description.targetFormat = D3dFormatToFormatId(input.targetFormat);
  VideoSurfaceInfo& video = m_description.surface;
  video.size = {input.video.width, input.video.height};
  video.format = D3dFormatToFormatId(input.video.format);
  video.inputFrameRate = RateOf(input.video.inputFrequency);
  video.outputFrameRate = RateOf(input.video.outputFrequency);

  m_pEngine = CreateVideoProcessEngine(device, m_description);
  if (!m_pEngine) return HResult::OutOfMemory;
  device.GetCmStrategy().NotifyVideoProcessCreated();
  return HResult::Ok;
}

void VideoProcessVista::Destroy(Device& device) {
  device.GetAdapter().GetEvents().NotifyVideoProcess(device);
  DestroyVideoProcessEngine(device, m_pDemoEngine);
  DestroyVideoProcessEngine(device, m_pEngine);
  device.GetCmStrategy().NotifyVideoProcessDestroyed();
}

HResult VideoProcessVista::SetRenderTarget(Device& device, const d3d9::VideoProcessTargetArgs& args) {
  if (!SurfaceVista::Find(device, args.resource, args.subresource)) return HResult::OutOfMemory;
  m_target = args.resource;
  m_targetSubresource = args.subresource;
  return HResult::Ok;
}

HResult VideoProcessVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  const BltNotice notice(device);
  if (Process(device, args) == Status::Ok) return HResult::Ok;
  ZYL_LOG(TelemetryCategory::VideoProcessing, "Blt Video Process not Successful!");
  return HResult::Fail;
}

Status VideoProcessVista::Process(Device& device, const d3d9::VideoProcessBltArgs& args) {
  SurfaceVista* pTarget = SurfaceVista::Find(device, m_target, m_targetSubresource);
  ZYL_TRY(m_pEngine->SetDestination(pTarget));
  VideoProcessParamsBlt params;
  params.requestedMode = m_mode;
  ZYL_TRY(ReadBlt(device, args, params));
  CropToTarget(*pTarget, params);
  ApplyUserColors(device, *pTarget, params);
  if (std::exchange(m_bltTelemetryPending, false)) SendBltTelemetry(params, *pTarget);
  CompareWithLastFrame(params);

  // The decoder may write the pictures again only after the graphics engine has read them.
  FixedList<Surface*, VideoProcessParamsBlt::kMaxSamples> pictures;
  for (const VideoSample& sample : params.VideoSamples()) pictures.push_back(sample.surface);
  for (Surface* pPicture : pictures) pPicture->BeginAccess(device);
  const ScopeExit handBack([&] {
    device.GetGraphicsCmdBuf().Flush();
    for (Surface* pPicture : pictures) pPicture->EndAccess(device);
  });

  device.GetCmStrategy().SetStreamInfoDX9(device, params, *pTarget);
  device.GetCapManager().UpdateCapsOverrideTable(device.GetSerialNumber(), m_instanceNumber);
  return BltWithDemo(device, params);
}

void VideoProcessVista::CompareWithLastFrame(VideoProcessParamsBlt& params) {
  const VideoSample& main = *params.GetMainSample();
  const SurfaceVista& surface = SurfaceVista::Of(*main.surface);
  const FrameIdentity frame{params.targetTime, &surface, surface.GetHostResource(), surface.GetSubresourceIndex(),
                            params.requestedMode};
  const FrameIdentity last = std::exchange(m_lastFrame, frame);
  params.repeatFrame = frame == last;

  // Time stamps come from applications, and their differences may not fit a signed word.
  const auto elapsed = [](int64_t from, int64_t to) { return static_cast<uint64_t>(to) - static_cast<uint64_t>(from); };
  const uint64_t duration = main.end > main.start ? elapsed(main.start, main.end) : 0;
  params.historyReset =
      frame.targetTime < last.targetTime || elapsed(last.targetTime, frame.targetTime) > duration + duration / 2;
}

Status VideoProcessVista::BltWithDemo(Device& device, VideoProcessParamsBlt& params) {
  const FrameScope frame(device);
  if (Demo::IsSplitScreenActive(device, *m_pEngine, params)) {
    if (!m_pDemoEngine) m_pDemoEngine = CreateVideoProcessEngine(device, m_description);
    if (m_pDemoEngine) ZYL_TRY(m_pDemoEngine->SetDestination(m_pEngine->GetDestination()));
  }
  const Status status = device.GetDemo().BltWithDemo(device, *m_pEngine, m_pDemoEngine.get(), params);
  ZYL_CHECK(status == Status::Ok);
  return status;
}

}  // namespace zyl
