/*
 * Runs video blits and private-channel calls through the driver's video-process entries. A blit is
 * first checked for what this interface can express; then the driver's processor is made or reused
 * for the pair of formats, the video's frames and the sub-streams become one list of samples, and
 * the target is set before the blit itself. Sub-streams that the driver would not blend as they
 * are get replaced by temporary copies. A channel call takes the same begin, blit and end path,
 * but carries its request in fields of the blit arguments.
 */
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
constexpr uint32_t kPlanarAlpha = 0x1000;  // of the operations that a processor offers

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

// Without a colour space, YUV counts as studio-range BT.709 and RGB as full-range BT.709, so an
// NV12 stream that names none gets kStudioRange and kBt709.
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
  // Moves an 8-bit level into the high byte, so 16 becomes 0x1000. Alpha also gets its low byte
  // filled, so that 255 becomes the full 0xFFFF.
  const auto wide = [](float value) { return static_cast<uint16_t>(std::lround(value) << 8); };
  return {
      .cr = wide(yuv[2]), .cb = wide(yuv[1]), .y = wide(yuv[0]), .alpha = static_cast<uint16_t>(wide(yuv[3]) | 0xFF)};
}

// The surface passed in may be a reference frame, while the format, rectangles and alpha are those
// of the stream, so all frames of a video are treated alike. The stream's own surface must not be
// null, since its format is read here.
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
  // The result is kept until the frame has ended, so that a refused blit does not leave the driver
  // inside an open frame.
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

// The result points at m_guid, so it must not outlive this object, and each call that finds a
// processor replaces the GUID that earlier results point at.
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

d3d9::ProcessorCaps D3d9Processor::CapsOf(const d3d9::ProcessorInput& input) const {
  d3d9::ProcessorCaps caps;
  ThrowIfFailed(m_device.GetAdapter().GetCaps(d3d9::CapsType::ProcessorCaps, &input, &caps), "describe a processor");
  return caps;
}

// A processor that asks for several earlier frames runs one frame late: to the application, the newest is the future.
ReferenceCounts D3d9Processor::ReferencesOf(const d3d9::ProcessorCaps& caps) {
  // For example, 2 backward references become one past and one future frame, 3 become two and one,
  // and 1 stays a single past frame.
  const uint32_t future = caps.backwardReferences > 1 ? 1 : 0;
  return {caps.backwardReferences - future, future};
}

// This may be asked before a blit has named its formats, so it describes NV12 in and NV12 out; the
// stored m_references stay as they are.
ReferenceCounts D3d9Processor::References() { return ReferencesOf(CapsOf(Describe(Format::Nv12, Format::Nv12))); }

// The length of an input frame in ticks, rounded down: at 30000/1001 it is 10,000,000 * 1001 /
// 30000 = 333,666. A numerator of 0 counts as 1, which avoids a division by zero.
int64_t D3d9Processor::FrameTime() const {
  return kTicksPerSecond * m_desc.inputRate.denominator / std::max(m_desc.inputRate.numerator, 1u);
}

// The processor runs late only when it has three frames, so a future frame needs a past one, and two past ones need it.
std::vector<d3d9::VideoSample> D3d9Processor::ListVideo(const BlitStream& stream, const Rect& target) const {
  const bool interlaced = stream.frameFormat != FrameFormat::Progressive;
  const bool runsLate = interlaced && m_references.future != 0 && !stream.past.empty() && !stream.future.empty();
  const size_t past =
      std::min<size_t>(stream.past.size(), runsLate ? m_references.past : std::min(m_references.past, 1u));

  // The frames come from the end of the list, so stream.past must run from oldest to newest.
  std::vector<HostSurface*> frames(stream.past.end() - static_cast<ptrdiff_t>(past), stream.past.end());
  frames.push_back(stream.pSurface);
  if (runsLate) frames.push_back(stream.future.front());

  std::vector<d3d9::VideoSample> samples;
  // With one past frame, input frame 5 and 333,666 ticks a frame, the past sample starts at
  // 1,334,664 and the current one at 1,668,330. The signed arithmetic lets frame 0 have a past
  // sample, which then starts at -333,666.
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
  // The driver interpolates frames only for a Direct3D 11 processor.
  Refuse(m_desc.rateConversion != 0, "frame-rate conversion");
  std::ranges::for_each(streams, CheckExpressible);
  const BlitStream& video = streams.front();
  // Its pipeline takes RGB video only of more than eight bits, and only into a YUV target.
  const Format videoFormat = video.pSurface->Desc().format;
  const bool eightBitRgb = videoFormat == Format::Xrgb || videoFormat == Format::Argb || videoFormat == Format::Abgr;
  Refuse(!IsYuv(videoFormat) && (eightBitRgb || !IsYuv(target.Desc().format)),
         std::string(NameOf(videoFormat)) + " video into " + std::string(NameOf(target.Desc().format)));
  // The driver's processor serves one pair of formats, so it is kept while the pair repeats. A
  // change of either format replaces it together with the capabilities read for it.
  if (const std::pair formats(video.pSurface->Desc().format, target.Desc().format); formats != m_formats) {
    m_input = Describe(formats.first, formats.second);
    const d3d9::ProcessorCaps caps = CapsOf(m_input);
    m_references = ReferencesOf(caps);
    m_takesPlanarAlpha = (caps.operations & kPlanarAlpha) != 0;
    m_subStreamFormats.reset();
    m_process.emplace(m_device, m_input);
    m_formats = formats;
  }
  // Only sub-streams have the fallback of fading their pixels; the video itself must rely on the
  // driver.
  Refuse(video.alpha.value_or(1) < 1 && !m_takesPlanarAlpha, "planar alpha for its video");

  const Rect targetRect = output.target.value_or(D3d9Surface::Of(target).Bounds());
  // The driver blends in YUV, and converts to RGB by the matrix and the range that the target's format word names.
  const Format yuvFormat = IsYuv(target.Desc().format) ? target.Desc().format : video.pSurface->Desc().format;
  const auto yuvColorSpace = IsYuv(target.Desc().format) ? output.colorSpace : video.colorSpace;
  const ExtendedFormat yuvSpace = FormatOf(ExtendedFormat::kProgressive, yuvColorSpace, yuvFormat);

  std::vector<d3d9::VideoSample> samples = ListVideo(video, targetRect);
  // The samples hold only resource handles, so the copies must live until the blit has returned.
  std::vector<std::unique_ptr<HostSurface>> copies;
  for (const BlitStream& stream : streams.subspan(1)) {
    if (!stream.pSurface) continue;
    d3d9::VideoSample& sample =
        samples.emplace_back(SampleOf(stream, stream.pSurface, ExtendedFormat::kSubStream, targetRect));
    const bool blendable = std::ranges::count(SubStreamFormats(), ToD3d9(stream.pSurface->Desc().format)) != 0;
    // An opacity that the driver takes is already in the sample's planar alpha and must not fade
    // the pixels as well.
    const float opacity = m_takesPlanarAlpha ? 1 : stream.alpha.value_or(1);
    if (blendable && opacity == 1) continue;
    HostSurface& copy = *copies.emplace_back(BlendableCopy(*stream.pSurface, blendable, yuvSpace, opacity));
    sample.resource = D3d9Surface::Of(copy).Resource();
    sample.subresource = D3d9Surface::Of(copy).SliceIndex();
    // The opacity is in the copy's pixels now; left here too, it would be asked for twice.
    if (opacity != 1) sample.planarAlpha = Fixed32::Of(1);
    // A converted copy is in the blending colour space, while a merely faded one keeps its own.
    if (!blendable)
      sample.format = ExtendedFormat::Of(ExtendedFormat::kSubStream, yuvSpace.GetRange(), yuvSpace.GetMatrix());
  }

  const ProcAmp procAmp = video.procAmp.value_or(ProcAmp{});
  const dxx::Size size = output.constriction.value_or(dxx::Size{});
  // The target time picks the output within the input frame: at 333,666 ticks a frame, output 1 of
  // frame 5 lies at 1,668,330 + 166,833 = 1,835,163, halfway through the current sample.
  const d3d9::VideoProcessBltArgs args{
      .targetTime = video.inputFrame * FrameTime() + video.outputIndex * (FrameTime() / 2),
      .targetRect = ToD3d9(targetRect),
      .constrictionWidth = static_cast<int32_t>(size.width),
      .constrictionHeight = static_cast<int32_t>(size.height),
      .background = BackgroundOf(output),
      .targetFormat = yuvSpace,
      .brightness = Fixed32::Of(procAmp.brightness),
      .contrast = Fixed32::Of(procAmp.contrast),
      .hue = Fixed32::Of(procAmp.hue),
      .saturation = Fixed32::Of(procAmp.saturation)};
  ThrowIfFailed(m_process->SetTarget(target), "take a target");
  ThrowIfFailed(m_process->Blt(args, samples), "blit");
}

// Needs m_input, so Blit must have described the processor first. The reference holds until a
// change of formats resets the list.
const std::vector<d3d9::Format>& D3d9Processor::SubStreamFormats() {
  if (!m_subStreamFormats)
    m_subStreamFormats = m_device.GetAdapter().List<d3d9::Format>(d3d9::CapsType::SubStreamFormatCount, &m_input);
  return *m_subStreamFormats;
}

// An application converts a sub-stream into one of the formats that the processor says that it blends, and in the
// colour space in which it blends. An opacity that the processor does not take goes into the pixels' own.
std::unique_ptr<HostSurface> D3d9Processor::BlendableCopy(HostSurface& subStream, bool blendable,
                                                          ExtendedFormat yuvSpace, float opacity) {
  const Format format = subStream.Desc().format;
  const auto fade = [opacity](Pixel pixel) {
    pixel[3] *= opacity;
    return pixel;
  };
  if (blendable) {
    const Picture pixels = subStream.ReadBack();
    const Picture faded = Picture::Paint(format, pixels.Width(), pixels.Height(),
                                         [&](uint32_t x, uint32_t y) { return fade(pixels.Get(x, y)); });
    auto pCopy = std::make_unique<D3d9Surface>(m_device, SurfaceDesc{format, faded.Width(), faded.Height()});
    pCopy->Upload(faded);
    return pCopy;
  }
  Refuse(IsYuv(format) || std::ranges::count(SubStreamFormats(), ToD3d9(Format::Ayuv)) == 0,
         "sub-stream of " + std::string(NameOf(format)));
  const bool bt601 = yuvSpace.GetMatrix() == ExtendedFormat::kBt601;
  const bool full = yuvSpace.GetRange() == ExtendedFormat::kFullRange;
  // Green takes the remainder, so the weights add up to 1 and white keeps a luma of 255, which
  // studio range maps to 16 + 219 = 235.
  const float red = bt601 ? 0.299f : 0.2126f, blue = bt601 ? 0.114f : 0.0722f, green = 1 - red - blue;
  const float lumaScale = full ? 1 : 219 / 255.0f, chromaScale = full ? 1 : 224 / 255.0f, black = full ? 0 : 16;

  const Picture rgb = subStream.ReadBack().Converted(Format::Argb);
  const Picture yuv = Picture::Paint(Format::Ayuv, rgb.Width(), rgb.Height(), [&](uint32_t x, uint32_t y) {
    const Pixel pixel = rgb.Get(x, y);
    const float luma = red * pixel[0] + green * pixel[1] + blue * pixel[2];
    // Blue minus luma reaches at most 255 * (1 - blue), so the division brings chroma to 127.5
    // either side of 128 before the range scale. Pure red in studio-range BT.601 gives Y 81.5, Cb
    // 90.2 and Cr 240.
    return fade({black + luma * lumaScale, 128 + (pixel[2] - luma) / (2 * (1 - blue)) * chromaScale,
                 128 + (pixel[0] - luma) / (2 * (1 - red)) * chromaScale, pixel[3]});
  });
  auto pCopy = std::make_unique<D3d9Surface>(m_device, SurfaceDesc{Format::Ayuv, yuv.Width(), yuv.Height()});
  pCopy->Upload(yuv);
  return pCopy;
}

HResult D3d9Channel::Call(const ChannelCall& call) {
  // On the extension channel an empty sample comes first, so the surfaces start at sample 1;
  // elsewhere they start at 0.
  std::vector<d3d9::VideoSample> samples(m_channel == profile::kExtensionChannel ? 1 : 0);
  for (HostSurface* pSurface : call.surfaces) samples.push_back(D3d9VideoProcess::SampleOf(pSurface));

  const cl::ChannelPackage package{.flags = cl::ChannelPackage::kWithSurface,
                                   .function = cl::Function{call.function},
                                   .pRecord = call.arguments.data(),
                                   .recordSize = static_cast<uint32_t>(call.arguments.size())};
  // The compute channel gets a package on this stack frame, which points at the caller's arguments
  // and is gone once the call returns; other channels get the job pointer as it is.
  const void* pRequest = m_channel == profile::kComputeChannel ? static_cast<const void*>(&package) : call.pJob;
  return m_process.Blt({.streamingFlags = call.function, .lumaNoise = {SplitU64::AddressOf(pRequest)}}, samples);
}

}  // namespace zyl::sim
