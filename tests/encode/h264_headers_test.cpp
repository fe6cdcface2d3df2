// The H.264 header units that the driver writes, read back by an independent parser and decoder.

#include <gmock/gmock.h>

#include "encode/h264_stream.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using PM = SarnH264PictureManagement;

// The tests call the driver's header writers directly and judge the result in three ways: by the
// syntax elements that a trace of the stream reports, by the pictures a decoder returns, and by
// exact bits worked out from the standard's syntax. Where a picture is needed, I_PCM macroblocks
// carry it without loss, so decoded and source pictures can be compared for equality. The
// parameter sets come first in each stream, and the slice headers behind them must use the same
// field sizes, which is why requests are built from the same subsets.
SarnH264SliceHeaderRequest IdrRequest(const SarnH264ParameterSubsets& subsets) {
  // The order count's size must be the one in the sequence parameter set, or the decoder would
  // read the rest of the slice header at the wrong bit. An unmark value of 0 is a real request, so
  // none has to be given as -1.
  return {.pocType0 = subsets.staticSubset.picOrderCntType == 0,
          .sliceKind = 0,
          .idr = 1,
          .reference = 1,
          .log2MaxPocLsbMinus4 = H264Log2MaxPocLsbMinus4(subsets.staticSubset.maxNumConsecutiveBPictures),
          .shortTermUnmark = -1};
}

// One IDR picture of I_PCM macroblocks behind the parameter sets.
sim::ByteVector IntraStream(const SarnH264ParameterSubsets& subsets, const sim::Picture& picture) {
  return Sps(subsets) + Pps(subsets) + PcmSlice(Header(IdrRequest(subsets)), picture, true);
}

// One picture size with the values expected for it. Crop offsets count in steps of two luma
// samples, as 4:2:0 chroma requires.
struct SizeCase {
  uint32_t width, height, profile;
  int64_t widthInMbsMinus1, heightInMapUnitsMinus1, cropRight, cropBottom;
};

class H264HeadersTest : public DeviceTest {
 protected:
  void SetUp() override { device(); }
};

TEST_F(H264HeadersTest, TheCodedSizeAndCroppingDecodeToThePicture) {
  // 360 rows need 23 macroblock rows, written as 22; they hold 368 rows, and the 8 too many are
  // cropped as 4. In the same way 200 columns need 13 macroblocks, or 208 samples, which gives a
  // right offset of 4.
  const SizeCase cases[] = {{640, 360, 77, 39, 22, 0, 4}, {1920, 1080, 100, 119, 67, 0, 4}, {200, 64, 66, 12, 3, 4, 0}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto subsets = Subsets(c.width, c.height, c.profile);
    const sim::Picture picture = Pattern(c.width, c.height);
    const sim::ByteVector stream = IntraStream(subsets, picture);

    const std::string trace = TraceHeaders(stream);
    EXPECT_THAT(TracedValues(trace, "profile_idc"), ElementsAre(c.profile));
    EXPECT_THAT(TracedValues(trace, "pic_width_in_mbs_minus1"), ElementsAre(c.widthInMbsMinus1));
    EXPECT_THAT(TracedValues(trace, "pic_height_in_map_units_minus1"), ElementsAre(c.heightInMapUnitsMinus1));
    EXPECT_THAT(TracedValues(trace, "frame_crop_right_offset"), ElementsAre(c.cropRight));
    EXPECT_THAT(TracedValues(trace, "frame_crop_bottom_offset"), ElementsAre(c.cropBottom));
    // The element exists only for the high profiles, here 100; the decoder infers 4:2:0 for the
    // others.
    EXPECT_EQ(TracedValues(trace, "chroma_format_idc").size(), c.profile == 100 ? 1u : 0u);
    EXPECT_THAT(TracedValues(trace, "log2_max_pic_order_cnt_lsb_minus4"), ElementsAre(1));

    EXPECT_THAT(StrictDecodeMessages(stream), IsEmpty());
    const std::vector<sim::Picture> decoded = Decode(stream);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0] == picture);
  }
}

TEST_F(H264HeadersTest, AStreamWithoutCroppingWritesNone) {
  const std::string trace = TraceHeaders(IntraStream(Subsets(1280, 720), Pattern(1280, 720)));
  EXPECT_THAT(TracedValues(trace, "frame_cropping_flag"), ElementsAre(0));
}

TEST_F(H264HeadersTest, ParameterSetsComeInBothFormsAndMeasureThemselves) {
  auto subsets = Subsets(640, 360);
  const sim::ByteVector bytes = Sps(subsets);
  // With a multiple of four there would be no padding, and the checks on the last word below would
  // look at a word past the unit.
  ASSERT_NE(bytes.size() % 4, 0u) << "a length that the word form must round up";

  uint32_t size = 0;
  // Without a buffer the call only measures, and it gives the exact byte count even when asked for
  // words.
  EXPECT_EQ(PM::GenerateSPS(subsets, nullptr, &size, true), Status::Ok);
  EXPECT_EQ(size, bytes.size());

  std::vector<uint32_t> words(64, 0xEEEEEEEE);
  // The word form needs room for whole words: 30 bytes would need 32. One byte less is refused
  // before anything is written.
  const uint32_t wholeWords = (bytes.size() + 3) / 4 * 4;
  size = wholeWords - 1;
  EXPECT_EQ(PM::GenerateSPS(subsets, words.data(), &size, true), Status::InvalidArgument);
  EXPECT_EQ(size, wholeWords - 1) << "untouched";
  EXPECT_EQ(words[0], 0xEEEEEEEE);
  size = wholeWords;
  ASSERT_EQ(PM::GenerateSPS(subsets, words.data(), &size, true), Status::Ok);
  EXPECT_EQ(size, bytes.size()) << "the exact length, also in words";
  // The first byte of the unit is in the top eight bits of the first word, hence shifts of 24, 16,
  // 8 and 0.
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(words[i / 4] >> (24 - 8 * (i % 4)) & 0xFF, bytes[i]) << i;
  EXPECT_EQ(words[bytes.size() / 4] & 0xFF, 0u) << "the last word is padded with zeros";
  EXPECT_EQ(words[bytes.size() / 4 + 1], 0xEEEEEEEE);

  std::vector<uint8_t> small(bytes.size() - 1, 0xEE);
  size = small.size();
  EXPECT_EQ(PM::GenerateSPS(subsets, small.data(), &size, false), Status::InvalidArgument);
  EXPECT_EQ(small[0], 0xEE);

  ExpectAssertion("Invalid pointer");
  EXPECT_NE(PM::GeneratePPS(subsets, small.data(), nullptr, false), Status::Ok);
}

TEST_F(H264HeadersTest, TheVuiGroupsAreWrittenAsStored) {
  auto subsets = Subsets(640, 360);
  SarnH264VuiGroups vui{};
  // Each group is a presence flag followed by its values. The ratio 255 is the extended one, the
  // only one for which the width and height are written.
  vui.aspectRatio = {1, {255, 4, 3}};
  vui.videoSignal = {1, {5, 1, 1, 1, 1, 1}};
  vui.chromaLocation = {1, {2, 2}};
  // Zero words test the emulation prevention: 32 zero bits in a row.
  vui.timing = {1, {0, 0, 0}};
  WriteVui(subsets.staticSubset, vui);
  sim::ByteVector sps = Sps(subsets);
  // The scan starts behind the start code, which holds such a run by design. Two zero bytes may be
  // followed by 3, the escape byte, but not by 0, 1 or 2.
  for (size_t i = 6; i + 2 < sps.size(); ++i) {
    EXPECT_FALSE(sps[i] == 0 && sps[i + 1] == 0 && sps[i + 2] <= 2) << "an unescaped run at " << i;
  }
  std::string trace = TraceHeaders(sps + Pps(subsets));
  EXPECT_THAT(TracedValues(trace, "aspect_ratio_idc"), ElementsAre(255));
  EXPECT_THAT(TracedValues(trace, "sar_width"), ElementsAre(4));
  EXPECT_THAT(TracedValues(trace, "sar_height"), ElementsAre(3));
  EXPECT_THAT(TracedValues(trace, "video_format"), ElementsAre(5));
  EXPECT_THAT(TracedValues(trace, "colour_primaries"), ElementsAre(1));
  EXPECT_THAT(TracedValues(trace, "chroma_sample_loc_type_bottom_field"), ElementsAre(2));
  EXPECT_THAT(TracedValues(trace, "num_units_in_tick"), ElementsAre(0));
  EXPECT_THAT(TracedValues(trace, "overscan_info_present_flag"), ElementsAre(0));

  // The same kinds of group, now with values stored that must not be written: a size beside ratio
  // 1, and colours whose own presence flag is 0.
  vui = {};
  vui.aspectRatio = {1, {1, 4, 3}};
  vui.videoSignal = {1, {5, 0, 0, 1, 1, 1}};
  vui.timing = {1, {1001, 60000, 1}};
  WriteVui(subsets.staticSubset, vui);
  trace = TraceHeaders(Sps(subsets) + Pps(subsets));
  EXPECT_THAT(TracedValues(trace, "sar_width"), IsEmpty());
  EXPECT_THAT(TracedValues(trace, "colour_description_present_flag"), ElementsAre(0));
  EXPECT_THAT(TracedValues(trace, "colour_primaries"), IsEmpty());
  EXPECT_THAT(TracedValues(trace, "time_scale"), ElementsAre(60000));
  EXPECT_THAT(TracedValues(trace, "fixed_frame_rate_flag"), ElementsAre(1));
}

TEST_F(H264HeadersTest, PictureOrderCountsAreSizedWithinTheStandardsLimit) {
  // Each result plus four is the field's width in bits: 30 gives 7 bits, or 128 counts. The
  // standard allows at most 12, and even the largest input, where adding one would wrap to 0, must
  // stay at that.
  const std::pair<uint32_t, uint32_t> sizes[] = {{0, 1}, {3, 0}, {5, 1}, {30, 3}, {16382, 12}, {16383, 12}, {~0u, 12}};
  for (auto [sizing, expected] : sizes) EXPECT_EQ(H264Log2MaxPocLsbMinus4(sizing), expected) << sizing;

  auto subsets = Subsets(64, 64);
  subsets.staticSubset.maxNumConsecutiveBPictures = 16383;
  const sim::ByteVector stream = IntraStream(subsets, Pattern(64, 64));
  EXPECT_THAT(TracedValues(TraceHeaders(stream), "log2_max_pic_order_cnt_lsb_minus4"), ElementsAre(12));
  EXPECT_THAT(StrictDecodeMessages(stream), IsEmpty());

  subsets.staticSubset.picOrderCntType = 2;
  EXPECT_THAT(TracedValues(TraceHeaders(Sps(subsets)), "log2_max_pic_order_cnt_lsb_minus4"), IsEmpty());
}

TEST_F(H264HeadersTest, TheDecoderIsToldOfEveryReferenceThatTheEncoderKeeps) {
  struct Case {
    uint32_t asked, layers, longTerm, progressive, written;
  };
  // The count asked for is a lower bound: 1 becomes 4 for four layers and 2 for field coding,
  // while 5 stays 5. Four layers with 16 long-term pictures stop at 16, the most the standard
  // allows.
  const Case cases[] = {{1, 1, 0, 1, 1}, {1, 4, 0, 1, 4}, {1, 3, 1, 1, 3},
                        {5, 2, 0, 1, 5}, {1, 1, 0, 0, 2}, {1, 4, 16, 1, 16}};
  for (const Case& c : cases) {
    auto subsets = Subsets(640, 360);
    subsets.staticSubset.maxNumReferenceFrames = c.asked;
    subsets.staticSubset.maxNumTemporalLayers = c.layers;
    subsets.staticSubset.maxNumLtrFrames = c.longTerm;
    subsets.staticSubset.progressiveOnly = c.progressive;
    const std::string trace = TraceHeaders(Sps(subsets));
    EXPECT_THAT(TracedValues(trace, "max_num_ref_frames"), ElementsAre(c.written));
    EXPECT_THAT(TracedValues(trace, "max_dec_frame_buffering"), ElementsAre(c.written));
    // A decoder that is given only the lower layers sees frame_num jump, which the stream has to
    // permit in advance.
    EXPECT_THAT(TracedValues(trace, "gaps_in_frame_num_allowed_flag"), ElementsAre(c.layers > 1 ? 1 : 0));
  }
}

TEST_F(H264HeadersTest, TheBitstreamRestrictionPromisesWhatEveryStreamKeeps) {
  // Vectors may cross the picture's edges and reach 2^16 samples, nothing limits a picture's bytes or a macroblock's
  // bits, and no picture is held back for reordering.
  const std::string trace = TraceHeaders(Sps(Subsets(640, 360)));
  const std::pair<const char*, int64_t> fields[] = {
      {"bitstream_restriction_flag", 1},     {"motion_vectors_over_pic_boundaries_flag", 1},
      {"max_bytes_per_pic_denom", 0},        {"max_bits_per_mb_denom", 0},
      {"log2_max_mv_length_horizontal", 16}, {"log2_max_mv_length_vertical", 16},
      {"max_num_reorder_frames", 0}};
  for (const auto& [name, value] : fields) EXPECT_THAT(TracedValues(trace, name), ElementsAre(value)) << name;
}

TEST_F(H264HeadersTest, ThePictureParameterSetCarriesTheEntropyCoderAndPrediction) {
  auto subsets = Subsets(640, 360);
  subsets.staticSubset.enableCabac = 1;
  subsets.staticSubset.constrainedIntraPredEnabled = 1;
  subsets.staticSubset.maxNumConsecutiveBPictures = 2;
  subsets.staticSubset.bPictureWeightedPredictionMode = 2;
  std::string trace = TraceHeaders(Sps(subsets) + Pps(subsets));
  EXPECT_THAT(TracedValues(trace, "entropy_coding_mode_flag"), ElementsAre(1));
  EXPECT_THAT(TracedValues(trace, "constrained_intra_pred_flag"), ElementsAre(1));
  EXPECT_THAT(TracedValues(trace, "weighted_bipred_idc"), ElementsAre(2));
  EXPECT_THAT(TracedValues(trace, "deblocking_filter_control_present_flag"), ElementsAre(1));

  // The weighting mode stays stored as 2, but without B pictures it must be written as 0.
  subsets.staticSubset.maxNumConsecutiveBPictures = 0;
  trace = TraceHeaders(Sps(subsets) + Pps(subsets));
  EXPECT_THAT(TracedValues(trace, "weighted_bipred_idc"), ElementsAre(0));
}

TEST_F(H264HeadersTest, DelimiterAndPrefixUnitsHaveTheirFixedBytes) {
  const auto bytesOf = [](const uint32_t* pWords, uint32_t size) {
    std::vector<uint32_t> bytes;
    for (uint32_t i = 0; i < size; ++i) bytes.push_back(pWords[i / 4] >> (24 - 8 * (i % 4)) & 0xFF);
    return bytes;
  };
  uint32_t words[4] = {~0u, ~0u, ~0u, ~0u};
  // The last byte is a three-bit picture type, the stop bit and zeros: 0x30 is type 1, so kind 2
  // maps to type 1 and kind 3 to type 2.
  for (auto [kind, type] : {std::pair{0u, 0x10u}, {2u, 0x30u}, {3u, 0x50u}}) {
    // Goes in as the buffer's size in bytes and comes back as the unit's length, so it is set anew
    // before each call.
    uint32_t size = 16;
    PM::GenerateAUD(kind, words, size);
    EXPECT_THAT(bytesOf(words, size), ElementsAre(0, 0, 0, 1, 0x09, type)) << kind;
    EXPECT_EQ(words[2], 0u) << "the buffer is cleared";
  }
  uint32_t size = 16;
  // The arguments are IDR, reference and temporal layer. The layer is in the top three bits of the
  // eighth byte: 0x07 is layer 0, 0x47 layer 2 and 0x67 layer 3. The final 0x20 is the payload,
  // two zero flags and the stop bit, which only a reference picture has; the last unit therefore
  // ends after eight bytes.
  PM::GeneratePrefixNalu(true, true, 0, words, size);
  EXPECT_THAT(bytesOf(words, size), ElementsAre(0, 0, 0, 1, 0x6E, 0xC0, 0x80, 0x07, 0x20));
  size = 16;
  PM::GeneratePrefixNalu(false, true, 2, words, size);
  EXPECT_THAT(bytesOf(words, size), ElementsAre(0, 0, 0, 1, 0x4E, 0x80, 0x80, 0x47, 0x20));
  size = 16;
  PM::GeneratePrefixNalu(false, false, 3, words, size);
  EXPECT_THAT(bytesOf(words, size), ElementsAre(0, 0, 0, 1, 0x0E, 0x80, 0x80, 0x67));
}

// Expected template bits, written out as the standard's syntax.
struct Bits {
  std::string text;
  // Appends the low bits of the value, highest first; a count of 0 appends nothing, which Ue
  // relies on for the value 0.
  Bits& U(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) text += (value >> i & 1) ? '1' : '0';
    return *this;
  }
  // Exp-Golomb code: the value plus one in binary, behind one zero fewer than it has digits. 5
  // becomes 6, or 110, and is written 00110.
  Bits& Ue(uint32_t value) {
    const uint32_t length = std::bit_width(value + 1);
    return U(0, length - 1).U(value + 1, length);
  }
  // Positive values take the odd codes and the others the even ones: 3 is coded as 5, -2 as 4.
  Bits& Se(int32_t value) { return Ue(value > 0 ? 2 * value - 1 : -2 * value); }
};

TEST_F(H264HeadersTest, SliceHeaderTemplatesFollowThePicture) {
  const SarnH264SliceHeaderRequest idr{.sliceKind = 0, .idr = 1, .reference = 1, .idrPicId = 3, .shortTermUnmark = -1};
  SarnH264SliceHeaderTemplate header = Header(idr);
  // The first segment is the unit's header byte. The second has slice type 7, the parameter set,
  // frame_num in four bits, the IDR number and two marking flags. In the third, each 1 is the code
  // of a zero: the deblocking mode and its two offsets.
  EXPECT_THAT(TemplateSegments(header),
              ElementsAre("01100101", Bits{}.Ue(7).Ue(0).U(0, 4).Ue(3).U(0, 1).U(0, 1).text, "111"));
  using T = SarnH264SliceHeaderTemplate;
  // Between the segments are the values that differ from slice to slice: the first macroblock
  // directly behind the header byte, and the QP delta before the deblocking fields.
  EXPECT_EQ(header.entries[1].operation, T::kFirstMbInSlice);
  EXPECT_EQ(header.entries[3].operation, T::kSliceQpDelta);
  EXPECT_EQ(header.entries[5].operation, T::kEnd);
  EXPECT_EQ(header.bits[0], 0x65000000u) << "the second segment starts on its own word";

  struct Case {
    const char* name;
    SarnH264SliceHeaderRequest request;
    std::string second, third;
  };
  // Fields are cut to their width: frame number 17 is written as 1 in four bits, and order count
  // 37 as 5 in five. Kinds 1 and 2 both give slice type 5. A picture that is not a reference has
  // no marking flag, so its second segment ends one bit sooner. Reordering and marking lists close
  // with codes 3 and 0, and marking goes in the order unmark, limit, mark.
  const Case cases[] = {
      {"non-reference P",
       {.pocType0 = 1,
        .sliceKind = 1,
        .frameNum = 17,
        .log2MaxPocLsbMinus4 = 1,
        .poc = 37,
        .shortTermUnmark = -1,
        .alphaOffset = -2,
        .betaOffset = 3},
       Bits{}.Ue(5).Ue(0).U(1, 4).U(5, 5).U(0, 1).U(0, 1).text,
       Bits{}.Ue(0).Se(-2).Se(3).text},
      {"short-term reordering",
       {.sliceKind = 1, .reference = 1, .shortTermReordering = 3, .shortTermUnmark = -1, .deblockingDisabled = 1},
       Bits{}.Ue(5).Ue(0).U(0, 4).U(0, 1).U(1, 1).Ue(0).Ue(3).Ue(3).U(0, 1).text,
       Bits{}.Ue(1).text},
      {"long-term reordering wins",
       {.sliceKind = 2,
        .reference = 1,
        .longTermReordering = 1,
        .longTermPicNum = 2,
        .shortTermReordering = 3,
        .shortTermUnmark = -1},
       Bits{}.Ue(5).Ue(0).U(0, 4).U(0, 1).U(1, 1).Ue(2).Ue(2).Ue(3).U(0, 1).text,
       "111"},
      {"mark long-term without a limit",
       {.sliceKind = 1, .reference = 1, .shortTermUnmark = -1, .markLongTerm = 1, .longTermIndex = 1},
       Bits{}.Ue(5).Ue(0).U(0, 4).U(0, 2).U(1, 1).Ue(6).Ue(1).Ue(0).text,
       "111"},
      {"mark long-term with a limit, and unmark",
       {.sliceKind = 1, .reference = 1, .shortTermUnmark = 0, .markLongTerm = 1, .longTermIndexLimit = 2},
       Bits{}.Ue(5).Ue(0).U(0, 4).U(0, 2).U(1, 1).Ue(1).Ue(0).Ue(4).Ue(2).Ue(6).Ue(0).Ue(0).text,
       "111"},
      {"bottom field with CABAC",
       {.cabac = 1,
        .cabacInitIdc = 2,
        .sliceKind = 1,
        .pictureStructure = 2,
        .reference = 1,
        .frameNum = 2,
        .shortTermUnmark = -1},
       Bits{}.Ue(5).Ue(0).U(2, 4).U(3, 2).U(0, 2).U(0, 1).Ue(2).text,
       "111"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(TemplateSegments(Header(c.request)), ElementsAre(testing::_, c.second, c.third)) << c.name;
  }
  // The header byte of a picture that is not a reference: reference level 0, unit type 1.
  EXPECT_EQ(TemplateSegments(Header(cases[0].request))[0], "00000001");

  ExpectAssertion("Invalid pointer");
  PM::GenerateSliceHeader(&idr, nullptr);
}

// An IDR picture kept as long-term, a second reference picture, then skipped pictures whose list 0 starts with one
// or the other: what they show says which the decoder took.
TEST_F(H264HeadersTest, ReferenceListsAndMarkingReachTheDecoder) {
  auto subsets = Subsets(64, 48);
  subsets.staticSubset.maxNumReferenceFrames = 2;
  subsets.staticSubset.maxNumLtrFrames = 1;
  const sim::Picture first = Pattern(64, 48, 0), second = Pattern(64, 48, 1);
  const uint32_t macroblocks = 4 * 3;

  auto idr = IdrRequest(subsets);
  // Takes the picture out of the short-term ones, so later pictures reach it only as long-term
  // picture 0.
  idr.markLongTerm = 1;
  const SarnH264SliceHeaderRequest base{
      .pocType0 = 1, .sliceKind = 1, .reference = 1, .log2MaxPocLsbMinus4 = 1, .shortTermUnmark = -1};
  auto p1 = base, p2 = base, p3 = base;
  p1.frameNum = 1, p1.poc = 2;
  p2.frameNum = 2, p2.poc = 4, p2.reference = 0, p2.longTermReordering = 1, p2.longTermPicNum = 0;
  // The same frame_num as the picture before: it rises only after a reference picture, and that
  // one was none. The order count is what tells the two pictures apart.
  p3.frameNum = 2, p3.poc = 6, p3.reference = 0;
  const sim::ByteVector stream = Sps(subsets) + Pps(subsets) + PcmSlice(Header(idr), first, true) +
                                 PcmSlice(Header(p1), second, false) + SkipSlice(Header(p2), macroblocks) +
                                 SkipSlice(Header(p3), macroblocks);

  EXPECT_THAT(StrictDecodeMessages(stream), IsEmpty());
  const std::vector<sim::Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), 4u);
  EXPECT_TRUE(decoded[0] == first);
  EXPECT_TRUE(decoded[1] == second);
  EXPECT_TRUE(decoded[2] == first) << "list 0 begins with the long-term picture";
  EXPECT_TRUE(decoded[3] == second) << "without reordering, the latest short-term picture";
}

}  // namespace
}  // namespace zyl::test
