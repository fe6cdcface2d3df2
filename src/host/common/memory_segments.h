// The kinds of memory in which a host can place an allocation.
#pragma once

#include <cstdint>

#include "core/surface/surface_control_data.h"
#include "runtime/fixed_list.h"

namespace zyl {

enum class MemorySegment : uint32_t { Visible = 0, Invisible = 1, System = 2, CachedSystem = 3 };

// The best comes first.
inline FixedList<MemorySegment, 4> SegmentsOf(MemoryPool pool) {
  using enum MemorySegment;
  switch (pool) {
    case MemoryPool::Any: return {System, CachedSystem, Invisible, Visible};
    case MemoryPool::System: return {System};
    case MemoryPool::Visible: return {Visible};
    case MemoryPool::Local: return {Invisible, Visible};
    case MemoryPool::PreferSystem: return {System, Visible};
    case MemoryPool::PreferLocal: return {Invisible, Visible, System};
    case MemoryPool::Cached: return {CachedSystem};
    case MemoryPool::PreferCached: return {CachedSystem, System, Visible};
    default: return {Visible, System};
  }
}

}  // namespace zyl
