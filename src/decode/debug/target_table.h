// A fixed table of records that are kept by decode target from a frame's submission until its feedback.
#pragma once

#include <algorithm>
#include <cstring>

#include "runtime/memory.h"

namespace zyl {

class Surface;

// A target that is submitted again gets a second, later entry. Lookups find the older first, so that facts and
// feedback pair up in order. Entry 0 only takes the overflow.
template <typename Record>
class TargetTable {
 public:
  explicit TargetTable(size_t entries) : m_entries(entries) {}
  explicit operator bool() const { return static_cast<bool>(m_entries); }

  Record* Lookup(const Surface* pTarget) const {
    Entry* pEntry = Find(m_entries.begin(), pTarget);
    return pTarget && pEntry ? &pEntry->record : nullptr;
  }

  // The new record is all zero.
  Record& New(const Surface* pTarget) {
    Entry* pPresent = Find(m_entries.begin(), pTarget);
    Entry* pEntry = Find((pPresent ? pPresent : m_entries.begin()) + 1, nullptr);
    if (!pEntry) pEntry = m_entries.begin();
    std::memset(static_cast<void*>(pEntry), 0, sizeof(Entry));
    pEntry->pTarget = pTarget;
    return pEntry->record;
  }

  void Remove(const Surface* pTarget) {
    if (Entry* pEntry = Find(m_entries.begin(), pTarget)) pEntry->pTarget = nullptr;
  }

 private:
  struct Entry {
    const Surface* pTarget;
    Record record;
  };

  Entry* Find(Entry* pFirst, const Surface* pTarget) const {
    Entry* pEntry = std::ranges::find(pFirst, m_entries.end(), pTarget, &Entry::pTarget);
    return pEntry == m_entries.end() ? nullptr : pEntry;
  }

  HeapArray<Entry> m_entries;
};

}  // namespace zyl
