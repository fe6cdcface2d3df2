// Where the encode context buffer puts the pictures of the DPB and the regions around them.

#include "encode/frontend/context_buffer.h"

#include <gmock/gmock.h>

#include "encode/encode_rig.h"
#include "encode/frontend/h264/picture_management.h"
#include "encode/frontend/hevc/temporal_patterns.h"
#include "encode/h264_stream.h"

namespace zyl::test {
namespace {

SarnHevcStaticSubset HevcSubset(uint32_t width, uint32_t height, uint32_t bitDepthSelector) {
  SarnHevcStaticSubset s{};
  s.alignedWidth = (width + 63) / 64 * 64;
  s.alignedHeight = (height + 15) / 16 * 16;
  s.referencePictureLumaPitch = s.referencePictureChromaPitch = (s.alignedWidth + 255) / 256 * 256;
  s.outputColorBitDepth = bitDepthSelector;
  return s;
}

TEST(ContextBuffer, HevcPicturesFollowEachOtherInTheirRegions) {
  struct Case {
    uint32_t bitDepthSelector;
    uint64_t luma, chroma;
  };
  const Case cases[] = {{0, 2'228'224, 1'114'112}, {1, 4'456'448, 4'456'448}, {2, 2'228'224, 1'114'112}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitDepthSelector);
    const ContextBufferRegions regions =
        HevcContextRegions(HevcSubset(1920, 1080, c.bitDepthSelector), HevcDpbSize(1, 0), false, true);
    EXPECT_EQ(regions.lumaPitch, 2048u);
    EXPECT_EQ(regions.lumaBytes, c.luma);
    EXPECT_EQ(regions.chromaBytes, c.chroma);
    ContextBufferPlan plan;
    ASSERT_EQ(PlanContextBuffer(regions, plan), Status::Ok);
    EXPECT_EQ(plan.layout.entryCount, 2u);
    EXPECT_EQ(plan.layout.reserved, 1u);
    EXPECT_EQ(plan.layout.entries[1].lumaOffset, c.luma + c.chroma);
    EXPECT_EQ(plan.layout.entries[1].chromaOffset, 2 * c.luma + c.chroma);
    EXPECT_EQ(plan.layout.entries[2].lumaOffset, 0u) << "beyond the slots";
    EXPECT_EQ(plan.size, 2 * (c.luma + c.chroma));
  }
}

TEST(ContextBuffer, TheAnalysisAreaComesFirstAndBringsTheSecondSet) {
  SarnHevcStaticSubset subset = HevcSubset(1920, 1080, 0);
  subset.twoPassSearchCenterMapMode = 1;
  EXPECT_FALSE(HevcContextRegions(subset, 2, false, false).secondSet) << "not without the engine's pre-encode";

  ContextBufferPlan plan;
  ASSERT_EQ(PlanContextBuffer(HevcContextRegions(subset, 2, true, false), plan), Status::Ok);
  // 52 words for each of 8 × 5 quarter-size blocks and one for each of 30 × 17 (to 512) blocks.
  constexpr uint32_t kAnalysis = 10'496, kLuma = 2'228'224, kChroma = 1'114'112;
  EXPECT_EQ(plan.layout.entries[0].lumaOffset, kAnalysis);
  EXPECT_EQ(plan.layout.secondEntries[0].lumaOffset, kAnalysis + kLuma + kChroma);
  EXPECT_EQ(plan.layout.entries[1].lumaOffset, kAnalysis + 2 * (kLuma + kChroma));
  EXPECT_EQ(plan.layout.further[0], kAnalysis + 4 * (kLuma + kChroma));
  EXPECT_EQ(plan.layout.further[2], kAnalysis + 4 * (kLuma + kChroma) + 2 * kLuma);
  EXPECT_EQ(plan.size, kAnalysis + 4 * (kLuma + kChroma) + 3 * kLuma);
}

TEST(ContextBuffer, ABufferBeyondWhatOffsetsNameIsRefused) {
  SarnHevcStaticSubset subset = HevcSubset(8192, 4352, 1);
  subset.preencodeMode = 1;
  const uint32_t slots = HevcDpbSize(4, 12);
  ASSERT_EQ(slots, 16u);
  ContextBufferRegions regions = HevcContextRegions(subset, slots, false, false);
  EXPECT_EQ(regions.lumaBytes, 71'303'168u);
  EXPECT_EQ(regions.chromaBytes, 71'303'168u);
  ContextBufferPlan plan;
  plan.size = 7;
  EXPECT_EQ(PlanContextBuffer(regions, plan), Status::OutOfMemory) << "4,777,312,256 bytes";
  EXPECT_EQ(plan.size, 7u);

  subset.preencodeMode = 0;
  ASSERT_EQ(PlanContextBuffer(HevcContextRegions(subset, slots, false, false), plan), Status::Ok);
  EXPECT_EQ(plan.size, 32 * 71'303'168u);
}

TEST(ContextBuffer, DpbSizesFollowThePattern) {
  const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {{1, 0, 2}, {2, 0, 2}, {3, 1, 4}, {4, 2, 6}, {4, 13, 17}};
  for (auto [layers, longTerm, slots] : cases)
    EXPECT_EQ(HevcDpbSize(layers, longTerm), slots) << layers << " " << longTerm;
}

// The H.264 context buffer at 1920 x 1080: luma of 2,048 × 1,088 bytes and half as much chroma for each picture.
class H264ContextBuffer : public EncodeRig {
 protected:
  H264ContextBuffer() { Start(); }

  // 1920 x 1080 coded as 1920 x 1088 in rows of 2,048 bytes.
  static SarnH264ParameterSubsets FullHd() {
    SarnH264ParameterSubsets subsets = Subsets(1920, 1080);
    subsets.staticSubset.referencePictureLumaPitch = subsets.staticSubset.referencePictureChromaPitch = 2048;
    return subsets;
  }
  // The size the node asks for; the fake resource refuses every buffer.
  uint32_t SizeFor(SarnH264PictureManagement& node, const SarnH264ParameterSubsets& subsets) {
    state.bufferSizes.clear();
    EXPECT_EQ(node.Initialize(device(), subsets, false), Status::Fail);
    EXPECT_EQ(state.bufferSizes.size(), 1u);
    return state.bufferSizes.empty() ? 0 : state.bufferSizes.back();
  }
};

TEST_F(H264ContextBuffer, HoldsTheSlotsOfItsFormAndTheRegionsItsModesAsk) {
  SarnH264PictureManagementProgressive frames(&resource);
  EXPECT_EQ(SizeFor(frames, FullHd()), 6'684'672u) << "one layer: two slots";

  SarnH264ParameterSubsets interlaced = FullHd();
  interlaced.staticSubset.progressiveOnly = 0;
  interlaced.staticSubset.maxNumReferenceFrames = 2;
  const struct {
    uint32_t secondSet, analysis;
    uint32_t bytes;
  } cases[] = {{0, 0, 13'369'344}, {1, 0, 33'423'360}, {0, 1, 33'464'320}};
  for (const auto& c : cases) {
    interlaced.staticSubset.preencodeMode = c.secondSet;
    interlaced.staticSubset.twoPassSearchCenterMapMode = c.analysis;
    SarnH264PictureManagementInterlacing fields(&resource);
    EXPECT_EQ(SizeFor(fields, interlaced), c.bytes) << c.secondSet << " " << c.analysis;
  }
}

// The analysis area counts the macroblocks and the quarter picture's blocks; the frame form rounds both counts up to
// a multiple of 4, the field form does not. 128 x 304: 152 macroblocks and 10 quarter blocks, 12 when rounded;
// 112 x 80: 35 macroblocks, 36 when rounded, and 4 quarter blocks. Each with its second set and three extra regions.
TEST_F(H264ContextBuffer, TheFrameFormRoundsTheAnalysisCountsAndTheFieldFormDoesNot) {
  const auto analysed = [](uint32_t width, uint32_t height, bool fields) {
    SarnH264ParameterSubsets subsets = Subsets(width, height);
    subsets.staticSubset.referencePictureLumaPitch = subsets.staticSubset.referencePictureChromaPitch =
        (subsets.staticSubset.alignedWidth + 255) / 256 * 256;
    subsets.staticSubset.twoPassSearchCenterMapMode = 1;
    if (fields) {
      subsets.staticSubset.progressiveOnly = 0;
      subsets.staticSubset.maxNumReferenceFrames = 2;
    }
    return subsets;
  };
  SarnH264PictureManagementProgressive frames(&resource);
  // 4 × (152 + 4 × 12) = 800 bytes, to 1,024; two slots of 77,824 + 38,912 bytes, twice, and three of 77,824.
  EXPECT_EQ(SizeFor(frames, analysed(128, 304, false)), 701'440u);
  // 4 × (36 + 4 × 4) = 208 bytes, to 256.
  SarnH264PictureManagementProgressive small(&resource);
  EXPECT_EQ(SizeFor(small, analysed(112, 80, false)), 184'576u);
  // 4 × (152 + 4 × 10) = 768 bytes; four slots, twice, and three extra regions.
  SarnH264PictureManagementInterlacing fields(&resource);
  EXPECT_EQ(SizeFor(fields, analysed(128, 304, true)), 1'168'128u);
}

}  // namespace
}  // namespace zyl::test
