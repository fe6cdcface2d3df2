// The vocabulary of a codec's encoder interface as data: one row per parameter, made into ranges by one builder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "encode/framework/parameter_set.h"

namespace zyl {

// Bounds that the lists use often.
inline constexpr uint32_t kAllValues = 0xFFFFFFFF;
inline constexpr uint32_t kAllButLastValue = 0xFFFFFFFE;
inline constexpr uint32_t kMaxBitRate = 2'147'483'647;

enum class SarnRowKind { UnsignedMinMax, SignedMinMax, UnsignedList, BoolList, Surface };

struct SarnParameterRow {
  uint32_t id;
  SarnRowKind kind;
  uint32_t initial;  // a signed default, bound or bool as its 32 bits
  uint32_t minimum;
  uint32_t maximum;
  std::vector<uint32_t> values;  // of a list, in its order
  bool isStatic;
  bool banked;  // one range in each temporal layer's bank
  SarnMinMaxBounds pMinMaxBounds = nullptr;
  SarnEnumBounds pEnumBounds = nullptr;
  bool writable = true;
};

// Makes every row's ranges in order, then refreshes them all. Ok, OutOfMemory, or the first refresh's failure.
// `setName` is the class as the reports give it.
Status BuildParameterList(SarnParameterSet& set, const std::vector<SarnParameterRow>& rows, const char* setName,
                          uint32_t idCount);

}  // namespace zyl
