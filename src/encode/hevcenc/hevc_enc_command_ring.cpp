/*
 * Opens the command ring on the encode engine that the latency mode selects, and turns the surface
 * addresses of a package buffer into patch entries for that ring. Initialize must succeed before
 * Submit, because it sets the address kinds and opens the queue that Submit uses.
 */
#include "encode/hevcenc/hevc_enc_command_ring.h"

#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface.h"
#include "runtime/check.h"

namespace zyl {

Status HevcEncCommandRing::Initialize(Device& device) {
  const Engine engine = m_lowLatency ? Engine::KestoEncodeAlternate : Engine::KestoEncode;
  // Every adapter has the slot, but only a chip with the encoder has a queue behind it.
  if (!device.GetResourceCollector().IsEngineAvailable(engine)) return Status::Fail;
  m_ring.SetAddressKinds(RelocationKind::VideoBufferLow, RelocationKind::VideoBufferHigh);
  return m_ring.InitializeOn(device, engine);
}

Status HevcEncCommandRing::Submit(Device& device, std::span<const uint32_t> words,
                                  std::span<const HevcEncAddressPatch> patches, Surface* pSynchronised) {
  // The patch limit guards the fixed entries array below, which holds exactly kMaxAddressPatches;
  // both limits are inclusive, so 4,096 words still pass.
  if (words.size() > kMaxDwords || patches.size() > kMaxAddressPatches) return Status::Fail;
  std::array<PatchListEntry, kMaxAddressPatches> entries{};
  for (size_t i = 0; i < patches.size(); ++i) {
    const HevcEncAddressPatch& patch = patches[i];
    // Selectors 0 and 1 name the luma plane, 2 the chroma plane.
    Plane* pPlane = patch.pSurface ? patch.pSurface->GetPlane(patch.planeSelector == 2 ? 1 : 0) : nullptr;
    entries[i] = {.pResource = patch.pSurface,
                  .pPlane = pPlane,
                  .size = patch.size,
                  .highOffset = patch.highPosition,
                  .lowOffset = patch.lowPosition};
  }
  ZYL_CHECK(!words.empty(), "IB size is not DWORD aligned.");
  // Only the filled front of the array is handed on, and the length goes in bytes: 13 words are
  // sent as 52.
  return m_ring.Submit(device, words.data(), static_cast<uint32_t>(words.size_bytes()),
                       std::span(entries).first(patches.size()), pSynchronised);
}

}  // namespace zyl
