// The low-delay patterns of P pictures over one to four temporal layers: who predicts from whom, the short-term
// reference picture sets that the sequence parameter set lists, and the room the pattern needs in the DPB.
#pragma once

#include <array>
#include <cstdint>

namespace zyl {

struct SarnHevcPatternEntry {
  int32_t temporalId;
  int32_t referencePosition;    // the position whose picture this one predicts from
  int32_t pocOffset;            // from the period's base
  int32_t rpsIndex;             // the set that the slice header selects
  int32_t alternativeRpsIndex;  // instead, once the base of the period is no longer held; -1 for none
  int32_t heldSlot;             // of the reconstruction at run time; -1 for none
};

// Negative pictures only; each delta counts from the one before, as ITU-T H.265 codes them.
struct SarnHevcShortTermRps {
  struct Negative {
    uint32_t deltaPocMinus1;
    uint8_t used;
  };
  uint32_t negativeCount;
  std::array<Negative, 2> negatives;
};

struct SarnHevcTemporalLayerPattern {
  static constexpr uint32_t kMaxEntries = 9;
  static constexpr uint32_t kMaxRps = 8;

  uint32_t dpbExtra;    // pictures kept beyond the long-term ones and the current one
  uint32_t entryCount;  // position 0 and one period
  std::array<SarnHevcPatternEntry, kMaxEntries> entries;
  uint32_t rpsCount;
  std::array<SarnHevcShortTermRps, kMaxRps> rps;
};

inline constexpr uint32_t kHevcMaxTemporalLayers = 4;

// The pattern for a stream of 1 to 4 temporal layers; values outside are held to that range.
const SarnHevcTemporalLayerPattern& HevcTemporalLayerPattern(uint32_t maxTemporalLayers);

// The DPB slots of a stream: its long-term pictures, the picture being coded and what the pattern keeps.
uint32_t HevcDpbSize(uint32_t maxTemporalLayers, uint32_t longTermCount);

}  // namespace zyl
