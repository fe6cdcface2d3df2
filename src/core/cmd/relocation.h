// The entries that tell the host which words of a command buffer refer to which allocation.
#pragma once

#include <cstdint>

#include "core/surface/allocation.h"

namespace zyl {

// What a word means to the kernel-mode driver. The hosts pass the number on.
enum class RelocationKind : uint32_t {
  TargetBase = 1,  // also a writable image
  ImageBase = 5,
  DmaSourceLow = 19,
  DmaDestinationLow = 20,
  VertexProgram = 35,
  PixelProgram = 36,
  BufferLow = 48,
  SurfaceSync = 52,
  TargetAuxBase = 55,
  EndOfPipeLow = 63,
  WriteDataLow = 65,
  WaitLow = 66,
  ConditionLow = 69,
  VideoBufferLow = 88,
  BufferHigh = 98,
  EndOfPipeHigh = 103,
  WriteDataHigh = 105,
  WaitHigh = 106,
  ConditionHigh = 109,
  DmaSourceHigh = 110,
  DmaDestinationHigh = 111,
  VideoBufferHigh = 113,
  ComputeProgram = 126,
  EncodeAddressLow = 174,  // a surface's address in an encode engine's indirect buffer
  EncodeAddressHigh = 175,
  SessionIdHigh = 149,
  PixelProgramHigh = 163,
  ImageBaseHigh = 170,
  CopyDataLow = 172,
  CopyDataHigh = 173,
  CompletionWord = 181,
  TargetBaseHigh = 195,
  TargetAuxBaseHigh = 196,
  TargetMaskBaseHigh = 197,
  SessionId = 222,
};

struct RelocatedWord {
  uint32_t value = 0;
  RelocationKind kind{};
  uint32_t index = 0;  // counted from the next word to be written
};

struct Relocation {
  const Allocation* allocation = nullptr;
  RelocatedWord word;
  uint32_t extra = 0;
};

// An address in two words.
struct WideRelocation {
  const Allocation* allocation = nullptr;
  RelocatedWord low;
  RelocatedWord high;
  uint32_t extra = 0;
};

}  // namespace zyl
