/*
 * Builds the four prediction patterns at compile time from short position lists and one shared
 * list of reference sets, and hands them out by layer count. A static_assert ties the two tables
 * together, so an edit that makes them disagree does not build.
 */
#include "encode/frontend/hevc/temporal_patterns.h"

#include <algorithm>

namespace zyl {
namespace {

using Pattern = SarnHevcTemporalLayerPattern;

// The sets of fewer layers are the first ones of this list.
constexpr std::array<SarnHevcShortTermRps, Pattern::kMaxRps> kFourLayerRps = {{
    {1, {{{0, 1}, {0, 0}}}},
    {1, {{{1, 1}, {0, 0}}}},
    {2, {{{0, 1}, {1, 0}}}},
    {1, {{{3, 1}, {0, 0}}}},
    {2, {{{0, 1}, {3, 0}}}},
    {2, {{{1, 1}, {3, 0}}}},
    {2, {{{0, 1}, {5, 0}}}},
    {1, {{{7, 1}, {0, 0}}}},
}};

struct Position {
  int32_t temporalId, referencePosition, pocOffset, rpsIndex, alternativeRpsIndex;
};

// Entries past the given positions stay all zero.
constexpr Pattern MakePattern(uint32_t dpbExtra, std::initializer_list<Position> positions, uint32_t rpsCount) {
  // Value initialization zeroes the unused entries and sets, and heldSlot starts at -1 because no
  // reconstruction is held yet.
  Pattern pattern{};
  pattern.dpbExtra = dpbExtra;
  pattern.entryCount = static_cast<uint32_t>(positions.size());
  uint32_t i = 0;
  for (const Position& p : positions)
    pattern.entries[i++] = {p.temporalId, p.referencePosition, p.pocOffset, p.rpsIndex, p.alternativeRpsIndex, -1};
  for (i = 0; i < rpsCount; ++i) pattern.rps[i] = kFourLayerRps[i];
  pattern.rpsCount = rpsCount;
  return pattern;
}

constexpr Pattern kPatterns[kHevcMaxTemporalLayers] = {
    MakePattern(1, {{0, 0, 0, -1, -1}, {0, 0, 1, 0, -1}}, 1),
    MakePattern(1, {{0, 0, 0, -1, -1}, {1, 0, 1, 0, -1}, {0, 0, 2, 1, -1}}, 2),
    MakePattern(2, {{0, 0, 0, -1, -1}, {2, 0, 1, 0, -1}, {1, 0, 2, 1, -1}, {2, 2, 3, 2, 0}, {0, 0, 4, 3, -1}}, 4),
    MakePattern(3,
                {{0, 0, 0, -1, -1},
                 {3, 0, 1, 0, -1},
                 {2, 0, 2, 1, -1},
                 {3, 2, 3, 2, 0},
                 {1, 0, 4, 3, -1},
                 {3, 4, 5, 4, 0},
                 {2, 4, 6, 5, 1},
                 {3, 6, 7, 6, 0},
                 {0, 0, 8, 7, -1}},
                8),
};

// Every used reference of a position's set is the picture it predicts from.
constexpr bool SetsNameTheReference() {
  for (const Pattern& pattern : kPatterns) {
    // Position 0 is skipped because its rpsIndex of -1 would index far past the sets once cast to
    // unsigned.
    for (uint32_t i = 1; i < pattern.entryCount; ++i) {
      const SarnHevcPatternEntry& entry = pattern.entries[i];
      const SarnHevcShortTermRps& set = pattern.rps[static_cast<uint32_t>(entry.rpsIndex)];
      const int32_t distance =
          entry.pocOffset - pattern.entries[static_cast<uint32_t>(entry.referencePosition)].pocOffset;
      // Position 6 of four layers has offset 6 and predicts from position 4, a distance of 2; its
      // set 5 starts with deltaPocMinus1 1, and 1 + 1 matches. Only the first negative is
      // compared; the second one there, 4 further back, reaches offset 0 and is listed as unused.
      if (!set.negatives[0].used || static_cast<int32_t>(set.negatives[0].deltaPocMinus1) + 1 != distance) return false;
    }
  }
  return true;
}
static_assert(SetsNameTheReference());

}  // namespace

const SarnHevcTemporalLayerPattern& HevcTemporalLayerPattern(uint32_t maxTemporalLayers) {
  // A request for 0 layers gets the one-layer pattern and 7 gets the four-layer one, so the index
  // stays within 0 to 3.
  return kPatterns[std::clamp(maxTemporalLayers, 1u, kHevcMaxTemporalLayers) - 1];
}

uint32_t HevcDpbSize(uint32_t maxTemporalLayers, uint32_t longTermCount) {
  // Four layers with two long-term pictures need 2 + 1 + 3 = 6 slots.
  return longTermCount + 1 + HevcTemporalLayerPattern(maxTemporalLayers).dpbExtra;
}

}  // namespace zyl
