/*
 * Checks JPEG decoding both on a chip that uses the decode engine and on one that programs a
 * separate JPEG engine, and the query that reports how a job ended. Streams are put together from
 * marker segments, and Frame pairs them with picture parameters for a 64 x 48 target. On the
 * decode engine the tests compare the bitstream and message that arrived; on the JPEG engine they
 * read register values. Tables sent without a scan carry over to a later frame, so the order of
 * the calls matters.
 */
#include "core/device.h"
#include "decode/decoder_rig.h"
#include "decode/jpeg/jpeg_query.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

const Blob kStart{0xFF, 0xD8};
const Blob kScan{0xFF, 0xDA, 0, 2, 1, 2, 3, 0xFF, 0xD9};

// The length is big-endian and counts its own two bytes but not the marker: 20 bytes of contents
// give 0x00, 0x16.
Blob Segment(uint8_t marker, const Blob& contents) {
  const size_t length = contents.size() + 2;
  return Blob{0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)} + contents;
}
// The contents are no real table; the fill value serves to tell one table from another in the
// output.
Blob Huffman(uint8_t fill = 1) { return Segment(0xC4, Blob(20, fill)); }
Blob Quantisation(uint8_t fill = 2) { return Segment(0xDB, Blob(65, fill)); }
// Sampling bytes hold the horizontal factor in the high nibble and the vertical one in the low:
// 0x22 over 0x11 is 4:2:0, 0x21 over 0x11 is 4:2:2. Sizes stop at 255 because their high bytes are
// fixed at zero.
Blob FrameHeader(uint8_t luma = 0x22, uint8_t cb = 0x11, uint8_t cr = 0x11, uint8_t height = 48, uint8_t width = 64) {
  return Segment(0xC0, {8, 0, height, 0, width, 3, 1, luma, 0, 2, cb, 1, 3, cr, 1});
}
Blob WholeJpeg(uint8_t lumaSampling = 0x22, uint8_t height = 48) {
  return kStart + Quantisation() + FrameHeader(lumaSampling, 0x11, 0x11, height) + Huffman() + kScan;
}

// The parameters hold the last column and row, 63 and 47, not the size. Structure 3 is a whole
// frame and 2 a bottom field.
Buffers Frame(const Blob& jpeg, uint8_t structure = 3) {
  return {{BufferType::PictureParameters, Blob(44).Put<uint16_t>(8, 63).Put<uint16_t>(10, 47).Put(17, structure)},
          {BufferType::Bitstream, jpeg}};
}

// This chip decodes JPEG on the decode engine, where the bitstream can be looked at.
class Mjpeg : public testing::Test, public DecoderRig {
 protected:
  Mjpeg() : DecoderRig(kPerfChip) { Open(profile::kMjpeg, 64, 48); }
  void ExpectSent(const Blob& jpeg, const Blob& expected) {
    // The bitstream is expected to be zero-padded to a multiple of 128: 300 bytes gain 84. The
    // outer modulo keeps an exact multiple from gaining another 128.
    EXPECT_EQ(Decode(Frame(jpeg)).Bitstream(), expected + Blob((128 - expected.size() % 128) % 128));
  }
};

TEST_F(Mjpeg, AFrameIsCompletedWithTheTablesItLacks) {
  // The application segment contains bytes that look like Huffman and scan markers, so a parser
  // that searched for markers instead of skipping by length would stop there.
  const Blob rest = Segment(0xE1, {0xFF, 0xC4, 0xFF, 0xDA}) + FrameHeader() + kScan;
  // The defaults end at 422: two bytes of start marker, two of Huffman marker and a segment length
  // of 0x01A2, or 418.
  const Blob defaults = Decode(Frame(kStart + Quantisation() + rest)).Bitstream().Slice(0, 422);
  EXPECT_EQ(defaults.Slice(0, 10), (Blob{0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0xA2, 0, 0, 1, 5}));
  ExpectSent(kStart + Quantisation() + rest, defaults + Quantisation() + rest);
  // Its own Huffman table keeps the defaults out. The quantisation table of the frame before isn't
  // added either, so tables sent with a scan don't carry over.
  ExpectSent(kStart + Huffman() + rest, kStart + Huffman() + rest);

  const size_t jobs = engine->jobs.size();
  Decode(Frame(kStart + Quantisation(7)));
  EXPECT_EQ(engine->jobs.size(), jobs) << "headers alone are only kept";
  ExpectSent(kStart + rest, defaults + Quantisation(7) + rest);

  // Kept tables are regrouped, Huffman before quantisation, with the order inside each group
  // preserved.
  Decode(Frame(kStart + Huffman(3) + Quantisation(4) + Huffman(5) + Quantisation(6)));
  ExpectSent(kStart + rest, kStart + Huffman(3) + Huffman(5) + Quantisation(4) + Quantisation(6) + rest);
  ExpectSent(WholeJpeg(), WholeJpeg());
  // No kept table is left by now, so just the default Huffman tables are added.
  ExpectSent(kStart + rest, defaults + rest);
}

TEST_F(Mjpeg, DamagedHeadersAndUnknownSamplingsAreRefused) {
  Blob nineTables = kStart;
  for (int i = 0; i < 9; ++i) nineTables = nineTables + Huffman();
  // The first three entries have samplings or component counts that aren't taken; then come
  // segments cut short, with impossible lengths or too large, too many tables, and a missing start
  // marker.
  const Blob refused[] = {
      kStart + FrameHeader(0x11) + kScan,
      kStart + FrameHeader(0x22, 0x11, 0x12) + kScan,
      kStart + Segment(0xC0, {8, 0, 48, 0, 64, 1, 1, 0x11, 0}) + kScan,
      kStart + Huffman().Slice(0, 10),
      kStart + Blob{0xFF, 0xDB, 0, 1},
      kStart + Blob{0xFF, 0xE0, 0},
      kStart + Segment(0xC4, Blob(7000)),
      nineTables,
      FrameHeader() + kScan,
      kStart + FrameHeader(0x22, 0x11, 0x11, 49) + kScan,  // larger than the target
      kStart + FrameHeader(0x22, 0x11, 0x11, 48, 65) + kScan,
  };
  // The pointer difference prints the index of the refused stream that was let through, which
  // requires iterating by reference.
  for (const Blob& jpeg : refused) EXPECT_NE(TryDecode(Frame(jpeg)), HResult::Ok) << &jpeg - refused;
}

TEST_F(Mjpeg, AFieldIsDecodedIntoEveryOtherRow) {
  const uint32_t pitch = target->Map().planes[0].pitch;
  const Job frame = Decode(Frame(WholeJpeg()));
  const Job bottom = Decode(Frame(WholeJpeg(0x22, 24), 2));
  // A field of 24 rows fills a 48-row target: the pitch doubles, and the bottom field starts one
  // row down in both planes.
  EXPECT_EQ(bottom.Message().At(112), 2 * pitch);
  EXPECT_EQ(bottom.Message().At(128), pitch);
  EXPECT_EQ(bottom.Message().At(136), frame.Message().At(136) + pitch);
}

class MjpegConversion : public testing::Test, public DecoderRig {};

// The format shows only in the second call, with the bitstream.
TEST_F(MjpegConversion, A422StreamIsDecodedBesideAnNv12TargetAndConverted) {
  options.chip = kPerfChip;
  Open(profile::kMjpeg, 64, 48);
  std::vector<uint64_t> targets;
  // The intermediate targets are reused in turn: the second frame gets another address than the
  // first, and the 33rd gets the first one's again.
  for (int frame = 0; frame < 33; ++frame) {
    const Buffers buffers = Frame(WholeJpeg(0x21));
    decoder->BeginFrame(*target);
    Submit({buffers[0]});
    Submit({buffers[1]});
    decoder->EndFrame();
    targets.push_back(engine->jobs.back().buffers.at(BufferKind::Target).address);
  }
  // 4:2:2 takes two bytes per pixel, so 64 pixels need a pitch of at least 128.
  EXPECT_GE(engine->jobs.back().Message().At(112), 2 * 64u);
  EXPECT_NE(targets[1], targets[0]);
  EXPECT_EQ(targets[32], targets[0]);
  const sim::PictureView picture = target->Map();
  // Both samples are the last of their planes, so the conversion has to cover the whole target.
  EXPECT_EQ(picture.planes[0].Row(47)[63], 0) << "what the engine wrote";
  EXPECT_EQ(picture.planes[1].Row(23)[63], 0);
}

TEST(JpegEngine, IsProgrammedFromTheMessageAndGetsNoOtherMessages) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kMjpeg, 64, 48);
  rig.Decode(Frame(WholeJpeg()));
  const sim::PictureView picture = rig.target->Map();
  // Closing the decoder belongs to the check: creation, decoding and destruction must all leave
  // the decode engine without a job.
  rig.decoder.reset();

  EXPECT_THAT(rig.engine->jobs, testing::IsEmpty());
  // The stream is 2 + 69 + 19 + 24 + 9 = 123 bytes, padded to 128 and counted in units of four.
  EXPECT_THAT(rig.jpegEngine->ValuesOf(0x4002), ElementsAre(128 / 4));
  EXPECT_THAT(rig.jpegEngine->ValuesOf(0x401F), ElementsAre(picture.planes[0].pitch / 16));
  EXPECT_THAT(rig.jpegEngine->ValuesOf(0x402D), ElementsAre(0, picture.planes[1].pData - picture.planes[0].pData));
}

TEST(JpegEngine, AQueryTellsHowTheJobEnded) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kMjpeg, 64, 48);
  Device& device = rig.device();
  JpegQuery query(*JPEGDecoder::Of(device));
  // The same query is reused, and success after a failure shows that the old result doesn't stick.
  for (bool fails : {false, true, false}) {
    rig.jpegEngine->status = fails ? 2 : 1;
    // While the engine is held the job can't finish, which makes the Busy answer below certain.
    rig.HoldEngine(true);
    ASSERT_EQ(query.BeginQuery(device), Status::Ok);
    EXPECT_EQ(query.BeginQuery(device), Status::Fail);
    rig.Decode(Frame(WholeJpeg()));
    ASSERT_EQ(query.EndQuery(), Status::Ok);

    // Starts as the opposite of the expected answer, so GetResult has to write it.
    bool failed = !fails;
    EXPECT_EQ(query.GetResult(device, failed), Status::Busy);
    rig.HoldEngine(false);
    EXPECT_EQ(query.GetResult(device, failed), Status::Ok);
    EXPECT_EQ(failed, fails);
  }
}

TEST(JpegEngine, ResultLocationsRunOutAndComeBack) {
  TestDevice rig({kRegisterBlockChip});
  std::vector<std::unique_ptr<JpegQuery>> queries;
  const auto begin = [&] {
    return queries.emplace_back(std::make_unique<JpegQuery>(*JPEGDecoder::Of(rig.device())))->BeginQuery(rig.device());
  };
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(begin(), Status::Ok);
  rig.ExpectAssertion("Failed to allocate location for query result");
  EXPECT_EQ(begin(), Status::Fail);
  // Destroying a query gives its location back, which the next one can take at once.
  queries.front().reset();
  EXPECT_EQ(begin(), Status::Ok);
}

}  // namespace
}  // namespace zyl::test
