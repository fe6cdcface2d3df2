/*
 * Hands launches 256-byte chunks of one locked surface, in a circle. A launch calls
 * BeginConstBuffers, then SetupConstBuffer for each buffer, then EndConstBuffers with a marker;
 * TakeChunks waits on that marker when the ring comes round to the section again.
 */
#include "compute/objects/constant_ring.h"

#include <cstring>
#include <utility>

#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

Status ConstantRing::Create() {
  m_pSurface = MakeSurface(m_device, kChunkBytes, kChunks, SurfaceFormatId::X8,
                           {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic});
  if (!m_pSurface) return Status::Fail;
  return m_pSurface->Lock(m_device, lock_flag::kNoFlush);  // until the surface is destroyed
}

void ConstantRing::BeginConstBuffers() {
  ZYL_CHECK(m_sectionStart == kNoSection, "Invalid state to start new section of constant buffer chunks");
  m_sectionStart = m_next;
}

ConstantRing::Range ConstantRing::TakeChunks(size_t bytes) {
  // With 600 bytes wanted at chunk 2047, that chunk is taken, then dropped when m_next becomes 0;
  // chunks 0 to 2 give offset 0 and size 768. A request for 0 bytes takes no chunk.
  Range range{.offset = m_next * kChunkBytes};
  while (range.size < bytes) {
    std::exchange(m_markers[m_next], {}).Wait(m_device, /*pollMilliseconds=*/0);
    if (m_next == 0) range = {};  // a buffer does not wrap
    range.size += kChunkBytes;
    m_next = (m_next + 1) % kChunks;
    // Meeting the section's own start would mean overwriting constants that this launch still
    // needs.
    ZYL_CHECK(m_next != m_sectionStart, "Oversized constant buffer is requested");
  }
  return range;
}

void ConstantRing::SetupConstBuffer(uint32_t slot, Binding binding, std::span<const std::byte> data,
                                    uint32_t elementSize) {
  ZYL_CHECK(m_sectionStart != kNoSection, "Invalid state to setup constant buffer");
  const Range range = TakeChunks(data.size());
  const Plane& plane = *m_pSurface->GetPlane();
  if (!data.empty()) std::memcpy(plane.GetRow<std::byte>(0) + range.offset, data.data(), data.size());

  // The constant buffer is bound with its size rounded up to whole chunks, the raw buffer with the
  // count of its elements: 40 bytes of 4-byte elements make 10.
  if (binding == Binding::ConstBuffer) {
    plane.SetupAsComputeConstBuffer(m_device, range.size, range.offset, slot);
  } else {
    plane.SetupAsRawUav(m_device, slot, {elementSize, Low32(data.size()) / elementSize, range.offset});
  }
}

void ConstantRing::EndConstBuffers(const CompletionMarker& marker) {
  if (ZYL_CHECK(m_sectionStart != kNoSection, "Invalid state to finish section of constant buffer chunks"))
    m_markers[std::exchange(m_sectionStart, kNoSection)] = marker;
}

}  // namespace zyl
