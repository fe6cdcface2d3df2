/*
 * Hands out session ids and records the active ones, with one group of entries for decode and one
 * for the older encode engine's rings. `m_mutex` guards the groups and the last id.
 */
#include "core/cmd/engine_session_table.h"

#include <algorithm>

#include "core/decode_hw_config.h"
#include "core/resource_collector.h"

namespace zyl {

EngineSessionTable::Group* EngineSessionTable::GroupOf(Engine engine) {
  if (engine == Engine::Decode) return &m_decodeSessions;
  return IsLanthEngine(engine) ? &m_encodeSessions : nullptr;
}

uint32_t EngineSessionTable::NewSessionId(Engine engine) {
  std::scoped_lock lock(m_mutex);
  const Group* group = GroupOf(engine);
  if (!group) return m_lastId;

  const auto holdsLastId = [this](const Entry& entry) { return entry.active && entry.id == m_lastId; };
  // The counter can wrap, so 0 and ids still active are stepped over: after 0xFFFFFFFF, with id 1
  // active, the next is 2.
  do {
    ++m_lastId;
  } while (m_lastId == 0 || std::any_of(group->begin(), group->end(), holdsLastId));
  return m_lastId;
}

void EngineSessionTable::SetSession(uint32_t sessionId, bool active, Engine engine) {
  std::scoped_lock lock(m_mutex);
  Group* group = GroupOf(engine);
  if (!group) return;

  // Opening takes the first free entry, closing the active one with this id. Without a match the
  // table stays as it is.
  const auto entry = std::find_if(group->begin(), group->end(), [&](const Entry& candidate) {
    return active ? !candidate.active : candidate.active && candidate.id == sessionId;
  });
  if (entry != group->end()) *entry = {active, sessionId};
}

bool EngineSessionTable::IsEngineReady(Engine engine) const {
  if (!m_pCollector || !m_pCollector->AreEnginesUsable()) return false;
  if (engine == Engine::Decode) return !m_pDecodeConfig || !m_pDecodeConfig->UsesWorkBuffer();
  return IsLanthEngine(engine);
}

}  // namespace zyl
