// Gathers one frame's bitstream or residuals, piece by piece, into a buffer that the engine can read.
#pragma once

#include <vector>

#include "decode/engine/buffer_pool.h"

namespace zyl {

// The value of HWKESTO_BitstreamBufferType and HWKESTO_IDCTBufferType that asks for tiers.
inline constexpr uint32_t kTieredBufferType = 2;

// The pieces go straight into a ring's buffer, or wait in CPU memory until the frame's size is known and a tier can
// be chosen.
class FrameDataStore {
 public:
  struct Options {
    bool tiered = false;
    bool staged = false;
    BitstreamSizes sizes;
    KESTOBufferPool::Shape ring;  // its count also holds for the tiers
    MemoryPool pool = MemoryPool::Any;
  };

  explicit FrameDataStore(Device& device) : m_ring(device), m_tiers(device) {}
  Status Create(const Options& options);

  Status BeginFrame();
  // A piece that does not fit fails; the pieces before it stay.
  Status Append(Bytes piece, bool swapWords = false);
  // Pads with zeros to a multiple of `alignment` and hands the buffer to the engine.
  Status Finish(uint32_t alignment = 1);

  uint32_t GetLength() const { return m_length; }
  // The frame's buffer, after Finish.
  Surface& GetBuffer() const { return (m_tiered ? *m_tiers.GetCurrentRing() : m_ring).GetCurrent(); }

 private:
  KESTOBufferPool m_ring;
  KESTOTieredBufferPool m_tiers;
  // It grows with the pictures, since few come near the limit. Without a limit nothing is staged.
  std::vector<std::byte> m_staging;
  uint32_t m_stagingLimit = 0;
  uint32_t m_length = 0;
  bool m_tiered = false;
};

}  // namespace zyl
