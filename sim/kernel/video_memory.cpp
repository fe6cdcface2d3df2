/*
 * Hands out ranges of a simulated GPU address space and backs them with host memory on first
 * access. VideoMemory keeps the live allocations in a map under its own mutex, while the bytes lie
 * in a Storage held through a shared pointer, so they outlast Free for as long as someone holds
 * the allocation. Access goes through Allocation::Bytes, which checks the range before Storage
 * commits and poisons what is still missing.
 */
#include "sim/kernel/video_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zyl/bits.h"

namespace zyl::sim {
namespace {

constexpr uint64_t kMinAlignment = 256;

// Starting above 4 GiB makes an address that lost its high half miss every allocation.
constexpr GpuAddress kFirstAddress = 0x1'0010'0000;
constexpr GpuAddress kAddressLimit = uint64_t{1} << 40;
// Unused addresses between two allocations, so that running past one does not reach the next.
constexpr uint64_t kGuardBytes = 4096;

}  // namespace

// Poison is written only at or above m_poisoned, and a span is handed out only once its part below
// the poison limit is covered. Poisoning therefore never overwrites what a caller has written.
class Allocation::Storage {
 public:
  Storage(uint64_t size, uint64_t maxPoisonedBytes) : m_size(size), m_maxPoisonedBytes(maxPoisonedBytes) {}
  ~Storage() { std::free(m_pBlock); }

  std::span<std::byte> Touch(uint64_t offset, uint64_t size) {
    // Poison grows from the start to the end of the touch: with a limit of 64 MiB, touching 256
    // bytes at 0x1000 needs it up to 0x1100, and a touch at 100 MiB needs the full 64 MiB.
    const uint64_t poisonEnd = std::min(offset + size, m_maxPoisonedBytes);
    // Memory once committed and poisoned stays so: most touches fall there and need no lock.
    std::byte* bytes = m_pBytes.load(std::memory_order_acquire);
    if (bytes && poisonEnd <= m_poisoned.load(std::memory_order_acquire)) [[likely]]
      return {bytes + offset, static_cast<size_t>(size)};
    return Commit(offset, size, poisonEnd);
  }

 private:
  static constexpr uint64_t kCpuAlignment = 64;

  // Out of line, so that the touches that need no lock keep to a few registers.
  [[gnu::noinline]] std::span<std::byte> Commit(uint64_t offset, uint64_t size, uint64_t poisonEnd) {
    std::scoped_lock lock(m_mutex);
    // The extra 64 bytes leave room to round the start up: 100 bytes ask for 128 + 64 = 192. If
    // calloc fails the span is empty, and the next touch tries again.
    if (!m_pBlock) m_pBlock = std::calloc(AlignUp(m_size, kCpuAlignment) + kCpuAlignment, 1);
    if (!m_pBlock) return {};
    auto* bytes = reinterpret_cast<std::byte*>(AlignUp(reinterpret_cast<uintptr_t>(m_pBlock), kCpuAlignment));
    const uint64_t poisoned = m_poisoned.load(std::memory_order_relaxed);
    // Checked again under the lock, since another thread may have got further in the meantime.
    if (poisonEnd > poisoned) {
      std::memset(bytes + poisoned, static_cast<int>(kPoison), poisonEnd - poisoned);
      m_poisoned.store(poisonEnd, std::memory_order_release);
    }
    m_pBytes.store(bytes, std::memory_order_release);
    return {bytes + offset, static_cast<size_t>(size)};
  }

  std::mutex m_mutex;
  const uint64_t m_size;
  const uint64_t m_maxPoisonedBytes;
  void* m_pBlock = nullptr;
  std::atomic<std::byte*> m_pBytes = nullptr;  // the block's first aligned byte, once there is a block
  std::atomic<uint64_t> m_poisoned = 0;
};

bool Allocation::Contains(GpuAddress address, uint64_t size) const {
  // Compares by subtraction, so that a huge `size` cannot wrap around. The end address itself is
  // outside, even for zero bytes.
  return address >= m_address && address - m_address < Size() && size <= Size() - (address - m_address);
}

uint32_t Allocation::PitchAt(GpuAddress address) const {
  uint32_t pitch = 0;
  // The last plane that starts at or before the address wins, which is why the planes must be
  // sorted by offset.
  for (const AllocationDesc::Plane& plane : m_desc.planes)
    if (m_address + plane.offset <= address) pitch = plane.pitch;
  return pitch;
}

std::span<std::byte> Allocation::Bytes(uint64_t offset, uint64_t size) const {
  if (!Contains(m_address + offset, size)) return {};
  return m_pStorage->Touch(m_storageOffset + offset, size);
}

std::shared_ptr<const Allocation> VideoMemory::Allocate(AllocationDesc desc) {
  if (desc.size == 0 || desc.size > m_maxAllocationSize || desc.alignment > m_maxAllocationSize) return nullptr;
  std::scoped_lock lock(m_mutex);
  // Addresses are not used twice, so a stale one is caught.
  const uint64_t alignment = AlignUp(std::max(desc.alignment, kMinAlignment), kMinAlignment);
  const GpuAddress address = AlignUp(std::max(m_nextAddress, kFirstAddress), alignment);
  // Refused before m_nextAddress moves, so a smaller allocation may still succeed.
  if (address + desc.size > kAddressLimit) return nullptr;
  m_nextAddress = address + desc.size + kGuardBytes;

  auto allocation = std::make_shared<Allocation>();
  allocation->m_handle = m_nextHandle++;
  allocation->m_address = address;
  allocation->m_pStorage = std::make_shared<Allocation::Storage>(desc.size, m_maxPoisonedBytes);
  allocation->m_desc = std::move(desc);
  m_allocations.emplace(allocation->m_handle, allocation);
  return allocation;
}

bool VideoMemory::Free(AllocationHandle handle) {
  std::scoped_lock lock(m_mutex);
  if (const auto found = m_allocations.find(handle); found != m_allocations.end()) {
    // Holders of the shared pointer learn of the release through this flag, as the map forgets the
    // allocation.
    found->second->m_alive = false;
    m_allocations.erase(found);
    return true;
  }
  m_faults.Add("Allocation " + Hex(handle) + " was freed but is not alive");
  return false;
}

std::shared_ptr<const Allocation> VideoMemory::Get(AllocationHandle handle) const {
  std::scoped_lock lock(m_mutex);
  if (auto found = m_allocations.find(handle); found != m_allocations.end()) return found->second;
  m_faults.Add("Allocation " + Hex(handle) + " was used but is not alive");
  return nullptr;
}

bool VideoMemory::Place(AllocationHandle piece, GpuAddress address) {
  std::scoped_lock lock(m_mutex);
  if (auto found = m_allocations.find(piece); found != m_allocations.end()) {
    Allocation& moved = *found->second;
    for (const auto& [handle, range] : m_allocations) {
      // A piece already lies within its own range, so it must be skipped. The other range has to
      // hold all of the piece.
      if (handle == piece || !range->Contains(address, moved.Size())) continue;
      moved.m_pStorage = range->m_pStorage;
      // Adds the range's own offset, so a piece can be placed in one that was itself placed:
      // offset 0x4000 in a range at storage offset 0x1000 gives 0x5000.
      moved.m_storageOffset = range->m_storageOffset + (address - range->m_address);
      moved.m_address = address;
      return true;
    }
  }
  m_faults.Add("Allocation " + Hex(piece) + " cannot be placed at " + Hex(address));
  return false;
}

std::vector<std::shared_ptr<const Allocation>> VideoMemory::LiveAllocations() const {
  std::scoped_lock lock(m_mutex);
  std::vector<std::shared_ptr<const Allocation>> live;
  live.reserve(m_allocations.size());
  for (const auto& [handle, allocation] : m_allocations) live.push_back(allocation);
  return live;
}

}  // namespace zyl::sim
