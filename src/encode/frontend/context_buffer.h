// The encode context buffer of both codecs: the reconstructed pictures of the DPB, a second set of them for the
// engine's pre-encode pass, its analysis area and the regions that follow, laid out one after another.
#pragma once

#include <cstdint>

#include "encode/backend/h264_package_records.h"
#include "encode/framework/subset_records.h"
#include "runtime/status.h"

namespace zyl {

inline constexpr uint32_t kContextRegionAlignment = 256;

struct ContextBufferRegions {
  bool configFlag = false;  // copied into the layout for the firmware
  uint32_t lumaPitch = 0;
  uint32_t chromaPitch = 0;
  uint32_t slots = 0;
  uint64_t lumaBytes = 0;  // of one picture
  uint64_t chromaBytes = 0;
  uint64_t analysisBytes = 0;    // at the start, 0 for none
  bool secondSet = false;        // a second picture per slot and three luma regions after them
  uint64_t perPictureBytes = 0;  // two regions at the end, 0 for none
};

struct ContextBufferPlan {
  H264ContextLayout layout;
  uint32_t size = 0;
};

// Places the regions in order. Answers OutOfMemory when the buffer would pass what a 32-bit offset names.
[[nodiscard]] Status PlanContextBuffer(const ContextBufferRegions& regions, ContextBufferPlan& plan);

// The HEVC regions: 16-bit samples for Main 10, whose chroma region is then as large as its luma region; the
// analysis area counts 64 × 64 blocks of the picture and of its quarter.
ContextBufferRegions HevcContextRegions(const SarnHevcStaticSubset& subset, uint32_t slots, bool preEncode,
                                        bool configFlag);

}  // namespace zyl
