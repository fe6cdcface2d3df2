/*
 * Answers the host's capability questions with fixed values that depend on neither adapter nor
 * input, and turns a blit's samples into surfaces for the derived channels.
 */
#include "host/d3d9/channels/video_process_channel_vista.h"

#include "host/d3d9/surfaces/surface_vista.h"
#include "zyl/bits.h"

namespace zyl {

using d3d9::Format;

std::vector<Format> VideoProcessChannelVista::GetRenderTargetFormats(Adapter&, const d3d9::ProcessorInput&) const {
  return {Format::Nv12};
}

std::vector<Format> VideoProcessChannelVista::GetSubStreamFormats(Adapter&, const d3d9::ProcessorInput&) const {
  return {Format::Nv12};
}

// The references make the runtime let a blit's list of surfaces through.
HResult VideoProcessChannelVista::GetProcessorCaps(Adapter&, const d3d9::ProcessorInput&,
                                                   d3d9::ProcessorCaps& caps) const {
  // The whole record is replaced, so nothing the caller left in it survives.
  caps = {
      .inputPool = ToUnderlying(d3d9::MemoryKind::LocalVideo), .backwardReferences = 10, .outputFormat = Format::Nv12};
  return HResult::Ok;
}

HResult VideoProcessChannelVista::GetProcAmpRange(uint32_t, d3d9::ValueRange& range) const {
  range = {};
  return HResult::Ok;
}

std::vector<Surface*> VideoProcessChannelVista::FindSurfaces(Device& device, const d3d9::VideoProcessBltArgs& args) {
  std::vector<Surface*> surfaces;
  // A null pSamples gives an empty span whatever sampleCount says. Otherwise entry i belongs to
  // sample i, as failed lookups keep their place.
  for (const d3d9::VideoSample& sample : std::span(args.pSamples, args.pSamples ? args.sampleCount : 0))
    surfaces.push_back(SurfaceVista::Find(device, sample.resource, sample.subresource));
  return surfaces;
}

Surface* VideoProcessChannelVista::FindFirstSurface(Device& device, const d3d9::VideoProcessBltArgs& args) {
  // Null therefore has two meanings for the caller: no samples at all, or a first sample whose
  // surface was not found.
  if (!args.pSamples || args.sampleCount == 0) return nullptr;
  return SurfaceVista::Find(device, args.pSamples->resource, args.pSamples->subresource);
}

}  // namespace zyl
