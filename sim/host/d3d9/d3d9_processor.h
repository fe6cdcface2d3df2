// Video processors and private channels on the simulated Direct3D 9 host.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sim/host/d3d9/d3d9_device.h"
#include "sim/host/host.h"

namespace zyl::sim {

// One of the driver's video-process devices, from the create entry to the destroy entry.
class D3d9VideoProcess {
 public:
  D3d9VideoProcess(D3d9Device& device, const d3d9::ProcessorInput& input);
  D3d9VideoProcess(const D3d9VideoProcess&) = delete;
  D3d9VideoProcess& operator=(const D3d9VideoProcess&) = delete;
  ~D3d9VideoProcess();

  HResult SetTarget(HostSurface& target) const;
  // A frame of this one blit, which gets the handle and the samples from here.
  HResult Blt(d3d9::VideoProcessBltArgs args, std::span<const d3d9::VideoSample> samples) const;

  // The whole surface, shown where it lies. Null gives a sample without a resource.
  static d3d9::VideoSample SampleOf(HostSurface* pSurface);

 private:
  D3d9Device& m_device;
  VideoProcessDdiVista* m_pProcess = nullptr;
};

// The first stream is the video, and the others are its sub-streams. What this host cannot express throws.
class D3d9Processor final : public HostProcessor {
 public:
  D3d9Processor(D3d9Device& device, const ProcessorDesc& desc) : m_device(device), m_desc(desc) {}

  ReferenceCounts References() override;
  using HostProcessor::Blit;
  void Blit(HostSurface& target, std::span<const BlitStream> streams, const BlitOutput& output) override;

 private:
  // With the best processor that the driver offers for the format.
  d3d9::ProcessorInput Describe(Format videoFormat, Format targetFormat);
  d3d9::ProcessorCaps CapsOf(const d3d9::ProcessorInput& input) const;
  static ReferenceCounts ReferencesOf(const d3d9::ProcessorCaps& caps);
  std::vector<d3d9::VideoSample> ListVideo(const BlitStream& stream, const Rect& target) const;
  // An application asks which formats the processor blends only once it has a sub-stream to blend.
  const std::vector<d3d9::Format>& SubStreamFormats();
  // For a sub-stream in a format that the driver does not blend, or with an opacity that it does not take.
  std::unique_ptr<HostSurface> BlendableCopy(HostSurface& subStream, bool blendable, d3d9::ExtendedFormat yuvSpace,
                                             float opacity);
  int64_t FrameTime() const;

  D3d9Device& m_device;
  const ProcessorDesc m_desc;
  Guid m_guid;

  // This host names the formats at creation, so the driver's processor is made by the first blit that has them.
  std::optional<std::pair<Format, Format>> m_formats;
  std::optional<D3d9VideoProcess> m_process;
  d3d9::ProcessorInput m_input;
  ReferenceCounts m_references;
  bool m_takesPlanarAlpha = false;
  std::optional<std::vector<d3d9::Format>> m_subStreamFormats;
};

class D3d9Channel final : public HostChannel {
 public:
  D3d9Channel(D3d9Device& device, const Guid& channel, uint32_t code)
      : m_channel(channel), m_process(device, {&channel, {.width = code}}) {}

  HResult Call(const ChannelCall& call) override;

 private:
  const Guid m_channel;
  const D3d9VideoProcess m_process;
};

}  // namespace zyl::sim
