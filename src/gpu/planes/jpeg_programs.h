// The register programs that hand a buffer to the JPEG decode engine and run it.
#pragma once

#include "core/cmd/relocation.h"
#include "core/surface/plane_views.h"
#include "zyl/bits.h"

namespace zyl {

class Device;

enum class JpegDialect { None, Ruskel, RuskelLate, Ostvald, DualKesto, Corvash, Lussen10, Lussen21 };

// The bitstream comes first and resets the engine; the output starts the decoding and waits for its end.
void WriteJpegProgram(Device& device, JpegDialect dialect, JpegBufferRole role, GpuLocation buffer, const JpegJob& job);

// For the address of a buffer of either video engine.
constexpr WideRelocation RelocateVideoBuffer(GpuLocation buffer, uint32_t lowIndex, uint32_t highIndex) {
  return {buffer.allocation,
          {Low32(buffer.address), RelocationKind::VideoBufferLow, lowIndex},
          {High32(buffer.address), RelocationKind::VideoBufferHigh, highIndex}};
}

}  // namespace zyl
