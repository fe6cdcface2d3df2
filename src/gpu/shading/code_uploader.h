// Brings program code into the blocks of the surface handler, by the CPU or through a staging buffer.
#pragma once

#include <cstdint>
#include <span>

#include "gpu/shading/shader_surface_handler.h"
#include "gpu/shading/shader_variant.h"

namespace zyl {

class CodeUploader {
 public:
  explicit CodeUploader(const ShaderManagerVariant& variant) : m_mode(variant.upload), m_blocks(variant.codePool) {}

  Status AllocateResources(Device& device);
  void ReleaseResources();

  // Staged code reaches its place with the next CopyPending, so that a program's stages travel in one copy.
  Status UploadCode(Device& device, std::span<const uint32_t> code, GpuLocation& place);
  Status CopyPending(Device& device);

  // True after a failed upload took the blocks with it, and with them all code uploaded before.
  bool LostCode() const { return m_blocks.IsEmpty(); }

 private:
  // Staged bytes that are bound for consecutive addresses.
  struct Run {
    GpuLocation destination;
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  Status Stage(Device& device, std::span<const uint32_t> code, GpuLocation destination);
  Status MakeStaging(Device& device, uint32_t capacity);
  uint32_t StagingUsed() const { return m_pending.empty() ? 0 : m_pending.back().offset + m_pending.back().size; }

  CodeUpload m_mode;
  ShaderSurfaceHandler m_blocks;
  SurfacePtr m_pStaging;
  uint32_t m_stagingCapacity = 256 * 1024;
  FixedList<Run, 3> m_pending;  // a program has three stages at most
};

// Copies `code` into the surface from byte `offset` on.
Status WriteToSurface(Device& device, Surface& surface, uint32_t offset, std::span<const std::byte> code);

}  // namespace zyl
