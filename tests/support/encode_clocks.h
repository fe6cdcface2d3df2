// The encode-engine clocks that the kernel driver lists, for tests of the clock levels that encode sessions ask for.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/bytes.h"
#include "sim/kernel/escapes.h"
#include "zyl/escape_power.h"

namespace zyl::test {

// From now on the kernel driver lists these clocks, each as both encode clocks of its entry.
inline void ListEncodeClocks(sim::Escapes& escapes, std::vector<uint32_t> clocks) {
  escapes.Serve(ServiceFunction::EncodeClockList, [clocks](const sim::EscapeCall& call) {
    WriteRecord(call.output, EncodeClockListReply{.count = static_cast<uint32_t>(clocks.size())});
    for (size_t i = 0; i < clocks.size(); ++i)
      WriteRecord(call.output, EncodeClockListReply::Entry{clocks[i], clocks[i], 0, 0, {}},
                  sizeof(EncodeClockListReply) + i * sizeof(EncodeClockListReply::Entry));
    return kEscapeOk;
  });
}

}  // namespace zyl::test
