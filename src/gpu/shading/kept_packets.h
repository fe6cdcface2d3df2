// Packets kept with what they were made of, so that a writer whose packets follow from that alone writes them once
// for each value and copies them after.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/cmd/cmd_buf.h"

namespace zyl {

template <typename MadeOf>
struct KeptPackets {
  std::optional<MadeOf> madeOf;
  RecordedPackets packets;
};

// The packets of the last few different values. A program that draws into targets of a few formats in turn, such as
// a copy of a picture's luma and then of its chroma, finds each of them.
template <typename MadeOf, uint32_t kCount>
struct KeptChoices {
  // The packets made of `madeOf`, or else null.
  KeptPackets<MadeOf>* Find(const MadeOf& madeOf) {
    for (KeptPackets<MadeOf>& choice : choices)
      if (choice.madeOf == madeOf) return &choice;
    return nullptr;
  }
  // The oldest, to be made anew.
  KeptPackets<MadeOf>& TakeOldest() {
    KeptPackets<MadeOf>& oldest = choices[next];
    next = (next + 1) % kCount;
    return oldest;
  }
  // The packets made of `madeOf`, or else the oldest.
  KeptPackets<MadeOf>& For(const MadeOf& madeOf) {
    KeptPackets<MadeOf>* pFound = Find(madeOf);
    return pFound ? *pFound : TakeOldest();
  }

  std::array<KeptPackets<MadeOf>, kCount> choices;
  uint32_t next = 0;  // the oldest
};

// Writes what `write` writes into `kept` as well, which is then made of `madeOf`.
template <typename MadeOf, typename Write>
void RecordKept(CmdBuf& cmdBuf, KeptPackets<MadeOf>& kept, const MadeOf& madeOf, const Write& write) {
  kept.madeOf = madeOf;
  cmdBuf.BeginRecording(kept.packets);
  write();
  cmdBuf.EndRecording();
}

// Writes what `write` writes, or copies it from `kept` when that was made of the same. The words must not depend on
// where they lie in the buffer. Inside another recording it only writes.
template <typename MadeOf, typename Write>
void WriteKept(CmdBuf& cmdBuf, KeptPackets<MadeOf>& kept, const MadeOf& madeOf, const Write& write) {
  if (cmdBuf.IsRecording()) return write();
  if (kept.madeOf == madeOf && cmdBuf.Replay(kept.packets)) return;
  RecordKept(cmdBuf, kept, madeOf, write);
}

// The same with the packets of the last few values, each of which is compared once.
template <typename MadeOf, uint32_t kCount, typename Write>
void WriteKept(CmdBuf& cmdBuf, KeptChoices<MadeOf, kCount>& choices, const MadeOf& madeOf, const Write& write) {
  if (cmdBuf.IsRecording()) return write();
  KeptPackets<MadeOf>* pKept = choices.Find(madeOf);
  if (pKept && cmdBuf.Replay(pKept->packets)) return;
  RecordKept(cmdBuf, pKept ? *pKept : choices.TakeOldest(), madeOf, write);
}

}  // namespace zyl
