// The second constant buffer of each pass of the directional deinterlacer. Fields are seen as words of four samples.
#pragma once

#include <cstdint>

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl {

// The two rows that describe an image.
struct ImageSizeRows {
  static constexpr ImageSizeRows Of(Int2 extent) {
    return {{extent.x, extent.y, 1, 0}, {1 / static_cast<float>(extent.x), 1 / static_cast<float>(extent.y), 1, 0}};
  }
  static constexpr ImageSizeRows Of(uint32_t width, uint32_t height) {
    return Of({static_cast<int32_t>(width), static_cast<int32_t>(height)});
  }

  Int4 size;
  Float4 reciprocals;
};

// A number has a row to itself.
struct NumberRow {
  int32_t value = 0;
  int32_t reserved[3] = {};
};

// Each block begins with an unused row for each of the pass's buffers. Pitches count words; a parity of 1 is a bottom
// field.
struct DirectionalSpatialConstants {
  Int4 buffers[2] = {};
  ImageSizeRows field;
  NumberRow pitch;
  NumberRow parity;
};
ZYL_OFFSET(DirectionalSpatialConstants, parity, 5 * 16);

struct DirectionalTemporalConstants {
  static constexpr int32_t kBottomField = 0x1;
  static constexpr int32_t kWarmingUp = 0x8;  // neither the history nor the pull-down statistics mean anything yet

  Int4 buffers[6] = {};
  ImageSizeRows fields[5];
  NumberRow pitch;
  NumberRow flags;
};
ZYL_OFFSET(DirectionalTemporalConstants, flags, 17 * 16);

struct DirectionalChromaConstants {
  Int4 buffers[2] = {};
  ImageSizeRows fields[3];
  NumberRow pitch;
  NumberRow lumaPitch;
  NumberRow parity;
};
ZYL_OFFSET(DirectionalChromaConstants, parity, 10 * 16);

struct DirectionalPulldownConstants {
  Int4 buffers[1] = {};
  ImageSizeRows fields[2];
  NumberRow parity;
};
ZYL_OFFSET(DirectionalPulldownConstants, parity, 5 * 16);

}  // namespace zyl
