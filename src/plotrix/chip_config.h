// How the implementations read their chip's configuration words and find it in their tables of revisions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "plotrix/arithmetic.h"

namespace zyl::plotrix {

// A register field whose codes 0, 1, 2... stand for `smallest`, twice that, and so on up to `largest`.
struct ConfigField {
  uint32_t& value;
  uint32_t word;
  uint32_t firstBit;
  uint32_t bitCount;
  uint32_t smallest;
  uint32_t largest;
};

// False when a field holds an undefined code. That value stays as it was; the others are still decoded.
[[nodiscard]] inline bool DecodeFields(std::initializer_list<ConfigField> fields) {
  bool allDefined = true;
  for (const ConfigField& field : fields) {
    const uint32_t code = Field(field.word, field.firstBit, field.bitCount);
    if (code <= Log2(field.largest / field.smallest)) {
      field.value = field.smallest << code;
    } else {
      allDefined = false;
    }
  }
  return allDefined;
}

struct ChipRange {
  uint32_t family = 0;
  uint32_t firstRevision = 0;
  uint32_t lastRevision = UINT32_MAX;
};

// The first row whose member `chips` holds the chip, else `otherwise`.
template <typename Row, size_t kCount>
constexpr Row FindChip(const Row (&rows)[kCount], uint32_t family, uint32_t revision, const Row& otherwise = {}) {
  for (const Row& row : rows) {
    if (row.chips.family == family && revision >= row.chips.firstRevision && revision <= row.chips.lastRevision)
      return row;
  }
  return otherwise;
}

}  // namespace zyl::plotrix
