// The table of chips: for each variant, the classes that serve it and the values that they start with.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/caps/cm_core_interface.h"
#include "core/config/asic_caps.h"
#include "core/config/lanth_hardware_config.h"
#include "gpu/packets/cmd_buf_kinds.h"
#include "gpu/planes/plane_kinds.h"
#include "gpu/shading/shader_variant.h"

namespace zyl {

// Inclusive. The default holds nothing.
struct RevisionRange {
  uint32_t first = 1;
  uint32_t last = 0;

  constexpr bool Contains(uint32_t revision) const { return first <= revision && revision <= last; }
};

struct EncoderVariant {
  EncodeCapabilities capabilities{};
  AsicWorkarounds workarounds = AsicWorkarounds::None;
  bool remapsMemoryKinds = false;
  AsicCaps2 secondHevcEncoder{};
};

struct ChipVariant {
  const char* name;
  uint32_t family;
  std::array<RevisionRange, 2> revisions;
  PlaneKind plane;
  CmdBufKind cmdBuf;
  ShaderManagerVariant shaders;  // its table also tells which compute kernels the chip has
  LanthVariant lanth;
  EncoderVariant encoder{};

  // The tiled decode layout, and with it the sample converter, came with Ruskel.
  constexpr bool IsRuskelOrLater() const { return shaders.table >= ShaderTable::Ruskel; }
};

std::span<const ChipVariant> ChipVariants();

// Null for a chip that the driver does not know.
const ChipVariant* FindChipVariant(uint32_t familyId, uint32_t revision);

}  // namespace zyl
