#include "sim/host/d3d9/d3d9_processor.h"

#include <algorithm>
#include <cmath>

#include "sim/host/d3d9/d3d9_surface.h"
#include "sim/host/d3d9/formats.h"
#include "zyl/compute/calls.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

using Funcs = VistaDeviceFuncs;
using d3d9::ExtendedFormat;
using d3d9::Fixed32;

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr uint32_t kMaxSubStreams = 15;

void Refuse(bool wanted, const std::string& what) {
  if (wanted) throw std::invalid_argument("a Direct3D 9 video processor has no " + what);
}

void CheckExpressible(const BlitStream& stream) {
  Refuse(stream.rotation != Rotation::None || stream.flipHorizontal || stream.flipVertical, "rotation or mirror");
  Refuse(stream.lumaKey.has_value(), "luma key");
  Refuse(stream.stereo != StereoFormat::Mono, "stereo");
  Refuse(stream.hdr.has_value(), "high dynamic range");
}

uint32_t KindOf(FrameFormat format) {
  if (format == FrameFormat::Progressive) return ExtendedFormat::kProgressive;
  return format == FrameFormat::TopFieldFirst ? ExtendedFormat::kTopFieldFirst : ExtendedFormat::kBottomFieldFirst;
}

ExtendedFormat FormatOf(uint32_t kind, std::optional<ColorSpace> colorSpace, Format format) {
  using enum DxgiColorSpace;
  using F = ExtendedFormat;
  switch (colorSpace.value_or(IsYuv(format) ? YcbcrStudioG22LeftP709 : RgbFullG22P709)) {
    case RgbFullG22P709:
    case YcbcrFullG22LeftP709: return F::Of(kind, F::kFullRange, F::kBt709);
    case RgbStudioG22P709:
    case YcbcrStudioG22LeftP709: return F::Of(kind, F::kStudioRange, F::kBt709);
    case YcbcrFullG22LeftP601: return F::Of(kind, F::kFullRange, F::kBt601);
    case YcbcrStudioG22LeftP601: return F::Of(kind, F::kStudioRange, F::kBt601);
    default: throw std::invalid_argument("a Direct3D 9 video processor knows only BT.601 and BT.709");
  }
}

d3d9::Ayuv<uint16_t> BackgroundOf(const BlitOutput& output) {
  const Picture color = Picture::Solid(output.backgroundIsYuv ? Format::Ayuv : Format::Argb, 1, 1, output.background);
  const Pixel yuv = color.Converted(Format::Ayuv).Get(0, 0);
  const auto wide = [](float value) { return static_cast<uint16_t>(std::lround(value) << 8); };
  return {
      .cr = wide(yuv[2]), .cb = wide(yuv[1]), .y = wide(yuv[0]), .alpha = static_cast<uint16_t>(wide(yuv[3]) | 0xFF)};
}

d3d9::VideoSample SampleOf(const BlitStream& stream, HostSurface* pSurface, uint32_t kind, const Rect& target) {
  d3d9::VideoSample sample = D3d9VideoProcess::SampleOf(pSurface);
  sample.format = FormatOf(kind, stream.colorSpace, stream.pSurface->Desc().format);
  if (stream.source) sample.sourceRect = ToD3d9(*stream.source);
  sample.destinationRect = ToD3d9(stream.destination.value_or(target));
  sample.planarAlpha = Fixed32::Of(stream.alpha.value_or(1));
  return sample;
}

}  // namespace

D3d9VideoProcess::D3d9VideoProcess(D3d9Device& device, const d3d9::ProcessorInput& input) : m_device(device) {
  d3d9::CreateVideoProcessArgs args{input};
  ThrowIfFailed(device.Call(&Funcs::createVideoProcess, &args), "create a video processor");
  m_pProcess = args.pProcess;
}

D3d9VideoProcess::~D3d9VideoProcess() {
  if (Failed(m_device.Call(&Funcs::destroyVideoProcess, m_pProcess)))
    m_device.Fault("the driver kept a video processor");
}

HResult D3d9VideoProcess::SetTarget(HostSurface& target) const {
  const D3d9Surface& surface = D3d9Surface::Of(target);
  const d3d9::VideoProcessTargetArgs args{m_pProcess, surface.Resource(), surface.SliceIndex()};
  return m_device.Call(&Funcs::setVideoProcessRenderTarget, &args);
}

HResult D3d9VideoProcess::Blt(d3d9::VideoProcessBltArgs args, std::span<const d3d9::VideoSample> samples) const {
  args.pProcess = m_pProcess;
  args.pSamples = samples.data();
  args.sampleCount = static_cast<uint32_t>(samples.size());
  ThrowIfFailed(m_device.Call(&Funcs::videoProcessBeginFrame, m_pProcess), "begin a frame");
  const HResult result = m_device.Call(&Funcs::videoProcessBlt, &args);
  const d3d9::VideoProcessEndFrameArgs end{m_pProcess};
  ThrowIfFailed(m_device.Call(&Funcs::videoProcessEndFrame, &end), "end a frame");
  return result;
}

d3d9::VideoSample D3d9VideoProcess::SampleOf(HostSurface* pSurface) {
  if (!pSurface) return {};
  const D3d9Surface& surface = D3d9Surface::Of(*pSurface);
  return {.format = ExtendedFormat::Of(ExtendedFormat::kProgressive),
          .resource = surface.Resource(),
          .subresource = surface.SliceIndex(),
          .sourceRect = ToD3d9(surface.Bounds()),
          .destinationRect = ToD3d9(surface.Bounds())};
}

d3d9::ProcessorInput D3d9Processor::Describe(Format videoFormat, Format targetFormat) {
  const d3d9::VideoDesc video{m_desc.inputWidth,
                              m_desc.inputHeight,
                              KindOf(m_desc.frameFormat),
                              ToD3d9(videoFormat),
                              {m_desc.inputRate.numerator, m_desc.inputRate.denominator},
                              {m_desc.outputRate.numerator, m_desc.outputRate.denominator}};
  const auto guids = m_device.GetAdapter().List<Guid>(d3d9::CapsType::ProcessorGuidCount, &video);
  if (guids.empty()) throw DriverError("process " + std::string(NameOf(videoFormat)), HResult::InvalidArgument);
  m_guid = guids.front();
  return {&m_guid, video, ToD3d9(targetFormat), kMaxSubStreams};
}

// A processor that asks for several earlier frames runs one frame late: to the application, the newest is the future.
ReferenceCounts D3d9Processor::ReferencesOf(const d3d9::ProcessorInput& input) const {
  d3d9::ProcessorCaps caps;
  ThrowIfFailed(m_device.GetAdapter().GetCaps(d3d9::CapsType::ProcessorCaps, &input, &caps), "describe a processor");
  const uint32_t future = caps.backwardReferences > 1 ? 1 : 0;
  return {caps.backwardReferences - future, future};
}

ReferenceCounts D3d9Processor::References() { return ReferencesOf(Describe(Format::Nv12, Format::Nv12)); }

int64_t D3d9Processor::FrameTime() const {
  return kTicksPerSecond * m_desc.inputRate.denominator / std::max(m_desc.inputRate.numerator, 1u);
}

// The processor runs late only when it has three frames, so a future frame needs a past one, and two past ones need it.
std::vector<d3d9::VideoSample> D3d9Processor::ListVideo(const BlitStream& stream, const Rect& target) const {
  const bool interlaced = stream.frameFormat != FrameFormat::Progressive;
  const bool runsLate = interlaced && m_references.future != 0 && !stream.past.empty() && !stream.future.empty();
  const size_t past =
      std::min<size_t>(stream.past.size(), runsLate ? m_references.past : std::min(m_references.past, 1u));

  std::vector<HostSurface*> frames(stream.past.end() - static_cast<ptrdiff_t>(past), stream.past.end());
  frames.push_back(stream.pSurface);
  if (runsLate) frames.push_back(stream.future.front());

  std::vector<d3d9::VideoSample> samples;
  int64_t start = (int64_t{stream.inputFrame} - static_cast<int64_t>(past)) * FrameTime();
  for (HostSurface* pFrame : frames) {
    d3d9::VideoSample& sample = samples.emplace_back(SampleOf(stream, pFrame, KindOf(stream.frameFormat), target));
    sample.start = start;
    sample.end = start += FrameTime();
  }
  return samples;
}

void D3d9Processor::Blit(HostSurface& target, std::span<const BlitStream> streams, const BlitOutput& output) {
  Refuse(streams.empty() || !streams.front().pSurface, "blit without video");
  Refuse(output.stereo || output.hdr, "stereo or high dynamic range");
  std::ranges::for_each(streams, CheckExpressible);
  const BlitStream& video = streams.front();
  if (const std::pair formats(video.pSurface->Desc().format, target.Desc().format); formats != m_formats) {
    const d3d9::ProcessorInput input = Describe(formats.first, formats.second);
    m_references = ReferencesOf(input);
    m_process.emplace(m_device, input);
    m_formats = formats;
  }

  const Rect targetRect = output.target.value_or(D3d9Surface::Of(target).Bounds());
  std::vector<d3d9::VideoSample> samples = ListVideo(video, targetRect);
  for (const BlitStream& stream : streams.subspan(1))
    if (stream.pSurface) samples.push_back(SampleOf(stream, stream.pSurface, ExtendedFormat::kSubStream, targetRect));

  // The driver converts to RGB by the matrix and the range that the target's format word names.
  const Format yuvFormat = IsYuv(target.Desc().format) ? target.Desc().format : video.pSurface->Desc().format;
  const auto yuvColorSpace = IsYuv(target.Desc().format) ? output.colorSpace : video.colorSpace;
  const ProcAmp procAmp = video.procAmp.value_or(ProcAmp{});
  const dxx::Size size = output.constriction.value_or(dxx::Size{});
  const d3d9::VideoProcessBltArgs args{
      .targetTime = video.inputFrame * FrameTime() + video.outputIndex * (FrameTime() / 2),
      .targetRect = ToD3d9(targetRect),
      .constrictionWidth = static_cast<int32_t>(size.width),
      .constrictionHeight = static_cast<int32_t>(size.height),
      .background = BackgroundOf(output),
      .targetFormat = FormatOf(ExtendedFormat::kProgressive, yuvColorSpace, yuvFormat),
      .brightness = Fixed32::Of(procAmp.brightness),
      .contrast = Fixed32::Of(procAmp.contrast),
      .hue = Fixed32::Of(procAmp.hue),
      .saturation = Fixed32::Of(procAmp.saturation)};
  ThrowIfFailed(m_process->SetTarget(target), "take a target");
  ThrowIfFailed(m_process->Blt(args, samples), "blit");
}

HResult D3d9Channel::Call(const ChannelCall& call) {
  std::vector<d3d9::VideoSample> samples(m_channel == profile::kExtensionChannel ? 1 : 0);
  for (HostSurface* pSurface : call.surfaces) samples.push_back(D3d9VideoProcess::SampleOf(pSurface));

  const cl::ChannelPackage package{.flags = cl::ChannelPackage::kWithSurface,
                                   .function = cl::Function{call.function},
                                   .pRecord = call.arguments.data(),
                                   .recordSize = static_cast<uint32_t>(call.arguments.size())};
  const void* pRequest = m_channel == profile::kComputeChannel ? static_cast<const void*>(&package) : call.pJob;
  return m_process.Blt({.streamingFlags = call.function, .lumaNoise = {SplitU64::AddressOf(pRequest)}}, samples);
}

}  // namespace zyl::sim
