// A table that hands out small integer handles for what it stores.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "runtime/check.h"
#include "runtime/ring.h"
#include "runtime/status.h"

namespace zyl {

// Free indices are handed out in the order in which they became free. The owner serialises all use.
template <typename T>
class ZylTable {
 public:
  static constexpr uint32_t kNoIndex = 0xFFFFFFFF;

  Status AllocateResources(uint32_t capacity) {
    return ToStatus(ZYL_CHECK(GetCapacity() == 0) && IncreaseTableSize(capacity));
  }

  uint32_t GetCapacity() const { return static_cast<uint32_t>(m_entries.Count()); }
  uint32_t GetUsedCount() const { return GetCapacity() - static_cast<uint32_t>(m_freeIndices.Count()); }

  // Doubles the table when it is full; kNoIndex when it cannot.
  uint32_t TableAdd(T data) {
    if (m_freeIndices.IsEmpty() && !ZYL_CHECK(IncreaseTableSize(GetCapacity()))) return kNoIndex;
    uint32_t index = m_freeIndices.Take();
    m_entries[index] = std::move(data);
    return index;
  }

  // Null for a free index. The pointer holds until the table grows.
  T* GetTableData(uint32_t index) {
    return ZYL_CHECK(index < GetCapacity()) && m_entries[index] ? &*m_entries[index] : nullptr;
  }

  std::optional<T> TableRemove(uint32_t index) {
    if (!ZYL_CHECK(index < GetCapacity()) || !m_entries[index]) return std::nullopt;
    m_freeIndices.Push(index);
    return std::exchange(m_entries[index], std::nullopt);
  }

  // Removes the entry with the lowest index.
  std::optional<T> TableRemoveNextItem() {
    for (uint32_t index = 0; index < GetCapacity(); ++index)
      if (m_entries[index]) return TableRemove(index);
    return std::nullopt;
  }

 private:
  bool IncreaseTableSize(uint32_t added) {
    if (!ZYL_CHECK(added > 0 && m_freeIndices.Grow(added) && m_entries.Grow(added))) return false;
    for (; added > 0; --added) {
      m_freeIndices.Push(GetCapacity());
      m_entries.Push(std::nullopt);
    }
    return true;
  }

  Ring<std::optional<T>> m_entries;
  Ring<uint32_t> m_freeIndices;
};

}  // namespace zyl
