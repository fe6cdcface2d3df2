/*
 * Resolves GPU addresses to the allocations resident for a submission and records a fault for an
 * access that does not fit. Find checks what Holding picked, and the accessors build on it, so
 * after a fault they return an empty span or null, which callers must expect.
 */
#include "sim/kernel/engine.h"

#include <algorithm>

namespace zyl::sim {

const Allocation* Submission::Holding(GpuAddress address) const {
  // The largest, because a range holds the pieces that were placed in it.
  const Allocation* best = nullptr;
  // With a range and a piece placed at its start, the range wins, so an access may run from one
  // piece into the next.
  for (const auto& allocation : m_contents.resident)
    if (allocation->Contains(address, 0) && (!best || allocation->Size() > best->Size())) best = allocation.get();
  return best;
}

const Allocation* Submission::Find(GpuAddress address, uint64_t size, std::string_view what) const {
  const Allocation* best = Holding(address);
  if (best && best->Contains(address, size)) [[likely]]
    return best;
  FaultOutside(address, size, what, best);
  return nullptr;
}

void Submission::FaultOutside(GpuAddress address, uint64_t size, std::string_view what,
                              const Allocation* pNearest) const {
  // A null pNearest means that no allocation holds the address; otherwise the access starts inside
  // one and ends beyond it.
  const std::string subject = std::string(what) + " (" + std::to_string(size) + " bytes at " + Hex(address) + ")";
  Fault(pNearest ? subject + " runs past the end of " + pNearest->Desc().name + " (" +
                       std::to_string(pNearest->Size()) + " bytes at " + Hex(pNearest->Address()) + ")"
                 : subject + " lies in no announced allocation");
}

std::span<std::byte> Submission::Access(GpuAddress address, uint64_t size, std::string_view what) const {
  const Allocation* allocation = Find(address, size, what);
  return allocation ? allocation->Bytes(address - allocation->Address(), size) : std::span<std::byte>();
}

std::span<std::byte> Submission::AccessToEnd(GpuAddress address, std::string_view what) const {
  // Asking for one byte proves that the address lies inside, so the subtraction below leaves at
  // least 1.
  const Allocation* allocation = Find(address, 1, what);
  if (!allocation) return {};
  const uint64_t offset = address - allocation->Address();
  return allocation->Bytes(offset, allocation->Size() - offset);
}

std::shared_ptr<const Allocation> Submission::Hold(GpuAddress address, std::string_view what) const {
  const Allocation* pFound = Find(address, 1, what);
  // Find yields a bare pointer, so the list is searched again for the owner that the caller can
  // keep. After a fault the pointer is null and matches no entry.
  for (const auto& pAllocation : m_contents.resident)
    if (pAllocation.get() == pFound) return pAllocation;
  return nullptr;
}

bool Submission::Uses(AllocationHandle handle) const {
  return std::ranges::any_of(m_contents.resident, [&](const auto& used) { return used->Handle() == handle; });
}

void Submission::Fault(std::string_view text) const {
  m_faults.Add(std::string(NameOf(ClassOf(GetEngineType()))) + " engine: " + std::string(text));
}

}  // namespace zyl::sim
