#include "decode/session/compressed_buffer.h"

#include "decode/engine/buffer_pool.h"

namespace zyl {

void CompressedBuffer::Release() {
  if (m_pSurface) static_cast<void>(m_pSurface->Unlock(m_device));
  m_pSurface = nullptr;
  m_placement = {};
}

SurfaceFormatId CompressedBuffer::GetFormat() const {
  return m_pSurface ? m_pSurface->GetFormat() : SurfaceFormatId::Invalid;
}

std::byte* CompressedBuffer::GetDataAddress() const { return m_pSurface ? MappedBytes(*m_pSurface).data() : nullptr; }

std::span<const std::byte> CompressedBuffer::GetStorage() const {
  return m_pSurface ? MappedBytes(*m_pSurface) : std::span<const std::byte>();
}

std::optional<std::span<const std::byte>> CompressedBuffer::GetData() const {
  const std::span<const std::byte> storage = GetStorage();
  if (m_placement.dataSize > storage.size()) return std::nullopt;
  return storage.first(m_placement.dataSize);
}

}  // namespace zyl
