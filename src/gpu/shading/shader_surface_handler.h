// GPU memory for program code: consecutive pieces of large blocks, freed all at once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/surface/surface.h"

namespace zyl {

class ShaderSurfaceHandler {
 public:
  static constexpr uint32_t kAlignment = 256;
  static constexpr uint32_t kBlockSize = 256 * 1024;

  struct Piece {
    Surface* block;
    uint32_t offset;
  };

  explicit ShaderSurfaceHandler(MemoryPool pool) : m_pool(pool) {}
  ~ShaderSurfaceHandler();

  Status AllocateBlock(Device& device);
  void Release();
  bool IsEmpty() const { return m_blocks.empty(); }

  // Finds room for `size` bytes, which stays free until Commit. If a new block is needed and cannot be had, all
  // blocks are released.
  std::optional<Piece> Allocate(Device& device, uint32_t size);
  void Commit() { m_used = m_end; }

 private:
  MemoryPool m_pool;
  std::vector<SurfacePtr> m_blocks;  // pieces come from the last
  uint32_t m_used = 0;
  uint32_t m_end = 0;
};

}  // namespace zyl
