/*
 * Writes the given values as one full table into shared memory, which the first call opens and
 * later calls reuse.
 */
#include "support/tuning_tool.h"

#include <algorithm>
#include <cstring>

#include "host/common/adapter/tweaking_params_vista.h"

namespace zyl::test {

void TuningTool::Set(const std::vector<std::pair<std::string_view, float>>& values) {
  using Entry = TweakingParamsVista::Entry;
  constexpr size_t kBytes = TweakingParamsVista::kEntryCount * sizeof(Entry);
  if (!m_pMemory) m_pMemory = platform::SharedMemory::Open(TweakingParamsVista::kMemoryName, kBytes);
  std::vector<Entry> entries(TweakingParamsVista::kEntryCount, Entry{{}, 0});
  // The last entry always stays empty and each name keeps a closing zero, so surplus values are
  // dropped and long names cut.
  for (size_t i = 0; i < std::min(values.size(), entries.size() - 1); ++i) {
    const auto& [name, value] = values[i];
    name.copy(entries[i].name.data(), std::min(name.size(), entries[i].name.size() - 1));
    entries[i].value = value;
  }
  std::memcpy(m_pMemory->Bytes().data(), entries.data(), kBytes);
}

}  // namespace zyl::test
