// The decoder and encoder sessions of one device on the engines that the kernel-mode driver tracks by session id.
#pragma once

#include <array>
#include <cstdint>

#include "core/cmd/engine.h"
#include "runtime/mutex.h"

namespace zyl {

class DecodeHWConfig;
class ResourceCollector;

class EngineSessionTable {
 public:
  EngineSessionTable(const ResourceCollector* collector, const DecodeHWConfig* decodeConfig)
      : m_pCollector(collector), m_pDecodeConfig(decodeConfig) {}

  // An id that no active session of the engine's group has; never 0. An untracked engine gets the last id again.
  uint32_t NewSessionId(Engine engine);
  void SetSession(uint32_t sessionId, bool active, Engine engine);
  // Whether the engine takes work that is tagged with a session id.
  bool IsEngineReady(Engine engine) const;

 private:
  struct Entry {
    bool active = false;
    uint32_t id = 0;
  };
  using Group = std::array<Entry, 64>;

  Group* GroupOf(Engine engine);

  const ResourceCollector* m_pCollector;
  const DecodeHWConfig* m_pDecodeConfig;
  Mutex m_mutex;
  Group m_decodeSessions;
  Group m_encodeSessions;
  uint32_t m_lastId = 0;
};

}  // namespace zyl
