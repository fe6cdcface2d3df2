/*
 * Keeps a locked count and, when it has a file, adds a line with the seconds since construction
 * and the new count.
 */
#include "diagnostics/software_counter.h"

#include <utility>

#include "platform/clock.h"

namespace zyl {

SoftwareCounter::SoftwareCounter(platform::File file)
    : m_file(std::move(file)), m_start(platform::PerformanceCounter()) {}

void SoftwareCounter::Increment() {
  // The lock also covers the write, so lines appear in the order of their counts.
  std::scoped_lock lock(m_mutex);
  ++m_count;
  if (!m_file) return;
  const auto ticks = static_cast<double>(platform::PerformanceCounter() - m_start);
  std::fprintf(m_file.get(), "%lf,%d\r\n", ticks / static_cast<double>(platform::PerformanceFrequency()),
               static_cast<int>(m_count));
}

uint32_t SoftwareCounter::GetCount() const {
  std::scoped_lock lock(m_mutex);
  return m_count;
}

}  // namespace zyl
