// The factory's objects that talk to the GPU.

#include "chips/chip_factory.h"
#include "compute/object_manager.h"
#include "core/adapter/chip_family.h"
#include "core/cmd/cmd_buf.h"
#include "core/surface/plane.h"
#include "gpu/packets/border_colors.h"
#include "gpu/shading/shader_manager.h"
#include "gpu/tiling/tiling_managers.h"
#include "runtime/memory.h"

namespace zyl {

// Builds the planes, command buffers and managers through which the GPU is driven, each set up
// from the chip description in m_chip. Some choices are passed on as a field of that description,
// others are made here by comparing the chip's family.
Owned<Plane> ChipFactory::CreatePlane() const { return MakePlane(m_chip.plane); }

Owned<CmdBuf> ChipFactory::CreateCmdBuf(CmdBufSrv& service) const { return MakeCmdBuf(m_chip.cmdBuf, service); }

// The family is compared as an ordered number: below kOstvald gets the first manager, kOstvald
// itself and anything above it the second.
Owned<TilingManager> ChipFactory::CreateTilingManager() const {
  if (m_chip.family < family::kOstvald) return Make<TilingManagerFamily110>();
  return Make<TilingManagerFamily141>();
}

Owned<ShaderManagerBase> ChipFactory::CreateShaderManager() const { return Make<ShaderManager>(m_chip.shaders); }

// The flag is false for kNw alone.
Owned<BorderColorTable> ChipFactory::CreateBorderColor() const {
  return Make<MoravelBorderColor>(m_chip.family != family::kNw);
}

Owned<KolmObjectManager> ChipFactory::CreateKolmObjectManager() const {
  return Make<MoravelKolmObjectManager>(m_chip.shaders.table);
}

}  // namespace zyl
