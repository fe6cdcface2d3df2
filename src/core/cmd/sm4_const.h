// The ring of small surfaces through which shaders get their constants. The graphics command buffer owns it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/cmd/packets.h"
#include "core/surface/surface.h"

namespace zyl {

// The current surface stays locked, and fills up, until the command buffer is flushed. Then the one that has rested
// longest takes over, or a new one when the GPU still reads that.
class SM4Const {
 public:
  ~SM4Const();

  // `sessionSize` is that of the open session, or 0.
  Status BeginConstants(Device& device, uint32_t sessionSize);
  Status WriteConstants(Device& device, std::span<const ShaderConstant> constants,
                        std::span<const ShaderConstant> vsConstants);
  // A flush in the middle of a session leaves that session its surface, unless it is full.
  void NotifyFlush(Device& device, bool inSession);
  void ReleaseList();

 private:
  bool MustRetireCurrent(Device& device, uint32_t sessionSize) const;
  Status TakeNextSurface(Device& device);
  // Answers the offset of the block, which holds `size` bytes.
  uint32_t ScatterConstants(std::span<const ShaderConstant> constants, uint32_t size);

  std::vector<SurfacePtr> m_ring;
  Surface* m_pCurrent = nullptr;
  uint32_t m_offset = 0;
  bool m_needsNewBuffer = false;
};

}  // namespace zyl
