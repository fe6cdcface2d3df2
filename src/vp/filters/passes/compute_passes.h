// The single compute passes of the Oldivar filters. One table knows how each program wants its planes bound, so a
// filter gives only the planes and the size of the grid.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/launch.h"

namespace zyl {

struct ComputePass {
  PlaneRef gridConstants{};
  PlaneRef constants{};
  FixedList<PlaneRef, 5> textures{};
  // In the program's order, each plane once: see the table.
  FixedList<PlaneRef, 7> buffers{};
  // Not read where the program fixes it: one group, one row of groups, or a grid that follows from the source.
  DispatchCall::Groups groups{};
  std::optional<DispatchCall::Threads> threads{};  // only the luma histogram leaves this to its caller
  PlaneRef recordConstants{};                      // a third constant buffer, for the programs that take one
};

// Fails, with a report, for a program that is not in the table or planes that do not match its row.
Status RunComputePass(Device& device, ShaderId id, const ComputePass& pass);

// The auxiliary motion-estimation pass: the next coarser level of the search's image pyramid from `input`, into the
// rows of `output` packed one after another (see PyramidReduceConstants). One group of one thread makes each sixteen
// bytes of them.
namespace OldivarMotionEstimationAuxShader {
Status Run(Device& device, const Plane& output, const Plane& input, const Plane& constants0, const Plane& constants1);
}  // namespace OldivarMotionEstimationAuxShader

// Two constant rows from `row` on: the size, and its reciprocals. The surface must be locked.
void WriteImageSizeConstants(Surface& constants, uint32_t row, uint32_t width, uint32_t height);

}  // namespace zyl
