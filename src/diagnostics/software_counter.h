// Counts events in the driver, and may note the time of each in a file.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/files.h"

namespace zyl {

class SoftwareCounter {
 public:
  // Without a file it only counts.
  explicit SoftwareCounter(platform::File file);

  void Increment();
  uint32_t GetCount() const;

 private:
  mutable std::mutex m_mutex;
  platform::File m_file;
  uint64_t m_start;
  uint32_t m_count = 0;
};

}  // namespace zyl
