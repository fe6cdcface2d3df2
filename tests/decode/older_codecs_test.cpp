/*
 * Decodes made-up MPEG-2, VC-1, MPEG-4 and IDCT pictures and compares what reaches the simulated
 * engine with what went in. The helpers build a picture record, often from seeded noise with a few
 * fields pinned, and wrap it with its other buffers. DecoderRig decodes them and returns the job,
 * whose message, bitstream and status report the tests read at fixed offsets. With noise as input,
 * a field that lands in the wrong place shows up as a wrong value. A rig keeps its state from one
 * decode to the next, which the test of held matrices relies on.
 */
#include "decode/decoder_rig.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

// A frame of that many macroblocks.
Blob WithMpeg2Size(Blob picture, uint16_t columns, uint16_t rows, uint8_t structure = 3) {
  // Sizes are stored less one and in macroblocks, so 4 by 3 is written as 3 and 2 and means 64x48
  // pixels. A structure other than 3 makes the picture a single field, whose rows cover half of
  // the frame.
  return picture.Put<uint16_t>(8, columns - 1).Put<uint16_t>(10, rows - 1).Put<uint16_t>(12, 0x0F0F).Put(17, structure);
}

// The slice length is in bits and ends 7 bits past the last whole byte: the default five bytes
// give 47. The surplus must not add a byte, since the MPEG-2 test expects exactly those five back.
Buffers Frame(const Blob& picture, const Blob& slice = {0, 0, 1, 1, 0x55}) {
  return {{BufferType::PictureParameters, picture},
          {BufferType::SliceControl, LongSlice(0, slice.size() * 8 + 7)},
          {BufferType::Bitstream, slice}};
}

// Two load flags at the front, then four matrices of 64 16-bit entries from byte 4: 4 + 4 * 128 =
// 516. The noise takes no seed, so repeated calls return the same matrices whatever the flags, and
// ExpectMatrix can rebuild its reference by calling this again.
Buffer Matrices(bool intra, bool nonIntra) {
  return {BufferType::InverseQuantization, Blob::Noise(516).Put<uint8_t>(0, intra).Put<uint8_t>(1, nonIntra)};
}

// The part holds one byte per entry, taken from the first byte of the 16-bit source entry and in
// the same order. Entry 0 of matrix 1, for example, comes from byte 4 + 128 = 132.
void ExpectMatrix(const Blob& part, size_t offset, size_t matrix) {
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(part[offset + i], Matrices(true, true).data[4 + 128 * matrix + 2 * i]);
}

TEST(Mpeg2, EveryFieldReachesItsPlaceAndTheBitstreamIsNotPadded) {
  DecoderRig rig;
  rig.Open(profile::kMpeg2Vld, 64, 48);
  for (uint32_t seed = 0; seed < 9; ++seed) {
    // Seeds 0, 1 and 2 modulo 3 set bytes 19 and 20 to 1/1, 0/0 and 0/1. These must come out as
    // picture types 1, 2 and 3 in byte 146 of the part, so a set byte 19 outranks byte 20.
    const Blob in =
        WithMpeg2Size(Blob::Noise(44, seed), 4, 3).Put<uint8_t>(19, seed % 3 == 0).Put<uint8_t>(20, seed % 3 != 1);
    const Job job = rig.Decode(Frame(in));
    const Blob part = job.Part(PartType::Mpeg2);
    // An entry gives the place in the part, the place in the record and the length, which is one
    // byte if left out.
    ExpectBytesMoved(part, in, {{0, 0, 2}, {4, 4, 2}, {8, 6, 2}, {145, 23}, {147, 37}});
    // The 16-bit word at 38 is split into nibbles from the top down, one to a byte of the part.
    // Bit positions run on past 7, so Bit(38, 12) lies in byte 39.
    ExpectBitsMoved(part, in,
                    {{Bit(148, 0), Bit(38, 12), 4},
                     {Bit(149, 0), Bit(38, 8), 4},
                     {Bit(150, 0), Bit(38, 4), 4},
                     {Bit(151, 0), Bit(38, 0), 4},
                     {Bit(152, 0), Bit(40, 14), 2},
                     {Bit(153, 0), Bit(40, 12), 2}});
    for (size_t i = 0; i < 6; ++i) ExpectBitsMoved(part, in, {{Bit(154 + i, 0), Bit(40, 11 - i)}});
    EXPECT_EQ(part[146], 1 + seed % 3);
    EXPECT_EQ(job.Message().At(4), 688u);
    EXPECT_EQ(job.Bitstream(), (Blob{0, 0, 1, 1, 0x55}));
  }
  EXPECT_EQ(rig.engine->jobs.size(), 10u) << "one create message is enough";
}

// The chip with the work buffer pads its submission to 16 words as well, which an MPEG-2 job shows: 48, not 64.
TEST(Mpeg2, TheSubmissionIsPaddedToWholeGroupsOfSixteenWords) {
  DecoderRig rig(kPerfChip);
  rig.Open(profile::kMpeg2Vld, 64, 48);
  EXPECT_EQ(rig.Decode(Frame(WithMpeg2Size(Blob(44), 4, 3))).words.size(), 48u);
}

TEST(Mpeg2, MatricesHoldUntilReloadedAndFieldsDoNotChangeTheSize) {
  DecoderRig rig(kFlatChip);
  rig.Open(profile::kMpeg2Vld, 64, 64);
  // Two macroblock rows of one field make 32 lines, yet the frame is 64 lines high. The job must
  // report 64, and the four jobs counted below are one create and three decodes, so the field led
  // to no new setup.
  Buffers frame = Frame(WithMpeg2Size(Blob(44), 4, 2, 1));
  EXPECT_EQ(rig.Decode(frame).Message().At<uint16_t>(236), 0);
  frame.push_back(Matrices(false, true));
  rig.Decode(frame);
  // With both flags clear this buffer loads nothing, so the second matrix from the previous frame
  // has to remain in force while the first is still unset.
  frame.back() = Matrices(false, false);
  const Job job = rig.Decode(frame);
  EXPECT_EQ(job.Message().Slice(236, 2), (Blob{0, 1}));
  ExpectMatrix(job.Part(PartType::Mpeg2), 80, 1);
  EXPECT_EQ(job.Height(), 64u);
  EXPECT_EQ(rig.engine->jobs.size(), 4u);

  // Entry 1 is the slice control buffer, by the order in which Frame builds its list.
  frame.erase(frame.begin() + 1);
  EXPECT_NE(rig.TryDecode(frame), HResult::Ok) << "a bitstream without slice control";
}

TEST(Vc1, BothProfilesFillThePartAndOnlyTheAdvancedOneGetsStartCodes) {
  DecoderRig rig;
  rig.Open(profile::kVc1Vld, 64, 48);
  for (uint32_t seed = 0; seed < 12; ++seed) {
    // Bit 3 of byte 21 selects the advanced profile, so odd seeds are advanced. The size fields
    // count pixels here, not macroblocks: 63 and 47 stand for 64x48.
    const bool advanced = seed % 2;
    const Blob in = Blob::Noise(44, seed)
                        .Put<uint16_t>(8, 63)
                        .Put<uint16_t>(10, 47)
                        .Put<uint8_t>(21, advanced << 3)
                        .Put<uint8_t>(43, 0);
    const Job job = rig.Decode(Frame(in, {0xAA, 0xBB}));
    const Blob part = job.Part(PartType::Vc1);
    EXPECT_EQ(part.At(0), advanced ? 2u : 1u);
    EXPECT_EQ(part.At(8), advanced ? in[32] & 0xFEu : 0u);
    // The parentheses end the choice between profiles before the shared bits are added. Only the
    // advanced form takes bit 0 of byte 32, as bit 8 here, which is why the check above masks it
    // out with 0xFE.
    EXPECT_EQ(part.At(12), (advanced ? in[28] | (in[32] & 1u) << 8 : (in[28] & 0x3Fu) | (in[29] & 0x3Fu) << 16) |
                               (in[29] >> 6) << 9 | (in[31] >> 6 & 1) << 11 | uint32_t{in[34]} << 24);
    ExpectBytesMoved(part, in, {{16, 17}, {20, 23}, {24, 0, 8}});
    // The two-byte slice has no start code, so the advanced profile gets four bytes put in front.
    // The other stream begins with the slice itself, and the zeros after it are padding.
    EXPECT_EQ(job.Bitstream().Slice(0, 6),
              advanced ? (Blob{0, 0, 1, 0x0D, 0xAA, 0xBB}) : (Blob{0xAA, 0xBB, 0, 0, 0, 0}));
    EXPECT_EQ(rig.ReadStatus(12), (Blob{in[25], in[24], in[0], in[1], in[2], in[3], in[17], 0xFF, 0, 0, 0, 0}));
  }

  // A slice that brings its own start code must pass through without a second one.
  const Job job = rig.Decode(Frame(Blob(44).Put<uint8_t>(21, 8).Put<uint8_t>(43, 0x80), {0, 0, 1, 0x0C, 9}));
  EXPECT_EQ(job.Bitstream().Slice(0, 5), (Blob{0, 0, 1, 0x0C, 9}));
  EXPECT_THAT((job.Part(PartType::Vc1).At<std::array<uint32_t, 3>>(0)), ElementsAre(0, 0, 0x100));
}

TEST(Mpeg4, ThePublicRecordFillsThePart) {
  DecoderRig rig;
  rig.Open(profile::kMpeg4AdvancedSimple, 64, 48);
  for (uint32_t seed = 0; seed < 12; ++seed) {
    // The 16-bit size fields sit at odd offsets. The 60x33 picture must be reported as 64x48, each
    // side rounded up to whole macroblocks.
    const Blob in = Blob::Noise(62, seed).Put<uint16_t>(33, 60).Put<uint16_t>(35, 33);
    const Blob part =
        rig.Decode({{BufferType::PictureParameters, in}, Matrices(true, false), {BufferType::Bitstream, Blob(9)}})
            .Part(PartType::Mpeg4);
    ExpectBytesMoved(part, in, {{0, 3, 2}, {4, 7, 2}, {8, 9, 2}, {16, 31, 2}, {24, 11, 2}, {189, 1, 2}, {200, 13, 16}});
    ExpectBitsMoved(part, in,
                    {{Bit(28, 0), 0},
                     {Bit(28, 2), Bit(29, 2)},
                     {Bit(28, 5), Bit(29, 4)},
                     {Bit(28, 7), Bit(29, 5), 3},
                     {Bit(28, 11), Bit(29, 8)},
                     {Bit(32, 0), Bit(29, 3)},
                     {Bit(164, 0), Bit(37, 0), 2},
                     {Bit(176, 0), Bit(37, 2), 6},
                     {Bit(177, 0), Bit(38, 0), 2},
                     {Bit(191, 0), Bit(29, 9)},
                     {Bit(192, 0), Bit(29, 10)},
                     {Bit(193, 0), Bit(29, 11), 3},
                     {Bit(194, 0), Bit(29, 14)},
                     {Bit(195, 0), Bit(29, 15)},
                     {Bit(196, 0), Bit(55, 0), 3},
                     {Bit(197, 0), Bit(55, 3), 3}});
    // Checks bits of the word that are not copied from the record: of 1, 3, 4, 6 and 13, only bit
    // 4 is clear.
    EXPECT_EQ(part.At(28) & 0x205A, 0x204Au);
    EXPECT_EQ(part.At(20), 48u << 16 | 64);
    ExpectMatrix(part, 36, 0);
    EXPECT_EQ(rig.ReadStatus(12), (Blob{in[56], in[57], 0, 0, 0, 0, in[3], 0xFF, 0, 0, 0, 0}));
  }
}

// The part marks whether the picture has temporal distances at all: 255 in all four words means none.
TEST(Mpeg4, ThePartSaysWhetherAnyTemporalDistanceIsGiven) {
  DecoderRig rig;
  rig.Open(profile::kMpeg4AdvancedSimple, 64, 48);
  constexpr uint32_t kDistances[] = {13, 17, 21, 25};
  for (int given = -1; given < 4; ++given) {
    Blob in = Blob(62).Put<uint16_t>(33, 64).Put<uint16_t>(35, 48);
    // The pass with -1 leaves 255 in all four words. The others put a 3 in one word at a time, so
    // a marker that looked at fewer than four words would fail.
    for (int i = 0; i < 4; ++i) in.Put<uint32_t>(kDistances[i], i == given ? 3 : 255);
    const Blob part =
        rig.Decode({{BufferType::PictureParameters, in}, Matrices(true, false), {BufferType::Bitstream, Blob(9)}})
            .Part(PartType::Mpeg4);
    EXPECT_EQ(part.At<uint8_t>(188), given >= 0) << "word " << given;
  }
}

TEST(Mpeg4, ThePrivateRecordFillsThePart) {
  DecoderRig rig;
  rig.Open(profile::kMpeg4Private, 64, 48);
  const Blob in = Blob::Noise(256);
  const Job job = rig.Decode({{BufferType::PictureParameters, in}, {BufferType::Bitstream, Blob(9)}});
  ExpectBytesMoved(
      job.Part(PartType::Mpeg4), in,
      {{0, 0, 12}, {16, 20, 3}, {24, 27, 2}, {28, 29, 2}, {32, 33}, {36, 34, 129}, {168, 163, 12}, {184, 179}});
  EXPECT_EQ(job.Part(PartType::Mpeg4).At(180), in[175] & 7u);
  EXPECT_EQ(job.Message().At(4), 744u);
  EXPECT_EQ(rig.ReadStatus(10), (Blob{in[12], in[13], in[0], in[1], 0, 0xFF, 0, 0, 0, 0}));
  // Unlike the public profile, this one turns a matrix buffer down.
  EXPECT_NE(rig.TryDecode({Matrices(true, true)}), HResult::Ok);
}

TEST(Idct, MacroblocksSentInSeveralCallsArriveAsOnePicture) {
  const std::vector<SettingValue> stores[] = {
      {},
      {{Setting::HWKESTO_IDCTBufferType, 0}},
      {{Setting::HWKESTO_IDCTBufferType, 0}, {Setting::HWKESTO_UseIntermediateBuffers, 1}}};
  for (const auto& settings : stores) {
    DecoderRig rig(kIndexedChip, settings);
    rig.Open(profile::kMpeg2Idct, 720, 576);
    const Blob picture = WithMpeg2Size(Blob(44), 45, 36);
    // 45 by 36 macroblocks make 1620, with 32 bytes of control data for each. The calls below send
    // them in thirds of 540.
    const Blob control = Blob::Noise(1620 * 32, 1);
    const Blob residuals = Blob::Noise(90'000, 2) + Blob(1'410'000);  // outgrows a ring's first buffer
    const auto third = [&](size_t i) {
      return Buffers{{BufferType::MacroblockControl, control.Slice(i * 540 * 32, 540 * 32), 540},
                     {BufferType::ResidualDifference, residuals.Slice(i * 500'000, 500'000)}};
    };

    rig.decoder->BeginFrame(*rig.target);
    // Were this kept, the last third would come first and the comparisons with the whole control
    // and residual data would fail.
    rig.Submit(third(2));  // before the picture parameters, so it is ignored
    rig.Submit({{BufferType::PictureParameters, picture}});
    for (size_t i = 0; i < 3; ++i) rig.Submit(third(i));
    rig.decoder->EndFrame();

    const Job& job = rig.engine->jobs.back();
    EXPECT_THAT((job.Message().At<std::array<uint32_t, 3>>(0)), ElementsAre(40, 532, 4));
    EXPECT_THAT((job.Message().At<std::array<uint32_t, 3>>(40)), ElementsAre(9, 292, 4));
    // The sizes are totals over the three calls: 1,500,000 residual bytes here and 51,840 control
    // bytes in the next check.
    EXPECT_THAT((job.Part(PartType::Common).At<std::array<uint32_t, 5>>(0)), ElementsAre(2, 0, 720, 576, 1'500'000));
    EXPECT_THAT((job.Part(PartType::Common).At<std::array<uint32_t, 2>>(44)), ElementsAre(44, 1620 * 32));
    EXPECT_EQ(job.Bytes(BufferKind::PictureParameters).Slice(0, 44), picture);
    // Through EXPECT_TRUE a mismatch prints the expression and not the contents of two large
    // blobs.
    EXPECT_TRUE(job.Bytes(BufferKind::MacroblockControl).Slice(0, control.size()) == control);
    EXPECT_TRUE(job.Bytes(BufferKind::Residuals).Slice(0, 90'000) == residuals.Slice(0, 90'000));
  }
}

TEST(Idct, Vc1AlsoTakesDeblockingData) {
  DecoderRig rig(kFlatChip);
  rig.Open(profile::kVc1Idct, 720, 480);
  Buffers frame = {
      {BufferType::PictureParameters, Blob(44).Put<uint16_t>(8, 711).Put<uint16_t>(10, 469).Put<uint8_t>(21, 8)},
      {BufferType::MacroblockControl, Blob(64), 2},
      {BufferType::ResidualDifference, Blob(100)}};
  // Without deblocking data the picture counts as incomplete: the engine sees the create message
  // and no decode.
  rig.Decode(frame);
  EXPECT_THAT(rig.engine->MessageTypes(), ElementsAre(MessageType::Create));

  frame.push_back({BufferType::DeblockingControl, Blob::Noise(12)});
  const Job job = rig.Decode(frame);
  // Stored less one, 711 and 469 mean 712x470, and whole macroblocks make that 720x480. The first
  // pair is spelled out because it gives the list its element type.
  for (auto [offset, value] :
       {std::pair{16, 6u}, {24, 712}, {28, 470}, {52, 720}, {72, 480}, {88, 100}, {104, 64}, {216, 1 << 24}}) {
    EXPECT_EQ(job.Message().At(offset), value) << "at " << offset;
  }
  EXPECT_EQ(job.Bytes(BufferKind::Deblocking).Slice(0, 12), frame.back().data);
}

}  // namespace
}  // namespace zyl::test
