// Two small result buffers that the GPU writes in turn and the CPU reads through a mapping kept from their creation.
// The CPU reads the one written a round before the latest, which the GPU has finished with, so it never waits.
#pragma once

#include <array>
#include <cstring>

#include "vp/filters/base/work_surface.h"

namespace zyl {

class ReadbackPair {
 public:
  ReadbackPair() = default;
  ReadbackPair(const ReadbackPair&) = delete;
  ReadbackPair& operator=(const ReadbackPair&) = delete;
  ~ReadbackPair();

  // Makes both buffers, each with `message` on failure, and maps them; the round starts afresh. Failing, it keeps
  // nothing.
  Status Allocate(Device& device, Size size, SurfaceFormatId format, const char* pCreateMessage,
                  const char* pLockMessage0, const char* pLockMessage1);
  // Each buffer with its own texts: made and cleared to zeros, the first and then the second, and then both mapped.
  struct Messages {
    std::array<const char*, 2> create;
    std::array<const char*, 2> fill;
    std::array<const char*, 2> lock;
  };
  Status AllocateCleared(Device& device, Size size, SurfaceFormatId format, const Messages& messages);
  void ReleaseResources(Device& device);
  explicit operator bool() const { return m_buffers[0] && m_buffers[1]; }

  // Both hold zeros, counted as written.
  Status Clear(Device& device);

  // The buffer that the next round's passes write. `Advance` says that they were launched; `written` that they all
  // succeeded, so that the buffer may be read once the round after has been launched.
  Surface& Next() const { return *m_buffers[m_round & 1]; }
  void Advance(bool written);
  // The buffer of the latest round, for readers on the GPU.
  Surface& Latest() const { return *m_buffers[(m_round - 1) & 1]; }

  // The round before the latest, if its passes wrote it.
  template <typename Value>
  bool ReadOlder(Value& value) const {
    const uint32_t index = m_round & 1;
    if (!m_written[index]) return false;
    std::memcpy(&value, m_buffers[index]->GetPlane()->GetCpuAddress(), sizeof value);
    return true;
  }
  // For results that the GPU adds to: the older buffer starts again from 0 before its next round.
  template <typename Value>
  void ClearOlder() const {
    std::memset(m_buffers[m_round & 1]->GetPlane()->GetCpuAddress(), 0, sizeof(Value));
  }

 private:
  std::array<WorkSurface, 2> m_buffers;
  std::array<bool, 2> m_written{};
  uint32_t m_round = 1;
};

}  // namespace zyl
