#include "sim/host/host.h"

#include <algorithm>
#include <cstdio>

namespace zyl::sim {
namespace {

std::string Describe(const std::string& action, HResult result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  return "the driver refused to " + action + " (" + code + ")";
}

}  // namespace

DriverError::DriverError(const std::string& action, HResult result)
    : std::runtime_error(Describe(action, result)), m_result(result) {}

void ThrowIfFailed(HResult result, std::string_view action) {
  if (Failed(result)) throw DriverError(std::string(action), result);
}

void HostSurface::Upload(const Picture& picture) {
  const PictureView memory = Map();
  if (picture.GetFormat() != memory.format || picture.Width() > memory.width || picture.Height() > memory.height)
    throw std::invalid_argument("the picture does not fit the surface");
  StretchPixels(memory, picture.View().Bounds(), picture.View(), picture.View().Bounds());
}

uint32_t OrdinalOf(std::span<const DecodeBuffer> buffers, size_t index) {
  const BufferType type = buffers[index].type;
  return static_cast<uint32_t>(
      std::ranges::count(buffers.first(index), type, [](const DecodeBuffer& buffer) { return buffer.type; }));
}

void HostDecoder::Submit(std::span<const DecodeBuffer> buffers) {
  Write(buffers);
  SubmitWritten();
}

void HostDecoder::Decode(HostSurface& target, std::span<const DecodeBuffer> buffers) {
  BeginFrame(target);
  Submit(buffers);
  EndFrame();
}

DecoderDesc Host::WithConfig(DecoderDesc desc) {
  if (desc.config) return desc;
  const std::vector<DecoderConfig> offered = DecoderConfigs(desc);
  desc.config = offered.empty() ? DecoderConfig{} : offered.front();
  return desc;
}

std::unique_ptr<HostSurface> Host::Upload(const Picture& picture) {
  auto pSurface = CreateSurface({picture.GetFormat(), picture.Width(), picture.Height()});
  pSurface->Upload(picture);
  return pSurface;
}

Picture Host::Blit(const Picture& picture, Format format, std::optional<dxx::Size> size, BlitStream stream,
                   const BlitOutput& output) {
  const auto [width, height] = size.value_or(dxx::Size{picture.Width(), picture.Height()});
  const auto pSource = Upload(picture);
  const auto pTarget = CreateSurface({format, width, height});
  stream.pSurface = pSource.get();
  CreateProcessor({picture.Width(), picture.Height(), width, height, stream.frameFormat})
      ->Blit(*pTarget, stream, output);
  return pTarget->ReadBack();
}

}  // namespace zyl::sim
