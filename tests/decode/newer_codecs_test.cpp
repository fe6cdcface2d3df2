/*
 * Checks how HEVC, VP9 and AV1 picture parameters turn into the messages and buffers the decode
 * engine receives, and also sizing, output formats, refused input and film grain. The picture
 * builders overlay a few valid fields on the Blob they are given, so the field tests can start
 * from noise and follow each field through tables of moves for twelve seeds. Tests of computed
 * values start from zeroed parameters instead. Frame adds a 200-byte bitstream, a size that
 * several expected values rely on.
 */
#include "decode/codecs/av1_film_grain.h"
#include "decode/decoder_rig.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

// 64 x 64 in coding blocks from 8 to 32.
Blob HevcPicture(Blob picture = Blob(232)) {
  // Bytes 8 and 9 are exponents: 3 + 0 gives blocks of 8, and 3 + 0 + 2 gives blocks of 32. The
  // first two values count the smallest blocks, so 8 of them make 64 pixels.
  return picture.Put<uint16_t>(0, 8).Put<uint16_t>(2, 8).Put<uint8_t>(7, 3).Put<uint8_t>(8, 0).Put<uint8_t>(9, 2);
}

Blob Vp9Picture(Blob picture = Blob(208)) {
  // Sets the two chroma subsampling bits for 4:2:0 and leaves the other flags as they came, so
  // noise survives in them.
  picture[2] |= 0x18;
  return picture.Put(4, 64).Put(8, 64);
}

Blob Av1Picture(Blob picture = Blob(912), uint8_t bitDepth = 8) {
  // Switches film grain off, since noise in the grain parameters could get the picture refused.
  picture[746] &= 0xFE;
  // Bytes 20 and 21 make two tile columns and three tile rows, which fixes the tile order expected
  // further down.
  return picture.Put(0, 64).Put(4, 64).Put<uint8_t>(17, 16).Put(18, bitDepth).Put<uint8_t>(20, 2).Put<uint8_t>(21, 3);
}

Blob Tile(uint32_t offset, uint32_t size, uint16_t row, uint16_t column) {
  return Blob(16).Put(0, offset).Put(4, size).Put(8, row).Put(10, column);
}

Buffers Frame(const Blob& picture) {
  return {{BufferType::PictureParameters, picture}, {BufferType::Bitstream, Blob(200, 7)}};
}

TEST(Hevc, EveryFieldReachesItsPlaceInThePart) {
  DecoderRig rig;
  rig.Open(profile::kHevcMain, 64, 64);
  for (uint32_t seed = 0; seed < 12; ++seed) {
    const Blob in = HevcPicture(Blob::Noise(232, seed));
    Buffers frame = Frame(in);
    frame.push_back({BufferType::InverseQuantization, Blob::Noise(1000, seed)});
    const Job job = rig.Decode(frame);
    const Blob part = job.Part(PartType::Hevc);
    // An entry gives the place in the part, the place in the input and a count that may be left
    // out for one byte: {24, 14, 4} takes input bytes 14 to 17 to part bytes 24 to 27.
    ExpectBytesMoved(part, in,
                     {{12, 7, 7},
                      {24, 14, 4},
                      {28, 32, 2},
                      {30, 117, 2},
                      {32, 116},
                      {33, 34, 2},
                      {35, 119},
                      {36, 36, 80},
                      {116, 18, 2},
                      {120, 120, 4},
                      {140, 140, 60},
                      {204, 200, 24}});
    // The same order applies to bits. A bit index may pass the end of its byte: Bit(24, 20) is bit
    // 4 of byte 26.
    ExpectBitsMoved(part, in,
                    {{0, Bit(24, 0), 4},
                     {4, Bit(24, 16), 4},
                     {8, Bit(4, 2)},
                     {Bit(4, 0), Bit(24, 20), 2},
                     {Bit(4, 2), Bit(24, 25), 2},
                     {Bit(4, 4), Bit(28, 0), 28},
                     {Bit(8, 0), Bit(4, 0), 2},
                     {Bit(9, 0), Bit(4, 3), 3},
                     {Bit(10, 0), Bit(4, 6), 3},
                     {Bit(11, 0), Bit(4, 9), 4},
                     {Bit(19, 0), Bit(24, 4), 4},
                     {Bit(20, 0), Bit(24, 8), 4},
                     {Bit(21, 0), Bit(24, 12), 2},
                     {Bit(22, 0), Bit(24, 14), 2},
                     {Bit(23, 0), Bit(24, 22), 3},
                     {Bit(118, 0), Bit(6, 0), 7}});
    EXPECT_EQ(part[138], in[138] & 0x7F);
    // Bit 0 of input byte 226 has to arrive as bit 7, value 128.
    EXPECT_EQ(job.Parameter(20, 1), (in[226] & 1u) << 7);
    EXPECT_EQ(job.Message().At(4), 812u);
    EXPECT_TRUE(job.Bytes(BufferKind::ScalingMatrices).Slice(0, 1000) == frame.back().data);
    EXPECT_EQ(rig.ReadStatus(8), (Blob{in[228], in[229], in[6], 0xFF, 0, 0, 0, 0}));
  }
}

TEST(Hevc, BuffersAreSizedByGuessAndThenByTheStream) {
  DecoderRig rig(kPerfChip);
  rig.Open(profile::kHevcMain, 64, 64);
  // 6144 is one 64 x 64 picture in 4:2:0, 64 * 64 * 3 / 2. The first message makes room for 17 of
  // them before the stream is known; with byte 7 at zero, the third asks for two.
  const Job job = rig.Decode(Frame(HevcPicture().Put<uint8_t>(7, 0)));
  EXPECT_EQ(rig.engine->jobs[0].Message().At(40), 17 * 6144u);
  EXPECT_EQ(rig.engine->jobs[2].Message().At(40), 2 * 6144u);
  EXPECT_GE(job.Message().At(44), 304 * 19 * 2 + 53'248u);

  // The exponent becomes 3 + 0 + 4 = 7, one above the largest block HEVC allows.
  EXPECT_NE(rig.TryDecode(Frame(HevcPicture().Put<uint8_t>(9, 4))), HResult::Ok) << "a coding tree block of 128";
  rig.ExpectAssertion("cannot contain the memory");
  // Both sizes become 65535 blocks of 8, or 524280 pixels a side. This has to stay behind the
  // other checks, as the decoder doesn't survive it.
  EXPECT_NE(rig.TryDecode(Frame(HevcPicture().Put(0, 0xFFFFFFFF))), HResult::Ok) << "a context beyond 32 bits";
  EXPECT_NE(rig.TryDecode(Frame(HevcPicture())), HResult::Ok) << "the decoder is gone";
}

TEST(Hevc, NoStreamIsCreatedForAnEmptyPicture) {
  DecoderRig rig(kIndexedChip, {{Setting::EnableMTDecoder, 0}});
  rig.Open(profile::kHevcMain, 64, 64);
  // A width of zero is refused without losing the decoder, which the good frame after it proves.
  EXPECT_NE(rig.TryDecode(Frame(HevcPicture().Put<uint16_t>(0, 0))), HResult::Ok);
  EXPECT_EQ(rig.Decode(Frame(HevcPicture())).Width(), 64u) << "the decoder goes on";

  rig.ExpectAssertion("CreateDecoder");
  EXPECT_THROW(rig.host().CreateDecoder({profile::kHevcMain, 64, 0}), sim::DriverError);
}

TEST(Hevc, Main10ComesOutAsP010OrReducedTo8Bits) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kHevcMain10, 64, 64, sim::Format::P010);
  // Chroma format 1 is 4:2:0, and the two 2s are bit depths less 8, so luma and chroma have 10
  // bits.
  const Buffers frame = Frame(HevcPicture().Put<uint16_t>(4, 1 | 2 << 3 | 2 << 6));
  const Job job = rig.Decode(frame);
  EXPECT_EQ(job.Part(PartType::Hevc).Slice(238, 4), (Blob{1, 1, 0, 0}));
  // References are packed tighter than P010: 64 * 96 = 6144 bytes for 4096 luma samples is one and
  // a half bytes each, and the chroma plane keeps the same ratio.
  EXPECT_THAT((job.Part(PartType::References).At<std::array<uint32_t, 6>>(4)),
              ElementsAre(64, 64, 64 * 96, 32, 32, 32 * 96));

  rig.decoder->SetDownsampling(sim::Format::Nv12, 32, 32);
  // The scaled output no longer fits the old 64 x 64 target, so a smaller one has to replace it
  // before the next decode.
  rig.target = rig.MakeTarget(32, 32);
  const Job reduced = rig.Decode(frame);
  EXPECT_EQ(reduced.Part(PartType::Hevc).Slice(238, 4), (Blob{0, 0, 1, 1}));
  EXPECT_EQ(reduced.Part(PartType::ScaledOutput).Slice(160, 4), (Blob{0, 0, 1, 1}));
}

TEST(Hevc, TheWidestPictureIsScaledWithTheRightStep) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kHevcMain, 8192, 64);
  rig.decoder->SetDownsampling(sim::Format::Nv12, 2048, 32);
  const Job job = rig.Decode(Frame(HevcPicture().Put<uint16_t>(0, 8192 / 8)));
  // 4 << 24 is the horizontal step, 8192 / 2048, with 24 fraction bits. 3 << 23 is 1.5 in the same
  // units, the centre of the first four pixels. 8192 << 24 doesn't fit in 32 bits, so the division
  // needs a wider type.
  EXPECT_THAT((job.Part(PartType::ScaledOutput).At<std::array<uint32_t, 2>>(4 * 38)), ElementsAre(3 << 23, 4 << 24));
}

TEST(Vp9, EveryFieldReachesItsPlaceInThePartOrTheProbabilityBuffer) {
  DecoderRig rig;
  rig.Open(profile::kVp9Profile0, 64, 64);
  for (uint32_t seed = 0; seed < 12; ++seed) {
    const Blob in = Vp9Picture(Blob::Noise(208, seed));
    const Job job = rig.Decode(Frame(in));
    const Blob part = job.Part(PartType::Vp9);
    ExpectBytesMoved(part, in,
                     {{7, 14},
                      {8, 95, 2},
                      {74, 104},
                      {75, 106},
                      {76, 108},
                      {77, 107},
                      {78, 192, 2},
                      {94, 92, 3},
                      {98, 12, 2},
                      {108, 196, 2},
                      {112, 194, 2}});
    ExpectBitsMoved(part, in,
                    {{1, Bit(2, 0)},
                     {2, Bit(2, 2)},
                     {3, Bit(2, 8)},
                     {4, Bit(2, 13)},
                     {5, Bit(2, 6), 2},
                     {7, Bit(109, 0), 3},
                     {11, Bit(97, 0), 3},
                     {Bit(4, 0), Bit(2, 9), 2},
                     {Bit(5, 0), Bit(2, 11), 2},
                     {Bit(6, 0), 0, 7},
                     {Bit(90, 0), Bit(23, 0), 7},
                     {Bit(93, 0), Bit(90, 0), 7}});
    EXPECT_EQ(part.At(104), 200u);
    EXPECT_EQ(job.Message().At(4), 648 + 132u);

    const Blob segments = job.Bytes(BufferKind::Probabilities).Slice(2304, 52);
    // Bit 0 of byte 109 enables segmentation. Without it the area has to be zero, whatever the
    // segment fields of the input hold.
    if (in[109] & 1) {
      ExpectBytesMoved(segments, in, {{28, 176, 3}, {32, 110, 10}, {43, 184, 8}});
      ExpectBitsMoved(segments, in,
                      {{Bit(31, 0), Bit(180, 0), 4}, {Bit(31, 4), Bit(182, 0), 4}, {Bit(42, 0), Bit(109, 3)}});
    } else {
      EXPECT_EQ(segments, Blob(52));
    }
  }
  // Clearing byte 2 also clears the subsampling bits that Vp9Picture had set.
  EXPECT_NE(rig.TryDecode(Frame(Vp9Picture().Put<uint8_t>(2, 0))), HResult::Ok) << "4:4:4";
}

TEST(Vp9, LoopFilterLevelsFollowSegmentsAndDeltas) {
  DecoderRig rig;
  rig.Open(profile::kVp9Profile0, 64, 64);
  Blob in = Vp9Picture().Put<uint8_t>(95, 40).Put<uint8_t>(97, 1).Put(98, std::array<int8_t, 6>{1, 0, -1, 12, 0, 2});
  // Gives segment 1 a loop filter change of -39: bit 1 of its mask enables the feature, and its
  // value is the second of four 16-bit ones.
  in.Put<uint8_t>(184 + 1, 2).Put<int16_t>(120 + 8 + 2, -39);
  const Blob part = rig.Decode(Frame(in)).Part(PartType::Vp9);
  // Deltas are doubled at this frame level, as 1 << (40 >> 5) is 2. Intra gives 40 + 1 * 2 = 42
  // and leaves its second place zero; the others come in pairs for the two modes. The last
  // reference reaches 40 + 12 * 2 = 64 and is clamped to 63.
  EXPECT_THAT(part.Slice(10, 8), ElementsAre(42, 0, 40, 44, 38, 42, 63, 63));
  // The level is 40 - 39 = 1, but the doubling still follows the frame's 40: intra is 1 + 2 = 3,
  // where the segment's own level would give 2. The third reference falls to -1 and is clamped to
  // 0.
  EXPECT_THAT(part.Slice(18, 8), ElementsAre(3, 0, 1, 5, 0, 3, 25, 29));
}

TEST(Vp9, TheContextsAreDescribedAndStartFromTheStandardsDefaults) {
  DecoderRig rig;
  rig.Open(profile::kVp9Profile2, 64, 64, sim::Format::P010);
  const Job job = rig.Decode(Frame(Vp9Picture().Put<uint16_t>(12, 0x0202)));
  EXPECT_THAT((job.Part(PartType::References).At<std::array<uint32_t, 7>>(4)),
              ElementsAre(64, 64, 6144, 32, 32, 3072, 9));
  // Room for nine references, each with a luma and a chroma plane.
  EXPECT_GE(job.Parameter(36, 5), 9 * (6144 + 3072u));
  EXPECT_EQ(job.Parameter(20, 1), 1u);

  const Blob& defaults = job.Bytes(BufferKind::SecondContext);
  // Nine of these are VP9's default coefficient probabilities for the three contexts of the first
  // band, starting with 195, 29, 183. The luma mode defaults start with 65, 32, 18.
  EXPECT_EQ(defaults.Slice(29, 15), (Blob{0, 0, 0, 195, 29, 183, 84, 49, 136, 8, 42, 71, 0, 0, 0}));
  EXPECT_EQ(defaults.Slice(1760, 3), (Blob{65, 32, 18}));
  EXPECT_EQ(defaults.Slice(2069, 4), (Blob{160, 128, 0, 0}));
}

TEST(Av1, EveryFieldReachesItsPlaceInThePart) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kAv1Profile0, 64, 64);
  for (uint32_t seed = 0; seed < 12; ++seed) {
    const Blob in = Av1Picture(Blob::Noise(912, seed)).Put<uint8_t>(321, 5).Put<uint8_t>(357, 8);
    const Job job = rig.Decode(Frame(in));
    const Blob part = job.Part(PartType::Av1);
    // The last entry checks element 6 of an array whose elements are 36 bytes apart in the input
    // and 44 in the part, so a wrong stride would show.
    ExpectBytesMoved(part, in,
                     {{8, 286},      {12, 19},      {15, 285},     {16, 16},      {18, 605},
                      {19, 548, 5},  {24, 554, 10}, {34, 577, 9},  {45, 20, 2},   {56, 22, 2},
                      {580, 8, 8},   {592, 4, 4},   {596, 0, 4},   {600, 17},     {601, 287},
                      {602, 540, 8}, {644, 545},    {916, 610, 8}, {990, 565, 3}, {1224 + 44 * 6, 296 + 36 * 6, 24}});
    ExpectBitsMoved(part, in,
                    {{0, Bit(284, 2)},
                     {1, Bit(280, 17)},
                     {4, Bit(280, 12), 2},
                     {6, Bit(284, 6)},
                     {7, Bit(280, 19)},
                     {9, Bit(280, 15)},
                     {10, Bit(280, 1), 5},
                     {16, Bit(280, 6)},
                     {17, Bit(280, 24)},
                     {18, Bit(280, 7), 2},
                     {20, Bit(553, 0), 2},
                     {22, Bit(576, 0)},
                     {23, Bit(553, 3)},
                     {24, Bit(280, 20)},
                     {25, Bit(606, 0), 2},
                     {27, Bit(606, 3)},
                     {28, Bit(553, 2)},
                     {29, Bit(280, 14)},
                     {Bit(47, 0), Bit(280, 22), 2},
                     {Bit(48, 1), Bit(280, 18)},
                     {Bit(1220, 0), Bit(320, 1), 2},
                     {Bit(926, 2), Bit(589, 0), 6},
                     {Bit(958 + 14, 0), Bit(604, 6), 2}});
    // Two flags are inverted on their way: both set gives 0, and both clear gives 3.
    EXPECT_EQ(part.At(0) >> 30, (in[283] & 4 ? 0 : 1) | (in[283] & 2 ? 0 : 2));
    EXPECT_EQ(part[645], 127);
    // Bit 5 of byte 282 turns superresolution on, and the coded width is then 64 * 8 / 16 = 32.
    EXPECT_EQ(part.At(588), in[282] & 0x20 ? 32u : 64u) << "superresolution by 16/8";
    // The input lists tile widths and the part holds running positions, so the third position is
    // the sum of the first two widths.
    EXPECT_EQ(part.At(60 + 8), in.At<uint16_t>(24) + in.At<uint16_t>(26));
    // The last of 64 segment values, widened from 16 to 32 bits with its sign kept.
    EXPECT_EQ(part.At<int32_t>(660 + 4 * 63), in.At<int16_t>(618 + 2 * 63));
    EXPECT_EQ(job.Message().At(4), 4108 + 184u);
    ExpectBytesMoved(job.Bytes(BufferKind::Probabilities), in, {{0, 618, 128}, {128, 610, 8}});
    ExpectBytesMoved(rig.ReadStatus(45), in, {{0, 908, 4}, {4 + 33, 16}});
  }
}

TEST(Av1, TilesAndLosslessSegmentsAreWorkedOut) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kAv1Profile0, 64, 64);
  // Segment 2 gets a quantiser change of -20 on a base of 9, enabled by bit 0 of its mask 0x41;
  // bit 6 enables a second feature.
  Buffers frame =
      Frame(Av1Picture().Put<uint8_t>(577, 9).Put<uint8_t>(606, 1).Put<uint8_t>(612, 0x41).Put<int16_t>(618 + 32, -20));
  // The second tile has the same place as the first but size zero. It has to be skipped, or it
  // would overwrite the entry 10, 20.
  frame.push_back({BufferType::SliceControl, Tile(10, 20, 2, 1) + Tile(99, 0, 2, 1)});
  frame.push_back({BufferType::Bitstream, Blob(50)});
  frame.push_back({BufferType::SliceControl, Tile(3, 47, 0, 1)});
  const Job job = rig.Decode(frame);
  const Blob part = job.Part(PartType::Av1);
  // Entries are pairs of offset and size at row * 2 + column. Row 2, column 1 is pair 5, and row
  // 0, column 1 is pair 1, whose offset is 200 + 3 because the second bitstream buffer follows the
  // first.
  EXPECT_THAT((part.At<std::array<uint32_t, 12>>(1528)), ElementsAre(0, 0, 203, 47, 0, 0, 0, 0, 0, 0, 10, 20));
  // Feature 6 makes the segment number come before the skip flag, 2 is the last segment with a
  // feature, and the mask marks segment 2 as lossless because 9 - 20 is clamped to 0.
  EXPECT_EQ(part.Slice(1000, 3), (Blob{1, 2, 1 << 2}));

  // The first distribution is that of a new motion vector, 24035 of 32768, in each of the four sets.
  for (size_t set = 0; set < 4; ++set) EXPECT_EQ(job.Bytes(BufferKind::SecondContext).At(22'528 * set), 32768 - 24035u);
}

TEST(Av1, ParametersThatWouldOverrunOrDivideByZeroAreRefused) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kAv1Profile0, 64, 64);
  // Two luma scaling points, (10, 50) and (90, 60), with their count in byte 778.
  const Blob grainy =
      Av1Picture().Put<uint8_t>(746, 1).Put(750, std::array<uint8_t, 4>{10, 50, 90, 60}).Put<uint8_t>(778, 2);
  ASSERT_EQ(rig.TryDecode(Frame(grainy)), HResult::Ok);
  // A zero superresolution denominator is harmless while the feature is off; the third refused
  // picture differs by turning it on.
  ASSERT_EQ(rig.TryDecode(Frame(Av1Picture().Put<uint8_t>(17, 0))), HResult::Ok);

  // Each picture breaks one rule: no width, 65 tile columns where AV1 allows 64, a zero
  // denominator in use, 15 luma points over a limit of 14, 11 chroma points over a limit of 10,
  // two points at the same position, which leaves no distance to divide by, and a depth of 9 bits.
  const Blob refused[] = {
      Av1Picture().Put(0, 0),
      Av1Picture().Put<uint8_t>(20, 65),
      Av1Picture().Put<uint8_t>(17, 0).Put(280, 1 << 21),
      Blob(grainy).Put<uint8_t>(778, 15),
      Blob(grainy).Put<uint8_t>(820, 11),
      Blob(grainy).Put<uint8_t>(752, 10),
      Blob(grainy).Put<uint8_t>(18, 9),
  };
  for (const Blob& picture : refused) EXPECT_NE(rig.TryDecode(Frame(picture)), HResult::Ok) << &picture - refused;
  // The first tile names row 128 of a picture with three; the second ends at 199 + 2 = 201, one
  // byte past the bitstream.
  for (const Blob& tile : {Tile(0, 1, 128, 0), Tile(199, 2, 0, 0)}) {
    Buffers frame = Frame(Av1Picture());
    frame.push_back({BufferType::SliceControl, tile});
    EXPECT_NE(rig.TryDecode(frame), HResult::Ok);
  }
}

TEST(Av1, FilmGrainMatchesTheReferenceDecoders) {
  // Noise fills the seed and coefficients; the fields set below are brought to known values so
  // that the results can be worked out.
  dxva::Av1FilmGrain in = Blob::Noise(sizeof(in), 5).At<dxva::Av1FilmGrain>(0);
  in.arCoeffLag = 3;
  in.arCoeffShiftMinus6 = 3;
  in.grainScaleShift = 0;
  in.chromaScalingFromLuma = true;
  in.numYPoints = 2;
  in.scalingPointsY[0] = {16, 40};
  in.scalingPointsY[1] = {116, 240};
  const engine::Av1FilmGrain grain = ToEngineFilmGrain(in, 10);

  engine::Av1GrainTemplates templates;
  GenerateFilmGrain(grain, templates);
  // Taken from libaom's output for these parameters. The last samples depend on all before them.
  EXPECT_THAT(std::span(&templates.luma[40][40], 4), ElementsAre(49, -78, 62, -40));
  // 511 and -512 are the limits of a 10-bit grain sample, so these rows also cover clamping.
  EXPECT_THAT(std::span(&templates.cb[20][20], 4), ElementsAre(145, 511, 384, 122));
  EXPECT_THAT(std::span(&templates.cr[20][20], 4), ElementsAre(-512, 94, 511, 511));

  uint16_t scaling[3][256];
  BuildFilmGrainScaling(grain, scaling);
  // Between the points the slope is (240 - 40) / (116 - 16) = 2, so 66 gives 40 + 50 * 2 = 140.
  // Outside them the nearest point's value holds. Chroma takes its scaling from luma, which makes
  // all three tables equal.
  for (const auto& table : scaling)
    EXPECT_THAT((std::array{table[0], table[17], table[66], table[255]}), ElementsAre(40, 42, 140, 240));
}

}  // namespace
}  // namespace zyl::test
