// The GPU-visible byte buffers that the decode engine reads and writes: single ones, rings, and rings in tiers.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "decode/config/decode_modes.h"

namespace zyl {

using Bytes = std::span<const std::byte>;

// Creation flags of the decoder's own: a buffer that only an engine reads, and one that holds protected pictures.
inline constexpr uint32_t kEngineBufferFlag = 0x400;
inline constexpr uint32_t kProtectedPicturesFlag = 0x8000;

// In SurfaceControlData::tiling.
inline constexpr uint32_t kLinearTiling = 1;

struct BufferSpec {
  MemoryPool pool = MemoryPool::Any;
  SurfaceUsage usage = SurfaceUsage::Dynamic;
  uint32_t flags = 0;
  SurfaceOptions options{};
};

// A buffer is a surface of bytes, at least as large as asked.
Status AllocateCompressedDataSurface(Device& device, uint64_t size, const BufferSpec& spec, SurfacePtr& pBuffer);
inline uint32_t CapacityOf(const Surface& buffer) {
  const Plane* pPlane = buffer.GetPlane();
  return pPlane ? pPlane->GetSize() : 0;
}

// Empty unless the buffer is locked.
inline std::span<std::byte> MappedBytes(const Surface& buffer) {
  const Plane* pPlane = buffer.GetPlane();
  if (!pPlane || !pPlane->GetCpuAddress()) return {};
  return {pPlane->GetRow<std::byte>(0), pPlane->GetSize()};
}

// A ring of equal buffers. The CPU fills the current one while the engine works on the others. A ring of one buffer
// relies on the host to rename it at each lock.
class KESTOBufferPool {
 public:
  struct Shape {
    uint32_t count = 0;  // 0: one buffer, renamed
    uint32_t size = 0;
    bool growable = false;
  };

  explicit KESTOBufferPool(Device& device) : m_device(device) {}
  Status Create(const Shape& shape, const BufferSpec& spec);
  bool IsCreated() const { return !m_buffers.empty(); }

  // Makes the next buffer current, locked and empty. A buffer that was never handed to the engine stays current.
  Status Advance();
  Status Write(Bytes data);
  Status Append(Bytes data);
  Status PadTo(uint32_t size);
  Status Unlock();

  // Advance, Write and Unlock, for what is written in one piece.
  Status Upload(Bytes data);

  // Busy while the engine still uses the buffer that Advance would take. Does not wait.
  Status ProbeNext();

  Surface& GetCurrent() const { return *m_buffers[m_current]; }
  uint32_t GetCapacity() const { return CapacityOf(GetCurrent()); }
  uint32_t GetFillLevel() const { return m_fillLevel; }

 private:
  uint32_t GetLockFlags() const { return m_renamed ? lock_flag::kDiscard : 0; }
  Status MakeRoom(uint64_t size);
  Status Grow(uint64_t size);

  Device& m_device;
  std::vector<SurfacePtr> m_buffers;
  MemoryPool m_pool = MemoryPool::Any;
  size_t m_current = 0;
  uint32_t m_fillLevel = 0;
  bool m_growable = false;
  bool m_renamed = false;
  bool m_wordCopies = false;
};

// Four rings of growing buffer size, so that the many small frames of a stream use small buffers.
class KESTOTieredBufferPool {
 public:
  explicit KESTOTieredBufferPool(Device& device)
      : m_tiers{KESTOBufferPool(device), KESTOBufferPool(device), KESTOBufferPool(device), KESTOBufferPool(device)} {}

  // Spreads `count` buffers over the tiers; 0 gives each tier one renamed buffer.
  Status Create(uint32_t count, const BitstreamSizes& sizes, MemoryPool pool);

  // Advances the smallest tier that has a free buffer of that size, waiting for the engine when none has.
  Status GetBuffer(uint32_t size);
  KESTOBufferPool* GetCurrentRing() const { return m_pCurrent; }

 private:
  std::array<KESTOBufferPool, 4> m_tiers;
  KESTOBufferPool* m_pCurrent = nullptr;
};

}  // namespace zyl
