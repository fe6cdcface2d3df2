/*
 * Sizes the regions of the encode context buffer and turns them into offsets. For HEVC the sizes
 * are derived from the static subset; the planner then walks the regions with one running offset,
 * which ends up as the buffer size. The sizes are 64-bit throughout and are checked against the
 * 32-bit limit once, at the end.
 */
#include "encode/frontend/context_buffer.h"

#include <cstddef>

#include "zyl/bits.h"

namespace zyl {

// The plan may be used only after Ok: when the offsets do not fit, the layout has already been
// overwritten while the size still holds its former value.
Status PlanContextBuffer(const ContextBufferRegions& regions, ContextBufferPlan& plan) {
  if (regions.slots > H264ContextLayout::kMaxEntries) return Status::InvalidArgument;
  H264ContextLayout& layout = plan.layout;
  layout = {};
  layout.reserved = regions.configFlag ? 1 : 0;
  layout.values = layout.secondValues = {regions.lumaPitch, regions.chromaPitch};
  layout.entryCount = regions.slots;
  uint64_t offset = regions.analysisBytes;
  // Hands out the current offset and moves past the region. Two slots with 512 luma and 256 chroma
  // bytes, and nothing else, get 0 and 512, then 768 and 1,280, for a size of 1,536.
  const auto take = [&offset](uint64_t bytes) {
    const uint64_t at = offset;
    offset += bytes;
    return static_cast<uint32_t>(at);
  };
  for (uint32_t i = 0; i < regions.slots; ++i) {
    layout.entries[i] = {take(regions.lumaBytes), take(regions.chromaBytes)};
    if (regions.secondSet) layout.secondEntries[i] = {take(regions.lumaBytes), take(regions.chromaBytes)};
  }
  if (regions.secondSet) {
    for (size_t i = 0; i < 3; ++i) layout.further[i] = take(regions.lumaBytes);
  }
  if (regions.perPictureBytes != 0) {
    // Entry 3 is skipped and keeps its reset value.
    for (size_t i = 4; i < 6; ++i) layout.further[i] = take(regions.perPictureBytes);
  }
  // A 32-bit offset cannot name more; the offsets taken above are only kept when all of them fit.
  if (offset > UINT32_MAX) return Status::OutOfMemory;
  plan.size = static_cast<uint32_t>(offset);
  return Status::Ok;
}

ContextBufferRegions HevcContextRegions(const SarnHevcStaticSubset& subset, uint32_t slots, bool preEncode,
                                        bool configFlag) {
  constexpr uint32_t kMain10BitDepthSelector = 1;
  // The 64-bit type also carries the luma product below into 64 bits.
  const uint64_t sampleBytes = subset.outputColorBitDepth == kMain10BitDepthSelector ? 2 : 1;
  const uint64_t luma =
      AlignUp(sampleBytes * subset.alignedHeight * subset.referencePictureLumaPitch, kContextRegionAlignment);
  // The analysis area also brings in the second set of pictures, even when preencodeMode is 0.
  const bool analysis = subset.twoPassSearchCenterMapMode != 0 && preEncode;
  uint64_t analysisBytes = 0;
  if (analysis) {
    const uint64_t width = subset.alignedWidth, height = subset.alignedHeight;
    // For 1,920 × 1,088 the quarter picture is 480 × 272, or 8 × 5 = 40 blocks. The full picture
    // has 30 × 17 = 510, aligned to 512. That makes 4 × (52 × 40 + 512) = 10,368 bytes, aligned to
    // 10,496.
    const uint64_t quarterBlocks = DivideRoundUp(width / 4, 64) * DivideRoundUp(height / 4, 64);
    const uint64_t blocks = AlignUp(DivideRoundUp(width, 64) * DivideRoundUp(height, 64), 4);
    analysisBytes = AlignUp(4 * (52 * quarterBlocks + blocks), kContextRegionAlignment);
  }
  return {.configFlag = configFlag,
          .lumaPitch = subset.referencePictureLumaPitch,
          .chromaPitch = subset.referencePictureChromaPitch,
          .slots = slots,
          .lumaBytes = luma,
          .chromaBytes = AlignUp(sampleBytes * luma / 2, kContextRegionAlignment),
          .analysisBytes = analysisBytes,
          .secondSet = subset.preencodeMode != 0 || analysis};
}

}  // namespace zyl
