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
  void ReleaseResources(Device& device);

  // Staged code reaches its place with the next CopyPending, so that a program's stages travel in one copy.
  Status UploadCode(Device& device, std::span<const uint32_t> code, CodePlace& place);
  void CopyPending(Device& device);

  // True after a failed upload took the blocks with it, and with them all code uploaded before.
  bool LostCode() const { return m_blocks.IsEmpty(); }

 private:
  Status Stage(Device& device, std::span<const uint32_t> code, CodePlace destination);
  Status GrowStaging(Device& device, uint32_t needed);

  CodeUpload m_mode;
  ShaderSurfaceHandler m_blocks;
  Surface* m_pStaging = nullptr;
  uint32_t m_stagingCapacity = 256 * 1024;
  uint32_t m_stagingUsed = 0;
  CodePlace m_stagingDestination;
};

}  // namespace zyl
