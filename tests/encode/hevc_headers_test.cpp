// The HEVC header units that the driver writes, read back by ffmpeg's independent parser.

#include <gmock/gmock.h>

#include "encode/frontend/hevc/picture_management.h"
#include "encode/frontend/hevc/temporal_patterns.h"
#include "encode/h264_stream.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using PM = SarnHevcPictureManagement;
using Template = SarnHevcSliceHeaderTemplate;

// A progressive stream of that size, with the fields that are not named here left at 0, which
// keeps SAO and deblocking on. Tests change single fields of the result before generating from it.
SarnHevcParameterSubsets Subsets(uint32_t width, uint32_t height, uint32_t layers = 1, uint32_t longTerm = 0) {
  SarnHevcParameterSubsets subsets{};
  SarnHevcStaticSubset& s = subsets.staticSubset;
  s.level = 123;
  // The width rounds up to blocks of 64 but the height only to 16, so 1000 x 500 is coded as 1024
  // x 512 and 1920 x 1080 as 1920 x 1088.
  s.alignedWidth = (width + 63) / 64 * 64;
  s.alignedHeight = (height + 15) / 16 * 16;
  // The window counts in chroma samples, two luma samples each in 4:2:0: 1088 - 1080 gives an
  // offset of 4.
  s.confirmanceWindowRight = (s.alignedWidth - width) / 2;
  s.confirmanceWindowBottom = (s.alignedHeight - height) / 2;
  s.ctbSize = 64;
  s.minimumCUSize = 8;
  s.loopFilterAcrossSlicesEnabled = 1;
  s.maxNumLtrFrames = longTerm;
  s.maxNumTemporalLayers = layers;
  return subsets;
}

// Runs a generator twice: a null buffer makes it report the length, and the second call then
// writes into a buffer of exactly that size. The measured length must therefore be enough, or the
// second call fails.
sim::ByteVector Unit(Status (*generate)(const SarnHevcParameterSubsets&, void*, uint32_t*, bool),
                     const SarnHevcParameterSubsets& subsets) {
  uint32_t size = 0;
  EXPECT_EQ(generate(subsets, nullptr, &size, false), Status::Ok);
  sim::ByteVector bytes(size);
  EXPECT_EQ(generate(subsets, bytes.data(), &size, false), Status::Ok);
  return bytes;
}

// The picture parameter set needs its own helper, because its generator also takes the rate
// control settings and a further flag and so does not fit the function pointer of Unit.
sim::ByteVector Pps(const SarnHevcParameterSubsets& subsets) {
  sim::ByteVector bytes(256);
  uint32_t size = bytes.size();
  EXPECT_EQ(PM::GeneratePPS(subsets, subsets.rateControlSessionInit, false, bytes.data(), &size, false), Status::Ok);
  bytes.resize(size);
  return bytes;
}

sim::ByteVector ParameterSets(const SarnHevcParameterSubsets& subsets) {
  // The order matters to a parser: the sequence set refers to the video set, and the picture set
  // to the sequence set.
  return Unit(PM::GenerateVPS, subsets) + Unit(PM::GenerateSPS, subsets) + Pps(subsets);
}

// Word-form bytes in stream order.
sim::ByteVector WordBytes(std::span<const uint32_t> words, uint32_t size) {
  sim::ByteVector bytes;
  // The first byte in the stream is the top byte of a word, so 0x28014060 gives 28 01 40 60. The
  // size is the exact length, which drops the padding of the last word.
  for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4))));
  return bytes;
}

// A slice segment NAL unit from the template, as the firmware completes the first segment of a picture: first slice,
// SAO off, slice_qp_delta 0, then a few bytes of slice data that only a decoder would read.
sim::ByteVector Slice(const Template& header, bool deblockingDisabled) {
  std::vector<bool> bits;
  // Appends the low bits of a value, the highest of them first.
  const auto put = [&](uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) bits.push_back((value >> i & 1) != 0);
  };
  uint32_t byte = 0;
  for (const Template::Entry& entry : header.entries) {
    switch (entry.operation) {
      case Template::kCopyBits:
        // Segments here start on whole bytes, where the H.264 template starts them on whole words:
        // one of 3 bits uses a byte, and the next begins with the byte after it.
        for (uint32_t i = 0; i < entry.bitCount; ++i)
          put(header.bits[(byte * 8 + i) / 32] >> (31 - (byte * 8 + i) % 32) & 1, 1);
        byte += (entry.bitCount + 7) / 8;
        break;
      case Template::kFirstSliceSegmentInPic: put(1, 1); break;
      // Two flags, one for luma and one for chroma.
      case Template::kSaoFlags: put(0, 2); break;
      // slice_qp_delta is a signed Exp-Golomb code, in which 0 is the single bit 1.
      case Template::kSliceQpDelta: put(1, 1); break;
      case Template::kLoopFilterAcrossSlices:
        // The syntax has this flag only if the slice uses SAO or deblocking. SAO is off in this
        // slice, so deblocking alone decides; a bit too many or too few would shift the rest of
        // the header.
        if (!deblockingDisabled) put(1, 1);
        break;
      default: break;
    }
    // The breaks above leave only the switch, so the end of the list is tested again here to leave
    // the loop.
    if (entry.operation == Template::kEnd) break;
  }
  put(1, 1);  // byte_alignment
  while (bits.size() % 8 != 0) put(0, 1);
  for (uint32_t i = 0; i < 4; ++i) put(0xA5, 8);
  sim::ByteVector unit = {0, 0, 0, 1};
  // Counts the zero bytes just written, for emulation prevention: two zeros may not be followed by
  // a byte of 3 or less, since that could look like a start code. 00 00 01 becomes 00 00 03 01.
  uint32_t zeros = 0;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t value = 0;
    for (size_t j = 0; j < 8; ++j) value = static_cast<uint8_t>(value << 1 | bits[i + j]);
    // The first 16 bits are the NAL unit header, which is never escaped. The count restarts after
    // an inserted 3, so four zero bytes become 00 00 03 00 00.
    if (i >= 16 && zeros >= 2 && value <= 3) {
      unit.push_back(3);
      zeros = 0;
    }
    unit.push_back(value);
    zeros = value == 0 ? zeros + 1 : 0;
  }
  return unit;
}

// Describes a slice that agrees with the parameter sets made from the same subset. The number of
// reference sets and the width of the picture order count must match the sequence set, or a parser
// would read the later fields at the wrong place.
SarnHevcSliceHeaderRequest Request(const SarnHevcParameterSubsets& subsets, NalKind kind, uint32_t temporalId = 0) {
  const SarnHevcStaticSubset& s = subsets.staticSubset;
  const auto& pattern = HevcTemporalLayerPattern(s.maxNumTemporalLayers);
  // Picture type 0 is for the intra kinds and 1 for the rest. An rpsIndex of -1 refers to no set
  // of the sequence parameter set, and five merge candidates are written as
  // five_minus_max_num_merge_cand 0.
  return {.pictureType = kind == NalKind::Idr || kind == NalKind::Cra ? 0u : 1u,
          .nalKind = kind,
          .temporalId = temporalId,
          .rpsCount = pattern.rpsCount,
          .rpsIndex = -1,
          .longTermSlotCount = s.maxNumLtrFrames,
          .log2PocLsbModulus = HevcLog2PocLsbModulus(s.maxNumTemporalLayers),
          .maxMergeCandidates = 5,
          .loopFilterAcrossSlices = s.loopFilterAcrossSlicesEnabled,
          .deblockingDisabled = s.deblockingFilterDisabled,
          .saoEnabled = static_cast<uint8_t>(!s.saoDisabled)};
}

Template Header(const SarnHevcSliceHeaderRequest& request) {
  Template header;
  PM::GenerateSliceHeader(&request, &header);
  return header;
}

sim::ByteVector IdrSlice(const SarnHevcParameterSubsets& subsets) {
  // The deblocking setting comes from the same subset as the picture parameter set, so that the
  // slice has the filter flag exactly when a parser expects it.
  return Slice(Header(Request(subsets, NalKind::Idr)), subsets.staticSubset.deblockingFilterDisabled);
}

// The tests call static generators and none of them asks for the device itself, so SetUp brings it
// up for them.
class HevcHeadersTest : public DeviceTest {
 protected:
  void SetUp() override { device(); }
};

TEST_F(HevcHeadersTest, AFourLayerStreamWithLongTermPicturesParses) {
  const auto subsets = Subsets(1920, 1080, 4, 2);
  const sim::ByteVector stream = ParameterSets(subsets) + IdrSlice(subsets);
  EXPECT_THAT(ParseWarnings(stream, ".hevc"), IsEmpty());
  const std::string trace = TraceHeaders(stream, ".hevc");
  EXPECT_THAT(TracedValues(trace, "pic_width_in_luma_samples"), ElementsAre(1920));
  EXPECT_THAT(TracedValues(trace, "pic_height_in_luma_samples"), ElementsAre(1088));
  EXPECT_THAT(TracedValues(trace, "conformance_window_flag"), ElementsAre(1));
  EXPECT_THAT(TracedValues(trace, "conf_win_right_offset"), ElementsAre(0));
  // An offset of 4 chroma rows hides the 8 luma rows between 1080 and 1088.
  EXPECT_THAT(TracedValues(trace, "conf_win_bottom_offset"), ElementsAre(4));
  EXPECT_THAT(TracedValues(trace, "vps_max_sub_layers_minus1"), ElementsAre(3));
  EXPECT_THAT(TracedValues(trace, "sps_max_sub_layers_minus1"), ElementsAre(3));
  // Profile flags are written for each layer below the highest, so four layers give three in each
  // set.
  EXPECT_EQ(TracedValues(trace, "sub_layer_profile_present_flag\\[\\d\\]").size(), 6u) << "three in each of VPS, SPS";
  // One value although there are four layers: the buffering needs are given once and hold for all
  // of them.
  EXPECT_THAT(TracedValues(trace, "vps_max_dec_pic_buffering_minus1\\[\\d\\]"), ElementsAre(5));
  EXPECT_THAT(TracedValues(trace, "sps_max_dec_pic_buffering_minus1\\[\\d\\]"), ElementsAre(5));
  EXPECT_THAT(TracedValues(trace, "num_short_term_ref_pic_sets"), ElementsAre(8));
  // 1 + 4 makes 5 bits, so the low part of the picture order count wraps at 32.
  EXPECT_THAT(TracedValues(trace, "log2_max_pic_order_cnt_lsb_minus4"), ElementsAre(1));
  EXPECT_THAT(TracedValues(trace, "long_term_ref_pics_present_flag"), ElementsAre(1));
  EXPECT_THAT(TracedValues(trace, "num_long_term_ref_pics_sps"), ElementsAre(0));
  // One count for each of the eight reference sets. They add up to 12, the length of the two lists
  // that follow.
  EXPECT_THAT(TracedValues(trace, "num_negative_pics"), ElementsAre(1, 1, 2, 1, 2, 2, 2, 1));
  // Each distance is stored less one and counts from the picture before it in the set. The third
  // set holds 0 and 1, which means the pictures 1 and 3 back; the sixth holds 1 and 3, which means
  // 2 and 6 back.
  EXPECT_THAT(TracedValues(trace, "delta_poc_s0_minus1\\[\\d\\]"), ElementsAre(0, 1, 0, 1, 3, 0, 3, 1, 3, 0, 5, 7));
  // In every set of two the nearer picture is used and the farther one is not: it is only kept for
  // later pictures.
  EXPECT_THAT(TracedValues(trace, "used_by_curr_pic_s0_flag\\[\\d\\]"),
              ElementsAre(1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1));
  // The smallest block is 8, or 2 to the power 3, stored as 0. Three doublings lead from there to
  // the blocks of 64.
  EXPECT_THAT(TracedValues(trace, "log2_min_luma_coding_block_size_minus3"), ElementsAre(0));
  EXPECT_THAT(TracedValues(trace, "log2_diff_max_min_luma_coding_block_size"), ElementsAre(3));
  EXPECT_THAT(TracedValues(trace, "max_transform_hierarchy_depth_intra"), ElementsAre(4));
  EXPECT_THAT(TracedValues(trace, "pcm_enabled_flag"), ElementsAre(0));
  EXPECT_THAT(TracedValues(trace, "first_slice_segment_in_pic_flag"), ElementsAre(1));
}

TEST_F(HevcHeadersTest, SizeAndBitDepthFollowTheSubset) {
  struct Case {
    uint32_t width, height, bitDepth;
    int64_t codedWidth, codedHeight, window, profile, compatibleWithMain, bitDepthMinus8;
  };
  // Depth code 1 selects Main 10, profile 2 with 8 + 2 bits, while codes 0 and 2 both give Main
  // with 8 bits. 1280 x 720 is already aligned, since 720 is 45 x 16, and so needs no window; the
  // other two sizes do.
  const Case cases[] = {{1280, 720, 0, 1280, 720, 0, 1, 1, 0},
                        {1920, 1080, 1, 1920, 1088, 1, 2, 0, 2},
                        {1000, 500, 2, 1024, 512, 1, 1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto subsets = Subsets(c.width, c.height);
    subsets.staticSubset.outputColorBitDepth = c.bitDepth;
    const sim::ByteVector stream = ParameterSets(subsets) + IdrSlice(subsets);
    EXPECT_THAT(ParseWarnings(stream, ".hevc"), IsEmpty());
    const std::string trace = TraceHeaders(stream, ".hevc");
    EXPECT_THAT(TracedValues(trace, "pic_width_in_luma_samples"), ElementsAre(c.codedWidth));
    EXPECT_THAT(TracedValues(trace, "pic_height_in_luma_samples"), ElementsAre(c.codedHeight));
    EXPECT_THAT(TracedValues(trace, "conformance_window_flag"), ElementsAre(c.window));
    // Two values, because the video and the sequence parameter set each carry the profile.
    EXPECT_THAT(TracedValues(trace, "general_profile_idc"), ElementsAre(c.profile, c.profile));
    EXPECT_THAT(TracedValues(trace, "general_profile_compatibility_flag\\[1\\]"),
                ElementsAre(c.compatibleWithMain, c.compatibleWithMain));
    // Every picture is a progressive frame, unpacked, in both the video and the sequence parameter sets.
    const std::pair<const char*, int64_t> constraints[] = {{"general_progressive_source_flag", 1},
                                                           {"general_interlaced_source_flag", 0},
                                                           {"general_non_packed_constraint_flag", 1},
                                                           {"general_frame_only_constraint_flag", 1}};
    for (const auto& [name, value] : constraints)
      EXPECT_THAT(TracedValues(trace, name), ElementsAre(value, value)) << name;
    EXPECT_THAT(TracedValues(trace, "bit_depth_luma_minus8"), ElementsAre(c.bitDepthMinus8));
    EXPECT_THAT(TracedValues(trace, "bit_depth_chroma_minus8"), ElementsAre(c.bitDepthMinus8));
    // With a single layer 4 bits of the picture order count suffice, the least that the syntax
    // allows.
    EXPECT_THAT(TracedValues(trace, "log2_max_pic_order_cnt_lsb_minus4"), ElementsAre(0));
    EXPECT_THAT(TracedValues(trace, "long_term_ref_pics_present_flag"), ElementsAre(0));
    EXPECT_THAT(TracedValues(trace, "vui_parameters_present_flag"), ElementsAre(0));
  }
}

TEST_F(HevcHeadersTest, TheVuiGroupsAreWrittenAsStored) {
  auto subsets = Subsets(640, 360);
  SarnHevcVuiGroups vui{};
  // Each group begins with its presence flag, followed by the values. Aspect ratio code 255 is the
  // extended form, the only one in which width and height are written.
  vui.aspectRatio = {1, {255, 4, 3}};
  vui.videoSignal = {1, {5, 1, 1, 9, 16, 9}};
  vui.chromaLocation = {1, {2, 2}};
  vui.displayWindow = {1, {0, 8, 0, 4}};
  // 1001 units in a tick of a 60000 scale; the 1 after them says that the picture order count is
  // proportional to time, so the last value is written as well.
  vui.timing = {1, {1001, 60000, 1, 0}};
  WriteVui(subsets.staticSubset, vui);
  std::string trace = TraceHeaders(ParameterSets(subsets) + IdrSlice(subsets), ".hevc");
  EXPECT_THAT(TracedValues(trace, "aspect_ratio_idc"), ElementsAre(255));
  EXPECT_THAT(TracedValues(trace, "sar_height"), ElementsAre(3));
  EXPECT_THAT(TracedValues(trace, "transfer_characteristics"), ElementsAre(16));
  EXPECT_THAT(TracedValues(trace, "chroma_sample_loc_type_bottom_field"), ElementsAre(2));
  EXPECT_THAT(TracedValues(trace, "def_disp_win_right_offset"), ElementsAre(8));
  EXPECT_THAT(TracedValues(trace, "def_disp_win_bottom_offset"), ElementsAre(4));
  EXPECT_THAT(TracedValues(trace, "vui_time_scale"), ElementsAre(60000));
  EXPECT_THAT(TracedValues(trace, "vui_num_ticks_poc_diff_one_minus1"), ElementsAre(0));
  // No group supplies overscan information, so it is absent.
  EXPECT_THAT(TracedValues(trace, "overscan_info_present_flag"), ElementsAre(0));

  // The second round checks what is left out: code 1 names a fixed aspect ratio, so 4 and 3 are
  // not written, and the 7 is dropped because the flag before it is 0.
  vui = {};
  vui.aspectRatio = {1, {1, 4, 3}};
  vui.timing = {1, {1001, 30000, 0, 7}};
  // Writes over the same subset on purpose: the video signal and display window of the first round
  // must disappear, and not linger from before.
  WriteVui(subsets.staticSubset, vui);
  trace = TraceHeaders(ParameterSets(subsets) + IdrSlice(subsets), ".hevc");
  EXPECT_THAT(TracedValues(trace, "sar_width"), IsEmpty());
  EXPECT_THAT(TracedValues(trace, "video_signal_type_present_flag"), ElementsAre(0));
  EXPECT_THAT(TracedValues(trace, "vui_num_ticks_poc_diff_one_minus1"), IsEmpty());
  EXPECT_THAT(TracedValues(trace, "default_display_window_flag"), ElementsAre(0));
}

TEST_F(HevcHeadersTest, ThePictureParameterSetCarriesTheCodingTools) {
  struct Case {
    uint32_t rateControl, qpMap, adaptive;
    uint8_t deblockingDisabled;
    int64_t qpDelta;
  };
  // A rate control method of 1, a QP map or an adaptive value of 1 is each enough for QP changes
  // inside a picture; an adaptive value of 2 is not. The last case also turns deblocking off.
  const Case cases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 0, 1, 1}, {0, 0, 1, 0, 1}, {0, 0, 2, 1, 0}};
  for (const Case& c : cases) {
    auto subsets = Subsets(640, 360);
    SarnHevcStaticSubset& s = subsets.staticSubset;
    subsets.rateControlSessionInit.rateControlMethod = c.rateControl;
    subsets.rateControlSessionInit.parameter57 = c.adaptive;
    s.qpMapEnabled = static_cast<uint8_t>(c.qpMap);
    s.deblockingFilterDisabled = c.deblockingDisabled;
    // The field is unsigned and holds the two's complement, so -3 goes in as 0xFFFFFFFD and must
    // come out of the stream as -3.
    s.cbQpOffset = static_cast<uint32_t>(-3);
    s.crQpOffset = 2;
    s.betaOffsetDiv2 = static_cast<uint32_t>(-1);
    s.tcOffsetDiv2 = 3;
    s.log2ParallelMergeLevelMinus2 = 2;
    s.constrainedIntraPredEnabled = 1;
    const sim::ByteVector stream = ParameterSets(subsets) + IdrSlice(subsets);
    EXPECT_THAT(ParseWarnings(stream, ".hevc"), IsEmpty());
    const std::string trace = TraceHeaders(stream, ".hevc");
    EXPECT_THAT(TracedValues(trace, "cu_qp_delta_enabled_flag"), ElementsAre(c.qpDelta));
    // The depth is in the stream only if the flag before it is 1, so the number of matches equals
    // the flag.
    EXPECT_EQ(TracedValues(trace, "diff_cu_qp_delta_depth").size(), static_cast<size_t>(c.qpDelta));
    EXPECT_THAT(TracedValues(trace, "pps_cb_qp_offset"), ElementsAre(-3));
    EXPECT_THAT(TracedValues(trace, "pps_cr_qp_offset"), ElementsAre(2));
    EXPECT_THAT(TracedValues(trace, "pps_deblocking_filter_disabled_flag"), ElementsAre(c.deblockingDisabled));
    // With deblocking disabled the filter offsets are not written at all, even though the subset
    // still holds them.
    EXPECT_EQ(TracedValues(trace, "pps_beta_offset_div2"),
              c.deblockingDisabled ? std::vector<int64_t>{} : std::vector<int64_t>{-1});
    EXPECT_THAT(TracedValues(trace, "log2_parallel_merge_level_minus2"), ElementsAre(2));
    EXPECT_THAT(TracedValues(trace, "constrained_intra_pred_flag"), ElementsAre(1));
    EXPECT_THAT(TracedValues(trace, "sign_data_hiding_enabled_flag"), ElementsAre(0));
    // This flag allows each slice to choose its CABAC tables, so the P slice headers carry a
    // cabac_init_flag.
    EXPECT_THAT(TracedValues(trace, "cabac_init_present_flag"), ElementsAre(1));
  }
}

TEST_F(HevcHeadersTest, ParameterSetsComeInBothFormsAndMeasureThemselves) {
  const auto subsets = Subsets(1920, 1080, 4, 2);
  const sim::ByteVector bytes = Unit(PM::GenerateSPS, subsets);
  // The checks below need a length that is not a multiple of 4; otherwise the rounded and the
  // exact size would be the same.
  ASSERT_NE(bytes.size() % 4, 0u) << "a length that the word form must round up";

  // A fill pattern, so that any write where none is due shows up.
  std::vector<uint32_t> words(64, 0xEEEEEEEE);
  const uint32_t wholeWords = (bytes.size() + 3) / 4 * 4;
  // One byte short of the rounded size. This may still hold the exact length, yet the word form
  // refuses it, because it writes whole words.
  uint32_t size = wholeWords - 1;
  EXPECT_EQ(PM::GenerateSPS(subsets, words.data(), &size, true), Status::InvalidArgument);
  EXPECT_EQ(size, wholeWords - 1) << "untouched";
  EXPECT_EQ(words[0], 0xEEEEEEEE);
  size = wholeWords;
  ASSERT_EQ(PM::GenerateSPS(subsets, words.data(), &size, true), Status::Ok);
  EXPECT_EQ(size, bytes.size()) << "the exact length, also in words";
  // Unpacked from its words, the unit must equal the byte form.
  EXPECT_EQ(WordBytes(words, size), bytes);
  // The first word behind the stated capacity must keep the fill pattern.
  EXPECT_EQ(words[wholeWords / 4], 0xEEEEEEEE);

  // The byte form has no rounding, so here one byte less than the exact length is too small. A
  // refused call must leave no partial unit behind.
  sim::ByteVector small(bytes.size() - 1, 0xEE);
  size = small.size();
  EXPECT_EQ(PM::GenerateSPS(subsets, small.data(), &size, false), Status::InvalidArgument);
  EXPECT_THAT(small, Each(0xEE));

  // Without a size the generator knows no capacity and cannot report a length, so it asserts and
  // fails.
  ExpectAssertion("Invalid pointer");
  EXPECT_NE(PM::GenerateVPS(subsets, small.data(), nullptr, false), Status::Ok);
}

TEST_F(HevcHeadersTest, HdrMetadataGoesOutAsPrefixSei) {
  // The first x value has bits above the 16 of its field. Bit 16 must be cut off and bit 15 kept,
  // which leaves 13250 + 0x8000 = 46018 in the stream.
  SarnHevcHdrMetadata hdr{.colorVolumeMode = 1,
                          .displayPrimariesX = {0x18000 | 13250, 7500, 34000},
                          .displayPrimariesY = {34500, 3000, 16000},
                          .whitePointX = 15635,
                          .whitePointY = 16450,
                          .maxDisplayMasteringLuminance = 10000000,
                          .minDisplayMasteringLuminance = 50,
                          .lightLevelMode = 1,
                          .maxContentLightLevel = 1000,
                          .maxPictureAverageLightLevel = 400};
  std::vector<uint32_t> words(16, 0xEEEEEEEE);
  uint32_t size = 0;
  ASSERT_EQ(PM::GenerateSEIDisplayColorVolume(hdr, nullptr, &size), Status::Ok);
  // The 33 bytes are a start code of 4, a header of 2, the payload type and size, 24 of payload
  // and the trailing byte. The minimum luminance of 50 is 00 00 00 32 and becomes 00 00 03 00 32.
  EXPECT_EQ(size, 34u) << "33 and the emulation byte that the minimum luminance needs";
  // These units come in words, so 34 bytes need room for 36: 35 is refused with nothing written,
  // and 36 is accepted while the exact 34 is reported.
  size = 35;
  EXPECT_EQ(PM::GenerateSEIDisplayColorVolume(hdr, words.data(), &size), Status::InvalidArgument);
  EXPECT_EQ(words[0], 0xEEEEEEEE);
  size = 36;
  ASSERT_EQ(PM::GenerateSEIDisplayColorVolume(hdr, words.data(), &size), Status::Ok);
  EXPECT_EQ(size, 34u);
  const sim::ByteVector colourVolume = WordBytes(words, size);

  std::ranges::fill(words, 0xEEEEEEEE);
  // The same rule at another length: 13 bytes need 16.
  size = 15;
  EXPECT_EQ(PM::GenerateSEIContentLightLevelInfo(hdr, words.data(), &size), Status::InvalidArgument);
  size = 16;
  ASSERT_EQ(PM::GenerateSEIContentLightLevelInfo(hdr, words.data(), &size), Status::Ok);
  EXPECT_EQ(size, 13u);
  const sim::ByteVector lightLevel = WordBytes(words, size);

  const auto subsets = Subsets(640, 360);
  // A prefix SEI belongs before the slices of its picture, so both go between the parameter sets
  // and the slice.
  const sim::ByteVector stream = ParameterSets(subsets) + colourVolume + lightLevel + IdrSlice(subsets);
  EXPECT_THAT(ParseWarnings(stream, ".hevc"), IsEmpty());
  const std::string trace = TraceHeaders(stream, ".hevc");
  EXPECT_THAT(TracedValues(trace, "display_primaries_x\\[\\d\\]"), ElementsAre(13250 + 0x8000, 7500, 34000));
  EXPECT_THAT(TracedValues(trace, "display_primaries_y\\[\\d\\]"), ElementsAre(34500, 3000, 16000));
  EXPECT_THAT(TracedValues(trace, "white_point_y"), ElementsAre(16450));
  EXPECT_THAT(TracedValues(trace, "max_display_mastering_luminance"), ElementsAre(10000000));
  EXPECT_THAT(TracedValues(trace, "min_display_mastering_luminance"), ElementsAre(50));
  EXPECT_THAT(TracedValues(trace, "max_content_light_level"), ElementsAre(1000));
  EXPECT_THAT(TracedValues(trace, "max_pic_average_light_level"), ElementsAre(400));
}

TEST_F(HevcHeadersTest, TheAccessUnitDelimiterNamesLayerAndPictureTypes) {
  const auto subsets = Subsets(640, 360, 4);
  sim::ByteVector stream = ParameterSets(subsets);
  // Pairs of picture type and temporal layer. In the stream the types 0, 1, 2 and 5 become
  // pic_type 0, 1, 1 and 2.
  const std::pair<uint32_t, uint32_t> units[] = {{0, 0}, {1, 3}, {2, 2}, {5, 1}};
  for (auto [type, temporalId] : units) {
    std::vector<sim::ByteVector> forms;
    for (bool wordForm : {false, true}) {
      std::vector<uint32_t> words(4, 0xEEEEEEEE);
      uint32_t size = 16;
      PM::GenerateAUD(type, temporalId, words.data(), &size, wordForm);
      // A start code of 4 bytes, a header of 2 and one byte with the three bits of pic_type and
      // the trailing bits.
      EXPECT_EQ(size, 7u);
      // The seven bytes end within the second word, so the third and fourth would still show the
      // fill pattern if the generator did not clear them.
      EXPECT_THAT(std::span(words).subspan(2), Each(0u)) << "the rest of the buffer is cleared";
      const auto* pBytes = reinterpret_cast<const uint8_t*>(words.data());
      // The word form is unpacked from the top byte of each word, while the byte form is read as
      // it lies in memory. After that the two must be equal.
      forms.push_back(wordForm ? WordBytes(words, size) : sim::ByteVector(pBytes, pBytes + size));
    }
    EXPECT_EQ(forms[0], forms[1]);
    stream = stream + forms[1];
  }
  stream = stream + IdrSlice(subsets);
  const std::string trace = TraceHeaders(stream, ".hevc");
  EXPECT_THAT(TracedValues(trace, "pic_type"), ElementsAre(0, 1, 1, 2));
  // The header stores the layer plus one, so layers 3, 2 and 1 appear as 4, 3 and 2. Other units
  // add further values, hence the superset.
  EXPECT_THAT(TracedValues(trace, "nuh_temporal_id_plus1"), testing::IsSupersetOf({4, 3, 2}));
}

TEST_F(HevcHeadersTest, AnIdrTemplateLeavesTheFirmwareItsFields) {
  auto subsets = Subsets(1920, 1080);
  const Template header = Header(Request(subsets, NalKind::Idr));
  std::vector<std::pair<uint32_t, uint32_t>> operations;
  for (const Template::Entry& entry : header.entries) operations.emplace_back(entry.operation, entry.bitCount);
  using P = std::pair<uint32_t, uint32_t>;
  // Operation 2 is the copy step and its second number the bit count. The 16 bits are the NAL unit
  // header; the firmware's fields take no bits from the template. Copies of zero bits remain where
  // nothing stands between two of those fields.
  EXPECT_THAT(operations, ElementsAre(P{2, 16}, P{3, 0}, P{2, 2}, P{4, 0}, P{1, 0}, P{2, 3}, P{6, 0}, P{2, 0}, P{5, 0},
                                      P{2, 0}, P{7, 0}, P{2, 0}, P{0, 0}, P{0, 0}, P{0, 0}, P{0, 0}));
  // Each segment starts on a byte: 0x2801 is the header, with 0x28 >> 1 = 20, then 0x40 holds the
  // two bits 01, and 0x60 holds 011, the code of slice_type 2.
  EXPECT_EQ(header.bits[0], 0x28014060u) << "IDR_N_LP header, no_output_of_prior_pics and PPS id, slice_type 2";
  EXPECT_THAT(std::span(header.bits).subspan(1), Each(0u));
}

TEST_F(HevcHeadersTest, SliceHeadersParseForEveryKindOfPicture) {
  auto subsets = Subsets(640, 360, 4, 2);
  subsets.staticSubset.saoDisabled = 1;
  auto cra = Request(subsets, NalKind::Cra);
  // Chosen beyond the 5 bits that four layers use, so that only 33 - 32 = 1 may reach the stream.
  cra.pocLsb = 33;
  auto tsa = Request(subsets, NalKind::ReferenceSubLayer, 2);
  tsa.pocLsb = 2;
  // Refers to one of the eight sets in the sequence parameter set, while the other slices here
  // name none.
  tsa.rpsIndex = 5;
  tsa.cabacInitFlag = 1;
  tsa.maxMergeCandidates = 2;
  auto trail = Request(subsets, NalKind::BaseLayer);
  trail.pocLsb = 8;
  trail.rpsIndex = -1;
  trail.longTermEntryCount = 2;
  // The two entries differ in the upper part of the picture order count: only the first has it, so
  // only one delta_poc_msb_cycle_lt is expected below.
  trail.longTermEntries[0] = {.pocLsb = 4, .msbPresent = 1, .msbCycleDelta = 1, .usedByCurrent = 1};
  trail.longTermEntries[1] = {.pocLsb = 20};

  sim::ByteVector stream = ParameterSets(subsets) + IdrSlice(subsets);
  for (const auto& request : {cra, tsa, trail}) stream = stream + Slice(Header(request), false);
  const std::string trace = TraceHeaders(stream, ".hevc");
  EXPECT_THAT(TracedValues(trace, "nal_unit_type"), testing::IsSupersetOf({20, 21, 3, 1}));
  // Values come in stream order: IDR, CRA, then the two P slices. Fields that a slice type lacks
  // shorten the lists that follow.
  EXPECT_THAT(TracedValues(trace, "slice_type"), ElementsAre(2, 2, 1, 1));
  // Only the IDR and CRA slices have this flag.
  EXPECT_THAT(TracedValues(trace, "no_output_of_prior_pics_flag"), ElementsAre(0, 0));
  EXPECT_THAT(TracedValues(trace, "slice_pic_order_cnt_lsb"), ElementsAre(1, 2, 8)) << "IDR has none, 33 wraps";
  EXPECT_THAT(TracedValues(trace, "short_term_ref_pic_set_sps_flag"), ElementsAre(0, 1, 0));
  EXPECT_THAT(TracedValues(trace, "short_term_ref_pic_set_idx"), ElementsAre(5));
  EXPECT_THAT(TracedValues(trace, "num_long_term_pics"), ElementsAre(0, 0, 2));
  EXPECT_THAT(TracedValues(trace, "poc_lsb_lt\\[\\d\\]"), ElementsAre(4, 20));
  EXPECT_THAT(TracedValues(trace, "delta_poc_msb_cycle_lt\\[\\d\\]"), ElementsAre(1));
  // Only the P slices have this field and the next, where 5 - 2 merge candidates are written as 3
  // and 5 - 5 as 0.
  EXPECT_THAT(TracedValues(trace, "cabac_init_flag"), ElementsAre(1, 0));
  EXPECT_THAT(TracedValues(trace, "five_minus_max_num_merge_cand"), ElementsAre(3, 0));
  EXPECT_THAT(TracedValues(trace, "slice_loop_filter_across_slices_enabled_flag"), Each(1));

  // A TSA picture may not lie in the lowest temporal layer. The generator reports the conflict but
  // still writes the header as requested: 0x04 >> 1 is type 2, and the 01 is layer 0 plus one.
  ExpectAssertion("Conflict between Nal type and temporal ID");
  const Template conflicting = Header(Request(subsets, NalKind::NonReferenceSubLayer, 0));
  EXPECT_EQ(conflicting.bits[0] >> 16, 0x0401u) << "TSA_N all the same";
}

TEST_F(HevcHeadersTest, OneSetNeedsNoIndexAndEightTakeThreeBits) {
  // The index takes just enough bits to tell the sets apart: none for a single set, three for
  // eight.
  for (auto [layers, indexBits] : {std::pair{1u, 0u}, {4u, 3u}}) {
    auto subsets = Subsets(640, 360, layers);
    // The SAO flags would stand between the reference set and the override flag and split the
    // copied segment there. Without them the fields up to the merge candidates form one segment,
    // which can be measured as a whole.
    subsets.staticSubset.saoDisabled = 1;
    auto request = Request(subsets, NalKind::BaseLayer);
    request.rpsIndex = 0;
    const Template header = Header(request);
    // slice_type 1, the POC LSB, short_term_ref_pic_set_sps_flag, the index, override, cabac_init, merge 5.
    EXPECT_EQ(header.entries[5].bitCount, 3 + HevcLog2PocLsbModulus(layers) + 1 + indexBits + 3) << layers;
  }
}

}  // namespace
}  // namespace zyl::test
