// The command processor: walks a command buffer packet by packet, to its last word.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "sim/gpu/job.h"

namespace zyl::sim::gpu {

// Throws a Fault, which names the packet, at the first one that is malformed or cannot be carried out.
void RunCommands(Job& job, std::span<const uint32_t> words);
// The packet that begins `words`, header first; empty when there is none or it runs past their end.
std::span<const uint32_t> FirstPacket(std::span<const uint32_t> words);
// What a packet that the command processor passes over carries for other readers of the buffer; none for another.
std::optional<std::span<const uint32_t>> EmbeddedData(std::span<const uint32_t> packet);
// Where the packets of a buffer began, with their headers. A buffer of the same length whose words at those places
// are the same headers has the same packets, every one of the same length.
struct PacketLayout {
  struct Start {
    uint32_t at;
    uint32_t header;
  };
  size_t words = 0;
  std::vector<Start> packets;
  std::vector<uint32_t> events;  // where the end-of-pipe events begin

  bool Fits(std::span<const uint32_t> buffer) const;
};

// Passes over all but the end-of-pipe events, which write the time stamps. `last` is the layout of the buffer passed
// before: when this one fits it, its events are found without a second walk; otherwise it becomes this one's.
void RunEventsOnly(Job& job, std::span<const uint32_t> words, PacketLayout& last);

}  // namespace zyl::sim::gpu
