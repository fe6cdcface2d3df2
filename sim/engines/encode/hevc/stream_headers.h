// What the stand-in engine reads of the driver's HEVC parameter sets and slice segment header templates: the rules
// that the slice data follows. It reads them with its own parser, so a wrong field shows as a fault or a wrong
// picture, and refuses what its coder cannot follow.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/engines/bitstream.h"

namespace zyl::sim::hevc {

// Of the SPS and the PPS, together; trivially copyable so that a session keeps it in its buffer.
struct StreamRules {
  bool sps = false;  // read from a sequence parameter set, else the engine's own defaults
  bool pps = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::array<uint32_t, 4> conformanceWindow{};  // left, right, top, bottom, in chroma samples
  uint32_t numUnitsInTick = 0;                  // of the VUI's timing; 0 without
  uint32_t timeScale = 0;
  int bitDepth = 8;
  int log2MinCbSize = 3;
  int log2MinTbSize = 2;
  int log2MaxTbSize = 5;
  int depthInter = 4;
  int depthIntra = 4;
  bool sao = false;
  uint32_t log2PocLsb = 4;
  uint32_t shortTermSets = 0;
  bool longTermPresent = false;
  bool longTermKnown = false;  // false where no SPS said it
  // PPS.
  bool dependentSlices = true;
  bool cabacInitPresent = true;
  int initQp = 26;
  bool constrainedIntra = false;
  bool transformSkip = false;
  bool cuQpDelta = false;
  int diffCuQpDeltaDepth = 0;
  int cbQpOffset = 0;
  int crQpOffset = 0;
  bool loopFilterAcrossSlices = false;
  bool deblockingDisabled = false;
  int betaOffsetDiv2 = 0;
  int tcOffsetDiv2 = 0;
  int log2ParallelMergeLevel = 2;
};

// The escaped unit with its start code. Throws an engine fault for what the coder cannot follow.
void ReadSps(ByteView unit, StreamRules& rules);
void ReadPps(ByteView unit, StreamRules& rules);

// What the independent fields of a slice segment header say.
struct SliceFields {
  uint32_t sliceType = 2;  // 1 P, 2 I
  bool cabacInitFlag = false;
  int maxNumMergeCand = 5;
};

// Reads the fields from the bits the template copies after its start of independent fields, for a unit of this
// type. False when they do not parse to exactly these bits.
bool ReadSliceFields(std::span<const uint8_t> bits, size_t bitCount, uint32_t nalType, const StreamRules& rules,
                     bool longTermPresent, SliceFields& fields);

}  // namespace zyl::sim::hevc
