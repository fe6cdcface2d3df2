// One buffer of an execute call (picture parameters, slices, bitstream...), as both hosts hand it to the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/decode_types.h"

namespace zyl {

class Device;
class Surface;

class CompressedBuffer {
 public:
  // As the application described it. The data always starts at the surface's first byte.
  struct Placement {
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
    uint32_t firstMacroblock = 0;
    uint32_t macroblockCount = 0;
  };

  // Takes over a surface that the host has locked, and unlocks it when released or destroyed. The mapping holds for
  // as long as the lock does, so it is looked up once.
  CompressedBuffer(Device& device, Surface& lockedSurface, const Placement& placement);
  CompressedBuffer(const CompressedBuffer&) = delete;
  CompressedBuffer& operator=(const CompressedBuffer&) = delete;
  ~CompressedBuffer() { Release(); }

  void Release();

  // The buffer's kind is its surface's format.
  SurfaceFormatId GetFormat() const;
  std::byte* GetDataAddress() const { return m_storage.data(); }
  uint32_t GetMacroblockCount() const { return m_placement.macroblockCount; }

  // The whole surface, and the part that the application declared valid (nothing when that passes the surface's end).
  std::span<const std::byte> GetStorage() const { return m_storage; }
  std::optional<std::span<const std::byte>> GetData() const {
    if (m_placement.dataSize > m_storage.size()) return std::nullopt;
    return GetStorage().first(m_placement.dataSize);
  }

 private:
  Device& m_device;
  Surface* m_pSurface;
  std::span<std::byte> m_storage;
  Placement m_placement;
};

// An entry is null where the host could not lock a buffer.
using DecodeBufferList = std::span<CompressedBuffer* const>;

}  // namespace zyl
