/*
 * Drives the driver's video decoder entries as an application would. A picture goes through
 * BeginFrame, Write, SubmitWritten and EndFrame in that order: the view made at the start lasts
 * until the end, and the descriptions that Write stages are what SubmitWritten sends. A channel is
 * opened through the same creation entry, but carries extension calls instead of pictures.
 */
#include "sim/host/d3d11/d3d11_decoder.h"

#include <algorithm>

#include "sim/host/d3d11/d3d11_surface.h"
#include "sim/host/d3d11/formats.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

using Funcs = ZylDxxDeviceFuncs;

constexpr uint32_t kStatusReportFunction = 7;
// A decoder's buffer is one row of four-byte elements.
constexpr uint32_t kElementBytes = 4;

uint32_t SizeOf(const auto& span) { return static_cast<uint32_t>(span.size()); }

}  // namespace

dxx::DecoderDescription ToDxx(const DecoderDesc& desc) {
  return {desc.profile, desc.width, desc.height, ToDxgi(desc.format)};
}

D3d11Decoder::D3d11Decoder(D3d11Device& device, const DecoderDesc& desc)
    : m_device(device), m_description(ToDxx(desc)), m_decoder(device, &Funcs::destroyDecoder) {
  // The configuration must be filled in by now, since value() throws on an empty one; ApiHost
  // passes the description through WithConfig first.
  const dxx::CreateDecoderArgs args{m_description, {.config = desc.config.value()}};
  ThrowIfFailed(device.Call(&Funcs::createDecoder, &args, Handle()), "create a decoder");

  // The driver names a size for each kind of buffer, which Stage later uses as a minimum. If it
  // leaves the count untouched, no sizes are recorded.
  uint32_t typeCount = 0;
  device.Call(&Funcs::getDecoderBufferTypeCount, &m_description, &typeCount);
  for (uint32_t index = 0; index < typeCount; ++index) {
    dxx::DecoderBufferInfo info{};
    device.Call(&Funcs::getDecoderBufferInfo, &m_description, index, &info);
    m_bufferSizes[info.type] = info.size;
  }
}

void D3d11Decoder::BeginFrame(HostSurface& target) {
  const D3d11Surface& surface = D3d11Surface::Of(target);
  const dxx::DecoderViewDescription view{
      .pResource = surface.Resource(), .profile = m_description.profile, .firstSlice = surface.SliceIndex()};
  // Any view left from an earlier frame is destroyed before the new one is made.
  m_view.emplace(m_device, &Funcs::destroyDecoderView);
  ThrowIfFailed(m_device.Call(&Funcs::createDecoderView, &view, m_view->Get(), this), "create a decoder's view");

  const dxx::BeginFrameArgs args{m_view->Get()};
  ThrowIfFailed(m_device.Call(&Funcs::decoderBeginFrame, Handle(), &args), "begin a frame");
}

dxx::BufferDescription D3d11Decoder::Stage(const DecodeBuffer& buffer, uint32_t ordinal) {
  // The largest of the driver's size, the data and one element wins, so even empty data gets a
  // buffer. The division rounds up: 10 bytes need (10 + 3) / 4 = 3 elements.
  const uint32_t bytes = std::max({m_bufferSizes[buffer.type], SizeOf(buffer.data), kElementBytes});
  const uint32_t elements = (bytes + kElementBytes - 1) / kElementBytes;
  // Type and ordinal together form the key, so two buffers of one type in the same picture do not
  // overwrite each other. Later pictures reuse the resource unless it is too narrow.
  auto& pResource = m_buffers[{buffer.type, ordinal}];
  if (!pResource || pResource->Width() < elements) {
    pResource = std::make_unique<D3d11Resource>(
        m_device, dxx::CreateResourceInput{.width = elements, .height = 1, .bufferType = buffer.type});
  }
  std::copy_n(buffer.data.data(), buffer.data.size(), (*pResource)[0].pPicture->Map().planes.front().pData);
  // The driver is told the claimed size if there is one, which lets a test announce a size that
  // differs from the data. The allocation and the copy above do not depend on it.
  return {.pResource = pResource->Surface(),
          .type = buffer.type,
          .dataSize = buffer.claimedSize.value_or(SizeOf(buffer.data)),
          .firstMacroblock = buffer.firstMacroblock,
          .macroblockCount = buffer.macroblockCount};
}

void D3d11Decoder::Write(std::span<const DecodeBuffer> buffers) {
  // The list keeps only the latest Write, so a second Write before submission replaces the first.
  m_descriptions.clear();
  for (size_t index = 0; index < buffers.size(); ++index)
    m_descriptions.push_back(Stage(buffers[index], OrdinalOf(buffers, index)));
}

void D3d11Decoder::SubmitWritten() {
  ThrowIfFailed(m_device.Call(&Funcs::decoderSubmitBuffers, Handle(), SizeOf(m_descriptions), m_descriptions.data()),
                "take a picture's buffers");
}

void D3d11Decoder::EndFrame() {
  const HResult result = m_device.Call(&Funcs::decoderEndFrame, Handle());
  // The view goes before the result is checked, so a failed end does not leave it behind for the
  // next frame.
  m_view.reset();
  ThrowIfFailed(result, "end a frame");
}

void D3d11Decoder::ReadStatus(std::span<uint8_t> reports) {
  const dxx::DecoderExtension call{
      .function = kStatusReportFunction, .pOutput = reports.data(), .outputSize = SizeOf(reports)};
  ThrowIfFailed(m_device.Call(&Funcs::decoderExtension, Handle(), &call), "report the decode status");
}

void D3d11Decoder::SetDownsampling(Format format, uint32_t width, uint32_t height) {
  const dxx::DecoderDescription output{m_description.profile, width, height, ToDxgi(format)};
  ThrowIfFailed(m_device.Call(&Funcs::decoderEnableDownsampling, Handle(), &output, ColorSpace::YcbcrStudioG22LeftP709),
                "downsample");
}

D3d11Channel::D3d11Channel(D3d11Device& device, const Guid& channel, uint32_t code)
    : m_device(device), m_channel(channel), m_decoder(device, &Funcs::destroyDecoder) {
  // A channel is asked for as a decoder whose profile is the channel's identifier and whose width
  // carries the code.
  const dxx::CreateDecoderArgs args{{.profile = channel, .width = code}};
  ThrowIfFailed(device.Call(&Funcs::createDecoder, &args, Handle()), "open a channel");
}

HResult D3d11Channel::Call(const ChannelCall& call) {
  // The two lists run in parallel: entry n of one names the resource and entry n of the other its
  // slice. They are locals, so the pointers to them hold only during this call.
  std::vector<SurfaceDxx*> resources;
  std::vector<uint32_t> subresources;
  for (HostSurface* pSurface : call.surfaces) {
    resources.push_back(D3d11Surface::Of(*pSurface).Resource());
    subresources.push_back(D3d11Surface::Of(*pSurface).SliceIndex());
  }
  const dxx::ExtensionCallInput job{call.pJob, subresources.data()};
  dxx::DecoderExtension extension{.function = call.function,
                                  .pInput = &job,
                                  .inputSize = sizeof job,
                                  .pOutput = call.arguments.data(),
                                  .outputSize = SizeOf(call.arguments),
                                  .resourceCount = static_cast<uint32_t>(resources.size()),
                                  .pResources = resources.data()};
  // The compute channel takes its arguments as input and output at once, so both pointers name the
  // same record and the job wrapper is not sent.
  if (m_channel == profile::kComputeChannel) {
    extension.pInput = extension.pOutput;
    extension.inputSize = extension.outputSize;
  } else if (m_channel == profile::kShaderTestChannel) {
    // Here the job pointer goes to the driver bare, without the wrapper and with a size of 0.
    extension.pInput = call.pJob;
    extension.inputSize = 0;
  }
  // The result is handed back rather than thrown, so the caller can examine a refusal.
  return m_device.Call(&Funcs::decoderExtension, Handle(), &extension);
}

}  // namespace zyl::sim
