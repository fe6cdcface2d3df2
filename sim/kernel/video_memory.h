// The simulated video memory: allocations at fixed GPU addresses, committed and poisoned when first touched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/kernel/faults.h"

namespace zyl::sim {

using GpuAddress = uint64_t;
using AllocationHandle = uint32_t;  // never 0

inline constexpr std::byte kPoison{0xCD};

struct AllocationDesc {
  struct Plane {
    uint64_t offset = 0;
    uint32_t pitch = 0;  // in bytes
  };

  uint64_t size = 0;
  uint64_t alignment = 0;       // at least 256 in any case
  std::vector<Plane> planes{};  // of a picture, by rising offset; none for a buffer
  std::string name{};           // for fault texts
};

class Allocation {
 public:
  AllocationHandle Handle() const { return m_handle; }
  GpuAddress Address() const { return m_address; }
  uint64_t Size() const { return m_desc.size; }
  const AllocationDesc& Desc() const { return m_desc; }
  // Until VideoMemory frees it; those who hold it may still reach its memory.
  bool IsAlive() const { return m_alive; }
  bool Contains(GpuAddress address, uint64_t size) const;
  // The pitch of the plane that `address` lies in; 0 in a buffer.
  uint32_t PitchAt(GpuAddress address) const;

  // The memory stays where it is for as long as the allocation lives. Any thread may ask.
  std::span<std::byte> Bytes(uint64_t offset, uint64_t size) const;
  std::span<std::byte> Bytes() const { return Bytes(0, Size()); }

 private:
  friend class VideoMemory;
  class Storage;

  AllocationHandle m_handle = 0;
  std::atomic<bool> m_alive = true;
  GpuAddress m_address = 0;
  AllocationDesc m_desc;
  std::shared_ptr<Storage> m_pStorage;
  uint64_t m_storageOffset = 0;
};

class VideoMemory {
 public:
  explicit VideoMemory(Faults& faults) : m_faults(faults) {}

  // Before the driver starts. By default only what no GPU could hold is too large.
  void LimitAllocationSize(uint64_t bytes) { m_maxAllocationSize = bytes; }
  // Only so many bytes at the start of each allocation are poisoned; the system's untouched zero pages follow.
  void LimitPoison(uint64_t bytes) { m_maxPoisonedBytes = bytes; }

  // Null for an empty allocation and for one that is too large.
  std::shared_ptr<const Allocation> Allocate(AllocationDesc desc);
  // Work that was submitted keeps the memory it uses until it has run.
  bool Free(AllocationHandle handle);
  // Null, and a fault, for a handle that is not alive.
  std::shared_ptr<const Allocation> Get(AllocationHandle handle) const;
  // Moves `piece` to `address`, which lies in another allocation: the two then show the same memory there.
  bool Place(AllocationHandle piece, GpuAddress address);

  std::vector<std::shared_ptr<const Allocation>> LiveAllocations() const;

 private:
  Faults& m_faults;
  mutable std::mutex m_mutex;
  std::map<AllocationHandle, std::shared_ptr<Allocation>> m_allocations;
  AllocationHandle m_nextHandle = 0x1000;
  GpuAddress m_nextAddress = 0;
  uint64_t m_maxAllocationSize = uint64_t{1} << 32;
  uint64_t m_maxPoisonedBytes = 64 << 20;  // decoder context buffers reach 700 MB and are hardly used
};

}  // namespace zyl::sim
