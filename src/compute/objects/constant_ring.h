// The ring of GPU memory through which launches hand over their constants. It stays locked, and is written in place.
#pragma once

#include <array>
#include <span>

#include "compute/queues/marker.h"
#include "core/surface/surface.h"

namespace zyl {

class ConstantRing {
 public:
  enum class Binding { ConstBuffer, RawBuffer };

  explicit ConstantRing(Device& device) : m_device(device) {}
  Status Create();

  // One section for each launch. Its chunks are not handed out again before the marker is reached.
  void BeginConstBuffers();
  void SetupConstBuffer(uint32_t slot, Binding binding, std::span<const std::byte> data, uint32_t elementSize = 1);
  void EndConstBuffers(const CompletionMarker& marker);

 private:
  static constexpr uint32_t kChunkBytes = 256;
  static constexpr uint32_t kChunks = 2048;
  static constexpr uint32_t kNoSection = kChunks;

  struct Range {
    uint32_t offset = 0;  // bytes
    uint32_t size = 0;
  };

  Range TakeChunks(size_t bytes);

  Device& m_device;
  SurfacePtr m_pSurface;
  // Only the first chunk of a section is marked: the next round meets it before the others.
  std::array<CompletionMarker, kChunks> m_markers;
  uint32_t m_next = 0;
  uint32_t m_sectionStart = kNoSection;
};

}  // namespace zyl
