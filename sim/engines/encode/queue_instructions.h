// The video-core encode engine's queue of client instructions. A client of the driver's encode queue writes the
// engine's instructions itself; the driver copies them and sends an indirect buffer that points at the copy and at
// every surface. The stand-in checks that buffer, the copy and each surface's place, and hands the job to a listener:
// what the instructions mean is the client's and the engine's, and none of them is simulated.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/kernel/engine.h"

namespace zyl::sim {

struct QueuedSurface {
  enum class Kind { OnePlane, TwoPlanes, BufferRange };
  Kind kind = Kind::OnePlane;
  uint32_t slot = 0;
  std::vector<GpuAddress> planes;
  std::vector<uint32_t> pitches;
  uint32_t tiling = 0;
  uint32_t attribute = 0;
};

struct QueuedInstructions {
  EngineType engineType = EngineType::None;
  std::vector<std::byte> instructions;  // as the engine read them from the driver's copy
  std::vector<QueuedSurface> surfaces;
};

using QueueListener = std::function<void(const QueuedInstructions&)>;

// Whether the submission opens as such an indirect buffer.
bool IsQueuedInstructions(std::span<const uint32_t> words);
// Each indirect buffer of the submission in turn; a breach is a fault.
void RunQueuedInstructions(const Submission& submission, const QueueListener& listener);

}  // namespace zyl::sim
