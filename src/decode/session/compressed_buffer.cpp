#include "decode/session/compressed_buffer.h"

#include "decode/engine/buffer_pool.h"

namespace zyl {

CompressedBuffer::CompressedBuffer(Device& device, Surface& lockedSurface, const Placement& placement)
    : m_device(device), m_pSurface(&lockedSurface), m_storage(MappedBytes(lockedSurface)), m_placement(placement) {}

void CompressedBuffer::Release() {
  if (m_pSurface) static_cast<void>(m_pSurface->Unlock(m_device));
  m_pSurface = nullptr;
  m_storage = {};
  m_placement = {};
}

SurfaceFormatId CompressedBuffer::GetFormat() const {
  return m_pSurface ? m_pSurface->GetFormat() : SurfaceFormatId::Invalid;
}

}  // namespace zyl
