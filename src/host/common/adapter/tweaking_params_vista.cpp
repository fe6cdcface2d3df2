#include "host/common/adapter/tweaking_params_vista.h"

#include <mutex>

#include "runtime/bytes.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace zyl {

Status TweakingParamsVista::Init(const Registry& registry) {
  if (registry.Raw(Setting::TPActive) != 1) return Status::Ok;
  m_pMemory = platform::SharedMemory::Open(kMemoryName, kEntryCount * sizeof(Entry));
  if (!m_pMemory) return Status::Ok;
  m_pMutex = platform::NamedMutex::Open(kMutexName);
  if (!m_pMutex) m_pMemory.reset();
  SetAttached(m_pMemory != nullptr);
  return ToStatus(m_pMutex != nullptr);
}

float TweakingParamsVista::Find(std::string_view name, float fallback) const {
  if (!m_pMemory) return fallback;
  std::scoped_lock lock(*m_pMutex);
  for (size_t index = 0; index < kEntryCount; ++index) {
    const auto entry = ReadRecord<Entry>(m_pMemory->Bytes(), index * sizeof(Entry));
    if (!entry || entry->name[0] == '\0') break;
    if (TerminatedText(entry->name) == name) return entry->value;
  }
  return fallback;
}

}  // namespace zyl
