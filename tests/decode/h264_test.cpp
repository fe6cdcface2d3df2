/*
 * Sends H.264 pictures through a decoder and reads back the messages and buffers that the
 * recording engine kept. Tests build picture parameters at fixed byte offsets, change a few fields
 * and compare the codec's part of the message with the input or with worked figures. Several
 * decode a series of pictures on one rig, because the buffers given to a picture depend on the
 * ones before it. Refused input goes through TryDecode, which leaves the rig usable for the next
 * frame.
 */
#include <numeric>
#include <set>

#include "decode/decoder_rig.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

// Profile takes the top two bits and level the low six, so 2 and 42 give 170 and a level may not
// exceed 63.
Blob WithExtension(Blob picture, uint8_t profile, uint8_t level, uint8_t flags = 0) {
  return picture.Put<uint8_t>(175, profile << 6 | level).Put<uint8_t>(227, 0x80 | flags);
}

TEST(H264, EveryFieldReachesItsPlaceInThePart) {
  DecoderRig rig;
  rig.Open(profile::kH264Vld, 64, 48);
  for (uint32_t seed = 0; seed < 12; ++seed) {
    // The noise leaves out the fields that steer the decoder: the size stays 64 by 48, and a zero
    // at byte 227 keeps the extension off.
    Blob in =
        Blob::Noise(1040, seed).Put<uint16_t>(0, 3).Put<uint16_t>(2, 2).Put<uint8_t>(5, seed).Put<uint8_t>(227, 0);
    // Random bytes seldom contain 0xFF, so one unused reference is forced, in a different entry
    // for each seed.
    in[16 + seed] = 0xFF;
    const Job job = rig.Decode(H264Frame(in));
    const Blob part = job.Part(PartType::H264);
    ASSERT_EQ(job.Message().At(4), 1652u);
    // Entries read as destination, source, count: {328, 32, 136} expects picture bytes 32 to 167
    // at 328 to 463 of the part.
    ExpectBytesMoved(part, in,
                     {{17, 8, 2},
                      {19, 216, 3},
                      {22, 5},
                      {24, 172},
                      {25, 168, 3},
                      {28, 223, 2},
                      {30, 173, 2},
                      {32, 228, 2},
                      {260, 214, 2},
                      {264 + 4 * 15, 176 + 2 * 15, 2},
                      {328, 32, 136},
                      {472, 16, 16},
                      {1116, 212, 2},
                      {1120, 208, 4}});
    ExpectBitsMoved(part, in,
                    {{Bit(8, 0), Bit(220, 0)},
                     {Bit(8, 2), Bit(6, 12)},
                     {Bit(8, 3), Bit(219, 0)},
                     {Bit(8, 4), Bit(6, 2)},
                     {Bit(12, 0), Bit(6, 13)},
                     {Bit(12, 1), Bit(226, 0)},
                     {Bit(12, 2), Bit(6, 7)},
                     {Bit(12, 3), Bit(225, 0)},
                     {Bit(12, 4), Bit(6, 9), 2},
                     {Bit(12, 6), Bit(6, 8)},
                     {Bit(12, 7), Bit(222, 0)},
                     {Bit(12, 8), Bit(221, 0)},
                     {Bit(16, 0), Bit(6, 4), 2},
                     {Bit(464, 0), Bit(4, 0), 7},
                     {Bit(264 + 4, 31), Bit(17, 7)}});
    // Bit 1 of the source byte alone is not enough: low bits of 3 must give 0, and 2 must give 1.
    EXPECT_EQ(part[8] >> 1 & 1, (in[6] & 3) == 2) << "only a frame is MBAFF";
    EXPECT_EQ(part.At(468), 16 - std::count(&in[16], &in[32], 0xFF));
  }
}

TEST(H264, TheContextBufferIsSizedByLevelThenByReferences) {
  DecoderRig rig(kFlatChip, {{Setting::HWKESTO_H264Level51Support, 0}});
  rig.Open(profile::kH264Vld, 1920, 1088);
  const Job job = rig.Decode(H264Frame(H264Picture(1920, 1088)));
  EXPECT_EQ(rig.engine->jobs[0].Message().At(40), 23'761'920u);
  // 1920 by 1088 is 120 * 68 = 8160 macroblocks. The sum comes to 4,700,160 * 3 + 261,120 =
  // 14,361,600 bytes, less than the 23,761,920 of the first job.
  EXPECT_EQ(rig.engine->jobs[2].Message().At(40), (8160 * 192 + 3'133'440) * 3 + 261'120u);
  EXPECT_EQ(job.Part(PartType::H264).At(4), 41u);
}

TEST(H264, TheLevelIsGuessedFromTheSizeOrTakenFromTheExtension) {
  DecoderRig rig(kFlatChip, {{Setting::HWKESTO_H264Level51Support, 2}});
  rig.Open(profile::kH264Vld, 720, 576);
  EXPECT_EQ(rig.Decode(H264Frame(H264Picture(720, 576))).Part(PartType::H264).At(4), 30u);
  // 720 by 576 is 1620 macroblocks, exactly the frame limit of level 3. At 736 there are 1656, and
  // the guess goes to 51.
  EXPECT_EQ(rig.Decode(H264Frame(H264Picture(736, 576))).Part(PartType::H264).At(4), 51u);

  const Job job = rig.Decode(H264Frame(WithExtension(H264Picture(736, 576), 2, 42, 0x09)));
  EXPECT_THAT((job.Message().At<std::array<uint32_t, 3>>(224)), ElementsAre(2, 42, 0xC4));
  EXPECT_EQ(job.Message().At(20), 0x80u);
  EXPECT_EQ(job.Message().At(3296), 1u);

  EXPECT_NE(rig.TryDecode(H264Frame(WithExtension(H264Picture(736, 576), 3, 42))), HResult::Ok);
  rig.ExpectAssertion("It is not a correct Level value!");
  // None of these is a level of the standard, yet with profile 1 they are accepted. The width
  // changes with the level: 16, 320 and 1024.
  for (uint8_t level : {0, 19, 63}) {
    EXPECT_EQ(rig.TryDecode(H264Frame(WithExtension(H264Picture(16 + 16 * level, 64), 1, level))), HResult::Ok);
  }
}

TEST(H264, AnInterlacedStreamsFieldHeightIsRecognised) {
  // The first picture has half the created height and the second is wider than its decoder, and
  // both come out doubled. The third fits inside its decoder and keeps its 64 lines.
  const struct {
    uint32_t createdWidth, createdHeight, width, height, expectedHeight;
  } cases[] = {{192, 128, 192, 64, 128}, {128, 80, 192, 64, 128}, {128, 80, 112, 64, 64}};
  for (const auto& [createdWidth, createdHeight, width, height, expectedHeight] : cases) {
    DecoderRig rig;
    rig.Open(profile::kH264Vld, createdWidth, createdHeight);
    EXPECT_EQ(rig.Decode(H264Frame(H264Picture(width, height).Put<uint16_t>(6, 0x10))).Height(), expectedHeight);
  }
}

TEST(H264, ScalingListsReachTheEngineInRasterOrder) {
  DecoderRig rig;
  rig.Open(profile::kH264Vld, 64, 48);
  Blob rising(224);
  std::iota(rising.begin(), rising.end(), 0);
  // Sends one frame with the given lists, checks that the buffer and the message carry the same
  // 224 bytes, and returns them. Six lists of 16 bytes come first, then two of 64 from byte 96.
  const auto send = [&](const Blob& lists, uint8_t declaredZigZag) {
    Buffers frame = H264Frame(H264Picture(64, 48).Put(10, declaredZigZag));
    frame[1].data = lists;
    const Job job = rig.Decode(frame);
    EXPECT_EQ(job.Bytes(BufferKind::ScalingMatrices).Slice(0, 224), job.Part(PartType::H264).Slice(36, 224));
    return job.Part(PartType::H264).Slice(36, 224);
  };

  // Lists that never decrease count as zig-zag ordered. These are the standard's figures of the two scans.
  const Blob raster = send(rising, 0);
  EXPECT_THAT(raster.Slice(0, 16), ElementsAre(0, 1, 5, 6, 2, 4, 7, 12, 3, 8, 11, 13, 9, 10, 14, 15));
  EXPECT_THAT(raster.Slice(96, 8), ElementsAre(96, 97, 101, 102, 110, 111, 123, 124));
  EXPECT_THAT(raster.Slice(96 + 56, 8), ElementsAre(131, 132, 144, 145, 153, 154, 158, 159));

  // The 200 in front makes the first list fall, so without a declared order the bytes pass
  // unchanged. Declared as zig-zag they are reordered, and since position 0 stays in place, just
  // that byte differs from `raster`.
  const Blob unordered = Blob(rising).Put<uint8_t>(0, 200);
  EXPECT_EQ(send(unordered, 0), unordered);
  EXPECT_EQ(send(unordered, 3), Blob(raster).Put<uint8_t>(0, 200));
}

TEST(H264, SlicesGetAStartCodeWhereTheyLackOne) {
  DecoderRig rig;
  rig.Open(profile::kH264Vld, 64, 48);
  Buffers frame = H264Frame(H264Picture(64, 48), {0, 0, 0, 1, 0x65, 9, 9, 0x41, 1, 2, 3, 0, 1, 0x41, 4});
  // The first slice has a start code and is copied as it is. The third begins with 0, 1, which is
  // too short for one, so it gets 0, 0, 1 in front. Bytes 5 and 6 lie in no slice and disappear.
  // The nine bytes of 0xEE are less than a slice record and add no fourth slice.
  frame[2].data = ShortSlice(0, 5) + ShortSlice(7, 4) + ShortSlice(11, 4) + Blob(9, 0xEE);
  EXPECT_EQ(rig.Decode(frame).Bitstream().Slice(0, 20),
            (Blob{0, 0, 0, 1, 0x65, 0, 0, 1, 0x41, 1, 2, 3, 0, 0, 1, 0, 1, 0x41, 4, 0}));

  // The first slice ends one byte past the 15 of the bitstream. In the other two, offset plus size
  // wraps round to 1 in 32 bits, so such a sum would let them through.
  for (const Blob& outside : {ShortSlice(12, 4), ShortSlice(0xFFFFFFFF, 2), ShortSlice(2, 0xFFFFFFFF)}) {
    frame[2].data = outside;
    EXPECT_NE(rig.TryDecode(frame), HResult::Ok);
  }
}

TEST(H264, APictureKeepsItsOwnBufferAsLongAsItIsAReference) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kH264Vld, 64, 48);
  struct Addresses {
    uint32_t current;
    std::vector<uint32_t> references;
  };
  // Returns the low address halves of the current picture and its references. The given entries
  // overwrite the front of a list that is otherwise 0xFF.
  const auto decode = [&](uint8_t current, const Blob& references) {
    Blob picture = H264Picture(64, 48).Put(4, current);
    std::ranges::copy(references, &picture[16]);
    const Blob part = rig.Decode(H264Frame(picture)).Part(PartType::References);
    Addresses addresses{part.At(32), {}};
    for (size_t i = 0; i < part.At(28); ++i) addresses.references.push_back(part.At(40 + 4 * i));
    return addresses;
  };

  constexpr uint8_t kLongTerm = 0x80;
  const uint32_t first = decode(0, {}).current;
  std::set<uint32_t> used{first};
  uint32_t last = decode(1, {0}).current;
  // Each picture refers to picture 0 and to the one before it, with an unused entry between them
  // that must not appear in the result. Together with the current picture that takes three
  // buffers, so 40 pictures have to share three addresses without the current one landing on a
  // reference.
  for (uint8_t index = 2; index < 40; ++index) {
    const Addresses addresses = decode(index, {kLongTerm | 0, 0xFF, static_cast<uint8_t>(index - 1)});
    ASSERT_THAT(addresses.references, ElementsAre(first, last));
    ASSERT_THAT(addresses.references, testing::Not(testing::Contains(addresses.current)));
    used.insert(last = addresses.current);
  }
  EXPECT_EQ(used.size(), 3u);
  EXPECT_EQ(decode(39, {39}).current, last) << "a second field";
  EXPECT_THAT(decode(5, {77, 39}).references, ElementsAre(last, last)) << "a reference that was never decoded";

  const Job extended = rig.Decode(H264Frame(WithExtension(H264Picture(64, 48), 2, 41)));
  EXPECT_TRUE(extended.buffers.contains(BufferKind::Context));
}

TEST(H264, StereoViewsComeFromThePictureParameters) {
  DecoderRig rig(kFlatChip);
  rig.Open(profile::kH264Stereo, 64, 48);
  Blob in = H264Picture(64, 48).Slice(0, 230) + Blob::Noise(2411 - 230);
  // Writes into `in` itself, so that the comparisons below see the same values that were sent.
  const auto frame = [&](uint8_t views, uint16_t current) {
    return H264Frame(in.Put<uint8_t>(230, views - 1).Put(2375, current));
  };

  Blob part = rig.Decode(frame(2, 1)).Part(PartType::H264);
  EXPECT_EQ(part.At(976), 2u);
  ExpectBytesMoved(part, in,
                   {{980, 231, 2},
                    {984, 2375, 2},
                    {986, 2375, 2},
                    {988, 264},
                    {990, 279 + 32, 4},
                    {1020, 792},
                    {1022, 807 + 32, 4},
                    {1052, 1320},
                    {1054, 1335 + 32, 4},
                    {1084, 1848},
                    {1086, 1863 + 32, 4}});
  part = rig.Decode(frame(16, 15)).Part(PartType::H264);
  // View 15 takes its entries from the sixteenth 32-byte row: 1863 + 480 = 2343.
  ExpectBytesMoved(part, in, {{1086, 1863 + 32 * 15, 30}});
  EXPECT_EQ(part.At(1116), 0u);
  // The current view counts from 0, so 2 is out of range for two views. The next call exceeds the
  // limit of 16 views.
  EXPECT_NE(rig.TryDecode(frame(2, 2)), HResult::Ok);
  EXPECT_NE(rig.TryDecode(frame(17, 0)), HResult::Ok);
}

TEST(H264, ThePrivateMultiviewBufferIsHandedThrough) {
  DecoderRig rig(kFlatChip);
  rig.Open(profile::kH264Mvc, 64, 48);
  Buffers frame = H264Frame(WithExtension(H264Picture(64, 48), 3, 41));
  frame.push_back({BufferType::MacroblockControl, Blob::Noise(144)});
  const Job job = rig.Decode(frame);
  EXPECT_EQ(job.Message().Slice(1200, 144), frame.back().data);
  EXPECT_EQ(job.Message().At(224), 4u);
  // 64 by 48 is 12 macroblocks, so the sum is 7424 * 6 + 384 = 44,928 bytes. The factor is twice
  // the 3 used for a single view above.
  EXPECT_EQ(rig.engine->jobs[2].Message().At(40), (12 * 192 + 5120) * 6 + 12 * 32u) << "two views of two references";

  frame.back().data.resize(143);
  EXPECT_NE(rig.TryDecode(frame), HResult::Ok);
}

}  // namespace
}  // namespace zyl::test
