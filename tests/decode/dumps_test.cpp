/*
 * Decodes pictures with the debug settings on and compares the files left in a temporary folder
 * with what was sent to the engine and what it answered. DecodeFrames sets the options, opens the
 * decoder, decodes and releases the decoder before a test looks at the folder. File names that
 * carry the stream handle are built from the first recorded job. The last tests use the statistics
 * tracker, the feedback tracer and the target table directly, without a decoder.
 */
#include <filesystem>
#include <fstream>

#include "decode/debug/feedback_tracer.h"
#include "decode/debug/stats_tracker.h"
#include "decode/decoder_rig.h"

namespace zyl::test {
namespace {

using testing::UnorderedElementsAre;

// The destructor deletes the folder before the DecoderRig base lets go of its decoder. A test that
// opens a decoder therefore resets it itself, while the folder is still there.
class Dumps : public testing::Test, public DecoderRig {
 protected:
  Dumps() {
    // mkdtemp writes the final name over the X's, so it needs a buffer that can be changed.
    std::string name = std::filesystem::temp_directory_path() / "zyl_dumps_XXXXXX";
    m_folder = mkdtemp(name.data());
  }
  ~Dumps() override { std::filesystem::remove_all(m_folder); }

  void DecodeFrames(std::vector<SettingValue> settings, uint32_t count = 1) {
    options.settings = std::move(settings);
    options.settings.emplace_back("LoggerDirectoryPath", m_folder.string());
    Open(profile::kH264Vld, 64, 48);
    for (uint32_t frame = 1; frame <= count; ++frame) Decode(H264Frame(H264Picture(64, 48, frame)));
    decoder.reset();
  }

  uint32_t StreamHandle() const { return engine->jobs[0].Message().At(16); }
  // `pattern` must hold a single conversion for an unsigned value; a result over 63 characters is
  // cut.
  std::string WithHandle(const char* pattern) const {
    char name[64];
    std::snprintf(name, sizeof(name), pattern, StreamHandle());
    return name;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) names.push_back(entry.path().filename());
    return names;
  }

  // A file that does not exist reads as an empty Blob, so the comparison fails instead of the
  // read.
  Blob Read(const std::string& name) const {
    std::ifstream file(m_folder / name, std::ios::binary);
    return Blob(std::istreambuf_iterator<char>(file), {});
  }

  std::filesystem::path m_folder;
};

TEST_F(Dumps, EachLevelBitWritesItsFile) {
  DecodeFrames({{"KestoDebugLogLevels", "030100010101"}, {Setting::KESTOfirmwarelog, 3}});
  EXPECT_THAT(Files(), UnorderedElementsAre("streamname.0.pic", "streamname.0.bs", "HWKESTO_MessageBuffer.0.bin",
                                            "streamname.0.fb", WithHandle("HWKESTO_CreateMessage0x%x.bin"),
                                            WithHandle("HWKESTO_DestroyMessage0x%x.bin")));
  // DecodeFrames numbers its pictures from 1, which is also H264Picture's default, so the two
  // match byte for byte.
  EXPECT_EQ(Read("streamname.0.pic"), H264Picture(64, 48));
  EXPECT_EQ(Read("streamname.0.fb").size(), 396u);

  // The indexed message's buffer is smaller than the dump.
  const Blob message = Read("HWKESTO_MessageBuffer.0.bin");
  ASSERT_EQ(message.size(), 3556u);
  // 1652 bytes must match the message, and the dump must be zero from 2048 to its end at 3556. The
  // bytes between are not checked.
  EXPECT_EQ(message.Slice(0, 1652), engine->jobs[3].Message().Slice(0, 1652));
  EXPECT_EQ(message.Slice(2048, 1508), Blob(1508));
}

// The firmware log's level decides how much of the feedback each ".fb" append keeps.
class FeedbackDumps : public Dumps, public testing::WithParamInterface<std::pair<uint32_t, size_t>> {};

TEST_P(FeedbackDumps, KeepAsMuchAsTheFirmwareLogAsks) {
  DecodeFrames({{"KestoDebugLogLevels", "030100010101"}, {Setting::KESTOfirmwarelog, GetParam().first}});
  EXPECT_EQ(Read("streamname.0.fb").size(), GetParam().second);
}

// Level 3 gives 396 bytes in the test above. Levels 4 and 9 keep the same 508, so the size stops
// growing there.
INSTANTIATE_TEST_SUITE_P(Levels, FeedbackDumps,
                         testing::Values(std::pair{1u, size_t{28}}, std::pair{2u, size_t{76}},
                                         std::pair{4u, size_t{508}}, std::pair{9u, size_t{508}}));

TEST_F(Dumps, AMultiviewDecodersMacroblockBufferIsNamedForIt) {
  options.chip = kFlatChip;
  options.settings = {{"KestoDebugLogLevels", "10"}, {"LoggerDirectoryPath", m_folder.string()}};
  Open(profile::kH264Mvc, 64, 48);
  // A picture that carries the multiview extension (profile 3, level 41).
  Buffers frame = H264Frame(H264Picture(64, 48).Put<uint8_t>(175, 3 << 6 | 41).Put<uint8_t>(227, 0x80));
  frame.push_back({BufferType::MacroblockControl, Blob::Noise(144)});
  Decode(frame);
  decoder.reset();
  EXPECT_THAT(Files(), UnorderedElementsAre("streamname.0.mvc"));
  EXPECT_EQ(Read("streamname.0.mvc"), frame.back().data);
}

TEST_F(Dumps, ADecodedPictureIsWrittenWithoutItsPadding) {
  DecodeFrames({{"KestoDebugLogLevels", "000001"}});
  // 64 by 48 in NV12 is 3072 bytes of luma and 1536 of chroma. The engine fills the whole target
  // with the picture's number, here 1, so surplus rows or columns would show up in the size.
  EXPECT_EQ(Read("streamname.64x48.NV12.0.yuv"), Blob(64 * 48 * 3 / 2, 1));
}

TEST_F(Dumps, StatisticsPairEachSubmissionWithItsFeedback) {
  engine->status = 2;
  engine->affectedBlocks = 77;
  engine->marksCounters = true;
  DecodeFrames({{Setting::HWKESTO_Profiling, 3}}, 10);
  Blob file = Read(WithHandle("KESTOStats.%08X.bin"));
  ASSERT_EQ(file.size(), 32 + 10 * 152u);
  EXPECT_EQ(file.Slice(0, 12), (Blob{'S', 'T', 'A', 'T', 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F}));

  // Behind the 32 plain header bytes, each word is XORed with a key that grows by one step per
  // word: word n uses the seed plus n steps. Applying the same keys again restores the records.
  uint32_t key = KESTOStatsTracker::kScrambleSeed;
  for (size_t at = 32; at < file.size(); at += 4, key += KESTOStatsTracker::kScrambleStep)
    file.Put(at, file.At(at) ^ key);
  for (uint32_t frame = 0; frame < 10; ++frame) {
    const Blob record = file.Slice(32 + 152 * frame, 152);
    // Records count frames from 0, although the pictures' feedback numbers start at 1.
    EXPECT_EQ(record.Slice(0, 16), Blob::Of(std::array{frame, 128u, StreamHandle(), 2u}));
    // The engine's counters, each holding its offset in the feedback, land where the record keeps them.
    const std::pair<size_t, uint32_t> kMoved[] = {{16, 20},   {92, 96},   {104, 100}, {112, 108},
                                                  {116, 112}, {128, 124}, {132, 128}, {136, 132}};
    // A wrong value names its source: record byte 92 should hold 96, and a 100 there would mean
    // the word at feedback offset 100 was taken.
    for (const auto& [at, from] : kMoved) EXPECT_EQ(record.At(at), from) << "record byte " << at;
    EXPECT_EQ(record.Slice(96, 8), Blob(8));
    EXPECT_EQ(record.At(140), 77u);
    EXPECT_EQ(record.Slice(144, 8), Blob(8));
  }
}

// A file that refuses every write, so that a full buffer of records cannot be flushed.
TEST_F(Dumps, StatisticsThatTheFileRefusesAreDroppedAndRecordingGoesOn) {
  constexpr uint32_t kHandle = 0x1234;
  // /dev/full can be opened but fails writes for lack of space. The link's name has to match the
  // one the tracker forms from the handle, in eight hex digits.
  std::filesystem::create_symlink("/dev/full", m_folder / "KESTOStats.00001234.bin");
  KESTOStatsTracker tracker;
  ASSERT_EQ(tracker.Open(m_folder.string(), kHandle), Status::Ok);
  const auto* pTarget = reinterpret_cast<const Surface*>(&tracker);
  // One more than the buffer holds: the last lands where the unwritten ones were.
  for (uint32_t frame = 0; frame <= 21'600; ++frame) {
    // Each record is started and committed under the same target pointer. Nothing is compared
    // after the loop: the test passes if all 21,601 rounds come through.
    tracker.NewTargetStats(pTarget, frame, 0);
    tracker.CommitTargetStats(pTarget, {});
  }
}

TEST(FeedbackTracer, KeepsWhatFitsItsAreasAndTheSizeKept) {
  KESTOFeedbackTracer tracer(1);
  ASSERT_TRUE(tracer.HasTable());
  const auto* pTarget = reinterpret_cast<const Surface*>(&tracer);
  // The bitstream is 4096 bytes longer than the 4 MiB that may be kept. The size must be cut to 4
  // MiB, and the last byte of each area must still come from the input.
  const std::vector<std::byte> bitstream((4 << 20) + 4096, std::byte{7});
  const std::vector<std::byte> message(4096, std::byte{9});
  tracer.TracePicture(pTarget, 3, KESTOFeedbackTracer::Trace::Bitstream, bitstream);
  tracer.TracePicture(pTarget, 3, KESTOFeedbackTracer::Trace::Message, message);

  const KESTOFeedbackTracer::PictureInfo* pPicture = tracer.LookupTargetPicInfo(pTarget);
  ASSERT_NE(pPicture, nullptr);
  EXPECT_EQ(pPicture->frame, 3u);
  EXPECT_EQ(pPicture->bitstreamSize, 4u << 20);
  EXPECT_EQ(pPicture->bitstream[(4 << 20) - 1], std::byte{7});
  EXPECT_EQ(pPicture->message[sizeof(pPicture->message) - 1], std::byte{9});
}

TEST(TargetTable, ARepeatedTargetIsFoundInOrderAndTheOverflowTakesEntryZero) {
  const Surface* targets[4];
  for (auto& pTarget : targets) pTarget = reinterpret_cast<const Surface*>(&pTarget);
  TargetTable<int> table(4);
  table.New(targets[0]) = 1;
  table.New(targets[0]) = 2;
  table.New(targets[1]) = 3;
  table.New(targets[2]) = 4;
  table.New(targets[3]) = 5;
  EXPECT_EQ(table.Lookup(targets[2]), nullptr);
  // The target entered twice is answered with its older value, 1. Remove takes out just that
  // entry, so the next lookup gives 2.
  EXPECT_EQ(*table.Lookup(targets[0]), 1);
  table.Remove(targets[0]);
  EXPECT_EQ(*table.Lookup(targets[0]), 2);
}

}  // namespace
}  // namespace zyl::test
