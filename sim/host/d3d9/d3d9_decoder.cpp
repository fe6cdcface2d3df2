/*
 * Runs a decoder through the driver's device functions and turns a refusal into an exception,
 * except in the destructor. A picture goes through BeginFrame, Write, SubmitWritten and EndFrame
 * in that order. Write copies the data into resources and gathers their descriptions, and
 * SubmitWritten hands the driver those gathered last. The resources stay in a map by type and
 * ordinal, so later pictures reuse them.
 */
#include "sim/host/d3d9/d3d9_decoder.h"

#include <algorithm>

#include "sim/host/d3d9/d3d9_surface.h"
#include "sim/host/d3d9/formats.h"

namespace zyl::sim {
namespace {

using Funcs = VistaDeviceFuncs;

constexpr uint32_t kStatusReportFunction = 7;
// A decoder's buffer is one row of four-byte elements, and grows in steps.
constexpr uint32_t kElementBytes = 4;
constexpr uint32_t kElementsPerStep = 4096;

// The two lists have one order.
d3d9::Format FormatOf(BufferType type) {
  // A type two places after PictureParameters gives the format two places after PictureParams, so
  // a change to the order of either enum must be made in both.
  return d3d9::Format{static_cast<uint32_t>(d3d9::Format::PictureParams) + static_cast<uint32_t>(type) -
                      static_cast<uint32_t>(BufferType::PictureParameters)};
}

}  // namespace

d3d9::DecodeInput ToD3d9(const DecoderDesc& desc) {
  return {&desc.profile, {.width = desc.width, .height = desc.height, .format = ToD3d9(desc.format)}};
}

D3d9Decoder::D3d9Decoder(D3d9Device& device, const DecoderDesc& desc) : m_device(device) {
  // value() throws std::bad_optional_access when the description names no configuration, before
  // the driver is called.
  const PictureDecodeConfig config{.config = desc.config.value()};
  d3d9::CreateDecodeArgs args{&desc.profile, ToD3d9(desc).video, &config};
  ThrowIfFailed(device.Call(&Funcs::createDecode, &args), "create a decoder");
  m_pDecode = args.pDecode;
}

D3d9Decoder::~D3d9Decoder() {
  // An exception must not leave a destructor, so a refusal becomes a fault.
  if (Failed(m_device.Call(&Funcs::destroyDecode, m_pDecode))) m_device.Fault("the driver kept a decoder");
}

void D3d9Decoder::BeginFrame(HostSurface& target) {
  const D3d9Surface& surface = D3d9Surface::Of(target);
  const d3d9::DecodeTargetArgs targetArgs{m_pDecode, surface.Resource(), surface.SliceIndex()};
  ThrowIfFailed(m_device.Call(&Funcs::setDecodeRenderTarget, &targetArgs), "take a decode target");
  const d3d9::DecodeFrameArgs args{m_pDecode};
  ThrowIfFailed(m_device.Call(&Funcs::decodeBeginFrame, &args), "begin a frame");
}

d3d9::DecodeBufferDesc D3d9Decoder::Stage(const DecodeBuffer& buffer, uint32_t ordinal) {
  const auto bytes = static_cast<uint32_t>(buffer.data.size());
  // Rounds down to whole steps and adds one, which leaves room for the remainder: 100 bytes give
  // 4096 elements, and 16384 bytes, already 4096 elements, give 8192.
  const uint32_t elements = (bytes / kElementBytes / kElementsPerStep + 1) * kElementsPerStep;
  // A new key gets a null entry, which the test below replaces just as it does a resource that is
  // too small.
  auto& pResource = m_buffers[{buffer.type, ordinal}];
  if (!pResource || (*pResource)[0].info.width < elements) {
    const d3d9::ResourceDescription description{.format = FormatOf(buffer.type),
                                                .memory = d3d9::MemoryKind::NonLocalVideo,
                                                .flags = d3d9::ResourceDescription::kCompressedBuffer};
    pResource = std::make_unique<D3d9Resource>(m_device, description, elements, 1);
  }
  // The copy goes by the real size; a claimed size changes just what the driver is told.
  std::copy_n(buffer.data.data(), buffer.data.size(), (*pResource)[0].pPicture->Map().planes.front().pData);
  return {.resource = pResource->Handle(),
          .type = FormatOf(buffer.type),
          .dataSize = buffer.claimedSize.value_or(bytes),
          .firstMacroblock = buffer.firstMacroblock,
          .macroblockCount = buffer.macroblockCount};
}

void D3d9Decoder::Write(std::span<const DecodeBuffer> buffers) {
  // The ordinal gives each buffer of one type its own resource. With a shared one, the later data
  // would overwrite the earlier before SubmitWritten.
  m_descriptions.clear();
  for (size_t index = 0; index < buffers.size(); ++index)
    m_descriptions.push_back(Stage(buffers[index], OrdinalOf(buffers, index)));
}

void D3d9Decoder::SubmitWritten() {
  const d3d9::DecodeExecuteArgs args{m_pDecode, static_cast<uint32_t>(m_descriptions.size()), m_descriptions.data()};
  ThrowIfFailed(m_device.Call(&Funcs::decodeExecute, &args), "take a picture's buffers");
}

void D3d9Decoder::EndFrame() {
  const d3d9::DecodeFrameArgs args{m_pDecode};
  ThrowIfFailed(m_device.Call(&Funcs::decodeEndFrame, &args), "end a frame");
}

void D3d9Decoder::ReadStatus(std::span<uint8_t> reports) {
  const d3d9::PrivateData output{reports.data(), static_cast<uint32_t>(reports.size())};
  const d3d9::DecodeExtensionArgs args{.pDecode = m_pDecode, .function = kStatusReportFunction, .pOutput = &output};
  ThrowIfFailed(m_device.Call(&Funcs::decodeExtensionExecute, &args), "report the decode status");
}

void D3d9Decoder::SetDownsampling(Format, uint32_t, uint32_t) {
  throw std::invalid_argument("a Direct3D 9 decoder cannot downsample");
}

}  // namespace zyl::sim
