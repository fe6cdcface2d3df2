// A ring of time-stamp pairs that the GPU writes before and after each draw and dispatch.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "core/surface/surface.h"

namespace zyl {

class ShaderTimer {
 public:
  static constexpr uint32_t kSlotCount = 4096;
  static constexpr uint64_t kUnwritten = 0xFEEDBEEFDEADD0D0;

  struct Pair {
    uint64_t start = kUnwritten;
    uint64_t end = kUnwritten;
  };

  // The generation grows each time the ring wraps.
  struct Position {
    uint32_t slot = 0;
    uint32_t generation = 0;
  };

  Status Create(Device& device);

  // Inside a session of the graphics engine. `End` without `Begin` does nothing.
  void Begin(Device& device);
  void End(Device& device);

  // Any thread may ask these.
  Position GetNext() const;
  Position GetLast() const;  // the pair handed out last
  Pair GetPair(uint32_t slot) const;
  static double ConvertTicks(uint64_t ticks);  // to seconds

 private:
  Pair* Pairs() const { return m_mapping->Data<Pair>(); }

  SurfacePtr m_pRing;
  std::optional<SurfaceLock> m_mapping;  // held for good: polling must neither flush nor wait
  std::optional<uint32_t> m_openSlot;
  mutable std::mutex m_mutex;
  Position m_next;
};

}  // namespace zyl
