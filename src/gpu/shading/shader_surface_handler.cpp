/*
 * Hands out code memory by moving an offset through the newest block: Allocate proposes an end,
 * and Commit makes it the next start.
 */
#include "gpu/shading/shader_surface_handler.h"

#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

ShaderSurfaceHandler::~ShaderSurfaceHandler() { ZYL_CHECK(m_blocks.empty()); }

Status ShaderSurfaceHandler::AllocateBlock(Device& device) {
  SurfacePtr block = MakeSurface(device, kAlignment, kBlockSize / kAlignment, SurfaceFormatId::X8, {.pool = m_pool});
  if (!block) return Status::Fail;
  m_blocks.push_back(std::move(block));
  m_used = m_end = 0;
  return Status::Ok;
}

void ShaderSurfaceHandler::Release() {
  while (!m_blocks.empty()) m_blocks.pop_back();
  m_used = m_end = 0;
}

std::optional<ShaderSurfaceHandler::Piece> ShaderSurfaceHandler::Allocate(Device& device, uint32_t size) {
  if (size > kBlockSize) return std::nullopt;
  // The rest of a block too short for the piece is left unused.
  const bool needsBlock = m_blocks.empty() || m_used + size > kBlockSize;
  if (needsBlock && AllocateBlock(device) != Status::Ok) {
    Release();
    return std::nullopt;
  }
  // For 300 bytes at offset 256 the end is 556, rounded up to 768.
  m_end = AlignUp(m_used + size, kAlignment);
  return Piece{m_blocks.back().get(), m_used};
}

}  // namespace zyl
