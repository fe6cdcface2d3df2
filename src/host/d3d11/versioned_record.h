// Host records open with their size, so that an older or a newer host can pass shorter or longer ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zyl {

template <typename Record>
uint32_t HostSizeOf(const Record* pRecord) {
  uint32_t size;
  std::memcpy(&size, static_cast<const void*>(pRecord), sizeof size);
  return size;
}

// The host's record in the current version. What the host does not know of is zero.
template <typename Record>
Record ReadVersioned(const Record* pHostRecord) {
  Record record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  std::memcpy(static_cast<void*>(&record), pHostRecord, std::min<size_t>(HostSizeOf(pHostRecord), sizeof record));
  record.size = sizeof record;
  return record;
}

// An output record in the current version: the host's own, or a zeroed one of which the host gets what it has room for.
template <typename Record>
class VersionedOutput {
 public:
  explicit VersionedOutput(Record* pHostRecord) : m_pHostRecord(pHostRecord), m_hostSize(HostSizeOf(pHostRecord)) {
    std::memset(static_cast<void*>(&m_copy), 0, sizeof m_copy);
    m_copy.size = sizeof m_copy;
  }
  VersionedOutput(const VersionedOutput&) = delete;
  VersionedOutput& operator=(const VersionedOutput&) = delete;

  ~VersionedOutput() {
    if (IsCurrent()) return;
    m_copy.size = m_hostSize;
    std::memcpy(static_cast<void*>(m_pHostRecord), &m_copy, std::min<size_t>(m_hostSize, sizeof m_copy));
  }

  Record& operator*() { return IsCurrent() ? *m_pHostRecord : m_copy; }
  Record* operator->() { return &**this; }

 private:
  bool IsCurrent() const { return m_hostSize == sizeof(Record); }

  Record* m_pHostRecord;
  uint32_t m_hostSize;
  Record m_copy;
};

}  // namespace zyl
