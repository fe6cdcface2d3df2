// GPU memory for program code: consecutive pieces of large blocks, freed all at once.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;

// Where a stage's code lies.
struct CodePlace {
  Surface* surface = nullptr;
  uint32_t offset = 0;

  explicit operator bool() const { return surface != nullptr; }
  uint64_t GpuAddress() const;
};

class ShaderSurfaceHandler {
 public:
  static constexpr uint32_t kAlignment = 256;
  static constexpr uint32_t kBlockSize = 256 * 1024;

  explicit ShaderSurfaceHandler(uint32_t pool) : m_pool(pool) {}
  ~ShaderSurfaceHandler();

  Status AllocateBlock(Device& device);
  void Release(Device& device);
  bool IsEmpty() const { return m_blocks.empty(); }

  // Finds room for `size` bytes, which stays free until Commit. If a new block is needed and cannot be had, all
  // blocks are released.
  CodePlace Allocate(Device& device, uint32_t size);
  void Commit() { m_used = m_end; }

 private:
  uint32_t m_pool;
  std::vector<Surface*> m_blocks;  // pieces come from the last
  uint32_t m_used = 0;
  uint32_t m_end = 0;
};

}  // namespace zyl
