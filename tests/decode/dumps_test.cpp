#include <filesystem>
#include <fstream>

#include "decode/debug/stats_tracker.h"
#include "decode/decoder_rig.h"

namespace zyl::test {
namespace {

using testing::UnorderedElementsAre;

class Dumps : public testing::Test, public DecoderRig {
 protected:
  Dumps() {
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
  EXPECT_EQ(Read("streamname.0.pic"), H264Picture(64, 48));
  EXPECT_EQ(Read("streamname.0.fb").size(), 396u);

  // The indexed message's buffer is smaller than the dump.
  const Blob message = Read("HWKESTO_MessageBuffer.0.bin");
  ASSERT_EQ(message.size(), 3556u);
  EXPECT_EQ(message.Slice(0, 1652), engine->jobs[3].Message().Slice(0, 1652));
  EXPECT_EQ(message.Slice(2048, 1508), Blob(1508));
}

TEST_F(Dumps, ADecodedPictureIsWrittenWithoutItsPadding) {
  DecodeFrames({{"KestoDebugLogLevels", "000001"}});
  EXPECT_EQ(Read("streamname.64x48.NV12.0.yuv"), Blob(64 * 48 * 3 / 2, 1));
}

TEST_F(Dumps, StatisticsPairEachSubmissionWithItsFeedback) {
  engine->affectedBlocks = 77;
  DecodeFrames({{Setting::HWKESTO_Profiling, 3}}, 10);
  Blob file = Read(WithHandle("KESTOStats.%08X.bin"));
  ASSERT_EQ(file.size(), 32 + 10 * 152u);
  EXPECT_EQ(file.Slice(0, 12), (Blob{'S', 'T', 'A', 'T', 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F}));

  uint32_t key = KESTOStatsTracker::kScrambleSeed;
  for (size_t at = 32; at < file.size(); at += 4, key += KESTOStatsTracker::kScrambleStep)
    file.Put(at, file.At(at) ^ key);
  for (uint32_t frame = 0; frame < 10; ++frame) {
    const Blob record = file.Slice(32 + 152 * frame, 152);
    EXPECT_EQ(record.Slice(0, 12), Blob::Of(std::array{frame, 128u, StreamHandle()}));
    EXPECT_EQ(record.At(140), 77u);
  }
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
  EXPECT_EQ(*table.Lookup(targets[0]), 1);
  table.Remove(targets[0]);
  EXPECT_EQ(*table.Lookup(targets[0]), 2);
}

}  // namespace
}  // namespace zyl::test
