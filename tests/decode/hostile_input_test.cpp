/*
 * Damages working decode buffers at random and submits them, for ten profiles. Each test instance
 * opens one decoder, proves that its seed frame decodes, and then runs 150 rounds that each
 * corrupt a fresh copy of that frame. After a failed round the seed frame is tried again, and the
 * decoder is replaced if that fails too, so later rounds still reach a working one. The
 * generator's seed is fixed, so the same mutations come back on each run.
 */
#include <random>

#include "decode/decoder_rig.h"

namespace zyl::test {
namespace {

struct Seed {
  const char* name;
  Guid profile;
  ChipId chip;
  Buffers frame;
  bool startsWithSize = false;  // of the context buffer, which is slow to simulate when it takes gigabytes
};

std::vector<Seed> Seeds() {
  using enum BufferType;
  const Blob plain = Blob(44).Put<uint16_t>(8, 3).Put<uint16_t>(10, 3).Put<uint16_t>(12, 0x0F0F).Put<uint8_t>(17, 3);
  const Buffer stream{Bitstream, Blob::Noise(64)};
  const Buffer slices{SliceControl, LongSlice(0, 64) + LongSlice(8, 64)};
  // Segment lengths count their own two bytes: the quantisation and Huffman segments, at length 3,
  // hold a single byte each.
  const Blob jpeg{0xFF, 0xD8, 0xFF, 0xDB, 0, 3, 0,    0xFF, 0xC0, 0,    17, 8, 0, 64,   0,    64, 3, 1,
                  0x22, 0,    2,    0x11, 1, 3, 0x11, 1,    0xFF, 0xC4, 0,  3, 0, 0xFF, 0xDA, 0,  2};
  const Blob av1 = Blob(912).Put(0, 64).Put(4, 64).Put<uint8_t>(18, 8).Put<uint8_t>(746, 0x31).Put<uint8_t>(778, 1);
  return {
      {"H264", profile::kH264Vld, kRegisterBlockChip, H264Frame(H264Picture(64, 64)), true},
      {"Stereo", profile::kH264Stereo, kFlatChip, H264Frame(H264Picture(64, 64) + Blob(2411 - 1040)), true},
      {"Mpeg2",
       profile::kMpeg2Vld,
       kFlatChip,
       {{PictureParameters, plain}, {InverseQuantization, Blob(516, 1)}, slices, stream}},
      {"Vc1", profile::kVc1Vld, kIndexedChip, {{PictureParameters, plain}, slices, stream}},
      {"Mpeg4", profile::kMpeg4AdvancedSimple, kIndexedChip, {{PictureParameters, Blob(62)}, stream}},
      {"Idct",
       profile::kMpeg2Idct,
       kIndexedChip,
       {{PictureParameters, plain}, {MacroblockControl, Blob(512), 16}, {ResidualDifference, Blob(99)}}},
      {"Mjpeg", profile::kMjpeg, kPerfChip, {{PictureParameters, plain}, {Bitstream, jpeg}}},
      {"Hevc",
       profile::kHevcMain10,
       kRegisterBlockChip,
       {{PictureParameters, Blob(232).Put(0, 0x80008)}, stream},
       true},
      {"Vp9",
       profile::kVp9Profile0,
       kRegisterBlockChip,
       {{PictureParameters, Blob(208).Put<uint8_t>(2, 0x18)}, stream}},
      {"Av1",
       profile::kAv1Profile0,
       kRegisterBlockChip,
       {{PictureParameters, av1}, {SliceControl, Blob(16).Put(4, 9)}, stream}},
  };
}

void PrintTo(const Seed& seed, std::ostream* pStream) { *pStream << seed.name; }

class HostileInput : public testing::TestWithParam<Seed> {};
INSTANTIATE_TEST_SUITE_P(, HostileInput, testing::ValuesIn(Seeds()), testing::PrintToStringParamName());

// Calls may fail or succeed. The sanitizers and the simulator judge the rest.
TEST_P(HostileInput, MutatedAndTruncatedBuffersDoNoHarm) {
  DecoderRig rig(GetParam().chip, {{Setting::HWKESTO_NumInputBuffers, 3}});
  rig.AllowAssertions();
  rig.Open(GetParam().profile, 64, 64);
  ASSERT_EQ(rig.TryDecode(GetParam().frame), HResult::Ok);

  std::mt19937 random(7);
  for (int round = 0; round < 150; ++round) {
    Buffers frame = GetParam().frame;
    // Buffer 0 is favoured: in a frame of two buffers it is hit about three times in four.
    Blob& victim = frame[random() % 2 ? 0 : random() % frame.size()].data;
    // Half the rounds stay within the first 24 bytes, where they change 1 to 4 of them. No seed
    // buffer may be empty, as the modulo by reach would then divide by zero.
    const size_t reach = random() % 2 ? victim.size() : std::min<size_t>(victim.size(), 24);
    for (size_t count = 1 + random() % (1 + reach / 8); count > 0; --count) victim[random() % reach] = random();
    // Runs after the mutation and caps both 16-bit halves at 15, so 0x12340105 becomes 0x00040005.
    if (GetParam().startsWithSize) frame[0].data.Put(0, frame[0].data.At(0) & 0x000F000F);
    // The new size is below the old one and may be zero.
    if (round % 8 == 0) victim.resize(random() % victim.size());

    rig.engine->jobs.clear();
    if (rig.TryDecode(frame) != HResult::Ok && rig.TryDecode(GetParam().frame) != HResult::Ok) {
      rig.decoder = rig.host().CreateDecoder({GetParam().profile, 64, 64});
    }
  }
}

}  // namespace
}  // namespace zyl::test
