/*
 * Turns an application's blit into driver calls: output state, then the state and views of each
 * stream, then the blit itself. D3d11Processor owns an enumerator and a processor for its whole
 * life, while D3d11Views holds the views and view lists of a single blit. State is sent anew for
 * each blit, with absent options sent as disabled, so that settings of an earlier blit don't
 * linger on an active stream.
 */
#include "sim/host/d3d11/d3d11_processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "sim/host/d3d11/d3d11_surface.h"

namespace zyl::sim {
namespace {

using Funcs = ZylDxxDeviceFuncs;

// An absent rectangle becomes all zeros; callers pass has_value() beside it, which tells the
// driver whether the rectangle counts.
dxx::Rect ToDxx(const std::optional<Rect>& rect) {
  return rect ? dxx::Rect{rect->left, rect->top, rect->right, rect->bottom} : dxx::Rect{};
}

// The color space assumed when the blit names none: studio range BT.709 for YUV, linear light for
// Rgba16F, and full range with gamma 2.2 for other RGB formats.
ColorSpace UsualColorSpace(Format format) {
  if (IsYuv(format)) return ColorSpace::YcbcrStudioG22LeftP709;
  return format == Format::Rgba16F ? ColorSpace::RgbFullG10P709 : ColorSpace::RgbFullG22P709;
}

dxx::HdrMetadataType TypeOf(const std::optional<Hdr10Metadata>& hdr) {
  return hdr ? dxx::HdrMetadataType::Hdr10 : dxx::HdrMetadataType::None;
}

}  // namespace

D3d11Enumerator::D3d11Enumerator(D3d11Device& device, const ProcessorDesc& desc)
    : DriverObject(device, &Funcs::destroyEnumerator) {
  const dxx::ContentDescription content{desc.frameFormat, desc.inputRate,   desc.inputWidth,  desc.inputHeight,
                                        desc.outputRate,  desc.outputWidth, desc.outputHeight};
  // If this throws, the DriverObject base is already complete, so its destructor still runs and
  // destroys whatever object the driver left in the area.
  ThrowIfFailed(device.Call(&Funcs::createEnumerator, &content, Get()), "create an enumerator");
}

dxx::OutputViewHandle D3d11Views::Output(HostSurface& surface, uint32_t sliceCount) {
  const D3d11Surface& target = D3d11Surface::Of(surface);
  const dxx::OutputViewDescription description{.pResource = target.Resource(),
                                               .enumerator = m_enumerator,
                                               .firstSlice = target.SliceIndex(),
                                               .sliceCount = sliceCount};
  // The wrapper is stored before the driver fills it, because the view lives inside the wrapper's
  // private area and must not move. A deque keeps its elements in place as it grows at the end. If
  // creation fails, the wrapper stays until Release.
  const auto view = m_outputs.emplace_back(m_device, &Funcs::destroyOutputView).Get();
  ThrowIfFailed(m_device.Call(&Funcs::createOutputView, &description, view, this), "create an output view");
  return view;
}

dxx::InputViewHandle D3d11Views::Input(HostSurface* pSurface) {
  // An absent surface keeps its place as a null view, so lists of references stay aligned with the
  // caller's.
  if (!pSurface) return nullptr;
  const D3d11Surface& source = D3d11Surface::Of(*pSurface);
  const dxx::InputViewDescription description{
      .pResource = source.Resource(), .enumerator = m_enumerator, .firstSlice = source.SliceIndex()};
  const auto view = m_inputs.emplace_back(m_device, &Funcs::destroyInputView).Get();
  ThrowIfFailed(m_device.Call(&Funcs::createInputView, &description, view, this), "create an input view");
  return view;
}

const dxx::InputViewHandle* D3d11Views::Inputs(std::span<HostSurface* const> surfaces) {
  // The returned pointer leads into this vector, so it's held in m_lists until Release. Later
  // calls add further vectors without moving this one, and its data is taken only once it's full.
  auto& list = m_lists.emplace_back();
  for (HostSurface* pSurface : surfaces) list.push_back(Input(pSurface));
  return list.data();
}

void D3d11Views::Release() {
  // The lists go first, as they hold handles of the views destroyed next.
  m_lists.clear();
  m_inputs.clear();
  m_outputs.clear();
}

// Relies on the order of the members: the enumerator exists before the processor and the views
// that refer to it, and is destroyed after them.
D3d11Processor::D3d11Processor(D3d11Device& device, const ProcessorDesc& desc)
    : m_device(device),
      m_rateConversion(desc.rateConversion),
      m_enumerator(device, desc),
      m_processor(device, &Funcs::destroyProcessor),
      m_views(device, Enumerator()) {
  const dxx::CreateProcessorArgs args{Enumerator(), m_rateConversion};
  ThrowIfFailed(device.Call(&Funcs::createProcessor, &args, Handle(), this), "create a video processor");
}

ReferenceCounts D3d11Processor::References() {
  // Zeroed, so that a driver which writes nothing counts as needing no reference frames.
  dxx::RateConversionCaps caps{};
  m_device.Call(&Funcs::getRateConversionCaps, Enumerator(), m_rateConversion, &caps);
  return {caps.pastFrames, caps.futureFrames};
}

void D3d11Processor::Blit(HostSurface& target, std::span<const BlitStream> streams, const BlitOutput& output) {
  // The views live for this blit alone, and go whether it succeeds or throws.
  struct Released {
    D3d11Views& views;
    ~Released() { views.Release(); }
  } released{m_views};
  D3d11Views& views = m_views;
  std::vector<dxx::Stream>& entries = m_entries;
  // Drops the last blit's entries but keeps their capacity.
  entries.clear();
  SetOutputState(target.Desc().format, output);
  for (const BlitStream& stream : streams) {
    // The number of entries so far is the stream's index, so the state set here and the entry
    // added next describe the same stream. A stream without a surface still takes an entry,
    // disabled, and later streams keep their numbers.
    SetStreamState(static_cast<uint32_t>(entries.size()), stream);
    entries.push_back({.enable = stream.pSurface != nullptr,
                       .outputIndex = stream.outputIndex,
                       .inputFrameOrField = stream.inputFrame,
                       .pastCount = static_cast<uint32_t>(stream.past.size()),
                       .futureCount = static_cast<uint32_t>(stream.future.size()),
                       .left = {views.Inputs(stream.past), views.Input(stream.pSurface), views.Inputs(stream.future)},
                       .right = {.current = views.Input(stream.pRightSurface)}});
  }
  // A stereo target is viewed as two consecutive slices, starting at the surface's own.
  ThrowIfFailed(Call(&Funcs::processorBlt, views.Output(target, output.stereo ? 2 : 1), output.frame,
                     static_cast<uint32_t>(entries.size()), entries.data()),
                "blit");
}

void D3d11Processor::SetOutputState(Format format, const BlitOutput& output) {
  const dxx::Rect target = ToDxx(output.target);
  const Pixel& color = output.background;
  // Scales components from 0..255 to 0..1, so 255 becomes 1.
  const dxx::Color background{{color[0] / 255, color[1] / 255, color[2] / 255, color[3] / 255}};
  const Hdr10Metadata hdr = output.hdr.value_or(Hdr10Metadata{});

  Call(&Funcs::setOutputTargetRect, output.target.has_value(), &target);
  Call(&Funcs::setOutputBackgroundColor, output.backgroundIsYuv, &background);
  Call(&Funcs::setOutputColorSpace1, output.colorSpace.value_or(UsualColorSpace(format)));
  Call(&Funcs::setOutputConstriction, output.constriction.has_value(), output.constriction.value_or(dxx::Size{}));
  Call(&Funcs::setOutputStereoMode, output.stereo);
  // Without metadata the type is None, though a default record and its size still go along.
  Call(&Funcs::setOutputHdrMetadata, TypeOf(output.hdr), sizeof hdr, &hdr);
}

void D3d11Processor::SetStreamState(uint32_t index, const BlitStream& stream) {
  // A disabled stream sends no state; the driver keeps what it had for this index.
  if (!stream.pSurface) return;
  const dxx::Rect source = ToDxx(stream.source), destination = ToDxx(stream.destination);
  const LumaKey key = stream.lumaKey.value_or(LumaKey{});
  // A stream may state a metadata size other than the record's. The buffer is zeroed and has the
  // largest size allowed, so a longer size reads zeros past the record, and a size of 4 hands over
  // just its first 4 bytes.
  std::array<uint8_t, BlitStream::kLargestHdrSize> hdr{};
  const Hdr10Metadata record = stream.hdr.value_or(Hdr10Metadata{});
  std::memcpy(hdr.data(), &record, std::min<size_t>(sizeof record, stream.hdrSize));

  Call(&Funcs::setStreamFrameFormat, index, stream.frameFormat);
  Call(&Funcs::setStreamSourceRect, index, stream.source.has_value(), &source);
  Call(&Funcs::setStreamDestRect, index, stream.destination.has_value(), &destination);
  Call(&Funcs::setStreamColorSpace1, index,
       stream.colorSpace.value_or(UsualColorSpace(stream.pSurface->Desc().format)));
  Call(&Funcs::setStreamAlpha, index, stream.alpha.has_value(), stream.alpha.value_or(1));
  Call(&Funcs::setStreamLumaKey, index, stream.lumaKey.has_value(), key.lower, key.upper);
  Call(&Funcs::setStreamRotation, index, stream.rotation != Rotation::None, stream.rotation);
  // Mirroring is always enabled, with both flips false for a plain picture; that clears an earlier
  // flip.
  Call(&Funcs::setStreamMirror, index, true, stream.flipHorizontal, stream.flipVertical);
  Call(&Funcs::setStreamAutoProcessing, index, stream.autoProcessing);
  Call(&Funcs::setStreamStereoFormat, index, stream.stereo != StereoFormat::Mono, stream.stereo, true, true,
       dxx::StereoFlip::None, 0);
  Call(&Funcs::setStreamHdrMetadata, index, TypeOf(stream.hdr), std::min(stream.hdrSize, BlitStream::kLargestHdrSize),
       hdr.data());

  // Picks one control out of the optional set; with no set each control is empty, and SetFilter
  // then turns its filter off.
  const auto control = [&](float ProcAmp::*field) {
    return stream.procAmp ? std::optional((*stream.procAmp).*field) : std::nullopt;
  };
  SetFilter(index, dxx::Filter::Brightness, control(&ProcAmp::brightness));
  SetFilter(index, dxx::Filter::Contrast, control(&ProcAmp::contrast));
  SetFilter(index, dxx::Filter::Hue, control(&ProcAmp::hue));
  SetFilter(index, dxx::Filter::Saturation, control(&ProcAmp::saturation));
}

void D3d11Processor::SetFilter(uint32_t index, dxx::Filter filter, std::optional<float> value) {
  // The multiplier of 1 keeps the division below defined if the driver leaves the range untouched.
  dxx::FilterRange range{.multiplier = 1};
  if (value) m_device.Call(&Funcs::getFilterRange, Enumerator(), filter, &range);
  // The driver takes whole steps, each worth the multiplier: at 0.01 per step, a value of 1.25
  // becomes 125. An absent value disables the filter with level 0.
  Call(&Funcs::setStreamFilter, index, filter, value.has_value(),
       value ? static_cast<int32_t>(std::lround(*value / range.multiplier)) : 0);
}

}  // namespace zyl::sim
