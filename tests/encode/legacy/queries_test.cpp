#include <gmock/gmock.h>

#include "encode/legacy/encoder_caps.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/host/lanth_client.h"
#include "support/clips.h"
#include "support/stream_checks.h"

namespace zyl::test {
namespace {

using Client = sim::LanthEncoderClient;
using Function = Client::Function;
using Result = lanth_encode::Result;

uint64_t AddressOf(const void* pRecord) { return reinterpret_cast<uintptr_t>(pRecord); }

void PutWide(uint32_t* pWords, uint32_t byteOffset, uint64_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(pWords) + byteOffset, &value, sizeof(value));
}

// The channel's capability, re-initialisation and configuration-group functions, as a client calls them.
class LanthQueries : public LegacyRig {
 protected:
  Result Ask(Client& client, Function function, std::vector<uint32_t> input, std::vector<uint32_t>& detail,
             const void* pointer = nullptr) {
    return client.Query(function, std::move(input), detail, pointer);
  }
  Result Set(Client& client, uint32_t kind, const std::vector<uint32_t>& record) {
    return client.SetConfig(kind, record.data());
  }
  // A configuration group as the encoder holds it; word 0 of the record gives its size in bytes.
  std::vector<uint32_t> Held(Client& client, Function function, uint32_t words) {
    std::vector<uint32_t> record(words);
    record[0] = 4 * words;
    EXPECT_EQ(Ask(client, function, {}, record), Result::Ok);
    return record;
  }
};

TEST_F(LanthQueries, CodecCapabilitiesFollowTheInterfaceRevision) {
  Client client(host());
  ASSERT_EQ(client.Handshake(0x100000), Result::Ok);  // revision 16
  std::vector<uint32_t> detail(200);
  ASSERT_EQ(Ask(client, Function::CodecCapabilities, {0, 0, lanth_encode::codec::kH264}, detail), Result::Ok);
  EXPECT_EQ(detail[1], 0x7Fu);
  EXPECT_EQ(detail[2], 1920u) << "the widest picture";
  EXPECT_EQ(detail[3], 64u);
  // The engine's usages 1 to 4, each in the client's own number.
  EXPECT_THAT(std::vector(detail.begin() + 7, detail.begin() + 12), testing::ElementsAre(4, 1, 3, 4, 2));
  EXPECT_EQ(detail[18], 3u) << "profiles";
  EXPECT_EQ(detail[19], 66u);
  EXPECT_EQ(detail[83], 15u) << "levels";
  EXPECT_EQ(detail[167], 16u);
  EXPECT_EQ(detail[168], 1u);
  EXPECT_EQ(Ask(client, Function::CodecCapabilities, {0, 0, 7}, detail), Result::InvalidArgument);

  Client older(host());
  ASSERT_EQ(older.Handshake(0x30000), Result::Ok);
  EXPECT_EQ(Ask(older, Function::CodecCapabilities, {0, 0, lanth_encode::codec::kScalable}, detail),
            Result::InvalidArgument);
  std::vector<uint32_t> full(200);
  ASSERT_EQ(Ask(older, Function::CodecCapabilities, {0, 0, lanth_encode::codec::kH264}, full), Result::Ok);
  EXPECT_EQ(full[1], 0u) << "no optional words before revision 4";

  // Each optional word's bit from the revision that brings it.
  for (const auto& [version, mask] : {std::pair{0x40000u, 0x1u},
                                      {0x50000u, 0x3u},
                                      {0x70000u, 0x7u},
                                      {0x80000u, 0xFu},
                                      {0x90000u, 0x1Fu},
                                      {0xE0000u, 0x1Fu},
                                      {0xF0000u, 0x3Fu}}) {
    Client revision(host());
    ASSERT_EQ(revision.Handshake(version), Result::Ok);
    std::vector<uint32_t> words(200);
    ASSERT_EQ(Ask(revision, Function::CodecCapabilities, {0, 0, lanth_encode::codec::kH264}, words), Result::Ok);
    EXPECT_EQ(words[1], mask) << std::hex << version;
  }
}

// The codec records hand the client the engine's capability record, word for word as the tables pair them, with the
// usages in the client's numbers; the optional words of this revision are all there. The scalable codec's record
// takes its own rate methods and layer words, the entropy coder's two words only.
TEST_F(LanthQueries, TheCapabilityRecordsReachTheClientWordForWord) {
  constexpr uint32_t kUnwritten = 0xEEEEEEEE;
  const auto backA = [](uint32_t engine) -> uint32_t {
    constexpr uint32_t kClient[] = {0, 1, 3, 4, 2};
    return engine < std::size(kClient) ? kClient[engine] : 0;
  };
  for (const ChipId chip : {ChipId{110, 20}, ChipId{130, 20}}) {
    SCOPED_TRACE(testing::Message() << chip.family << ":" << chip.revision);
    Stop();
    options.chip = chip;
    Client client(host());
    ASSERT_EQ(client.Handshake(), Result::Ok);
    for (const auto& [codec, engineMask] : {std::pair{lanth_encode::codec::kH264, lanth_mode::kFull},
                                            {lanth_encode::codec::kScalable, lanth_mode::kSvc},
                                            {2u, 4u}}) {
      SCOPED_TRACE(codec);
      LanthCapabilityRecord record;
      const LanthStatus status = GetEncoderCaps(device(), engineMask, record);
      std::vector<uint32_t> detail(200, kUnwritten);
      const Result answer = Ask(client, Function::CodecCapabilities, {0, 0, codec}, detail);
      if (status != LanthStatus::Ok) {
        EXPECT_NE(answer, Result::Ok);
        continue;
      }
      ASSERT_EQ(answer, Result::Ok);
      const auto& w = record.words;
      const auto boolean = [&record](uint32_t byte) { return record.Byte(byte) != 0 ? 1u : 0u; };
      std::vector<uint32_t> expected(200, kUnwritten);
      expected[1] = 0;
      if (engineMask == 4) {
        expected[2] = record.Byte(0) != 0 ? 2 : 1;
        expected[3] = w[1];
        EXPECT_EQ(std::vector(detail.begin() + 1, detail.end()), std::vector(expected.begin() + 1, expected.end()));
        continue;
      }
      for (uint32_t k = 0; k < 5; ++k) expected[2 + k] = w[k];
      const auto list = [&](uint32_t at, uint32_t from, auto translate) {
        expected[at] = w[from];
        for (uint32_t k = 0; k < w[from]; ++k) expected[at + 1 + k] = translate(w[from + 1 + k]);
      };
      const auto same = [](uint32_t value) { return value; };
      list(7, 5, backA);
      list(18, 16, same);
      list(83, 25, same);
      if (engineMask == lanth_mode::kFull) {
        list(148, 43, same);
        expected[1] = 0x7F;
        expected[165] = record.Byte(169) != 0 ? 2 : 1;
        expected[166] = boolean(168);
        expected[167] = w[60];
        expected[168] = w[61];
        for (uint32_t k = 0; k < 6; ++k) expected[169 + k] = boolean(272 + k);
      } else {
        list(148, 47, same);
        expected[1] = 0x3;
        expected[165] = record.Byte(185) != 0 ? 2 : 1;
        expected[166] = boolean(168);
        expected[167] = w[43];
        expected[168] = w[44];
        expected[169] = w[45];
        expected[170] = boolean(184);
        expected[171] = w[64];
        expected[172] = w[65];
        expected[173] = boolean(288);
      }
      EXPECT_EQ(std::vector(detail.begin() + 1, detail.end()), std::vector(expected.begin() + 1, expected.end()));
      EXPECT_NE(w[5], 0u) << "a list to translate";
    }
  }
}

TEST_F(LanthQueries, PerformanceQueriesAnswerByKind) {
  Client client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  std::vector<uint32_t> detail(16);
  const std::vector<uint32_t> estimate{0, 0, lanth_encode::codec::kH264, 7, 0};
  ASSERT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 1}, detail, estimate.data()), Result::Ok);
  EXPECT_GT(detail[2], 100'000u) << "macroblocks a second";
  // The scalable codec is estimated as the engine's second codec.
  for (const auto& [codec, engineCodec, preset] : {std::tuple{lanth_encode::codec::kH264, 1u, 5u},
                                                   {lanth_encode::codec::kScalable, 2u, 5u},
                                                   {lanth_encode::codec::kScalable, 2u, 10u}}) {
    uint32_t figure = 0;
    ASSERT_EQ(EstimatePerformanceCaps(device(), {.preset = preset, .codec = engineCodec}, figure), LanthStatus::Ok);
    detail.assign(16, 0);
    ASSERT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 1}, detail,
                  std::vector<uint32_t>{0, 0, codec, preset, 0}.data()),
              Result::Ok)
        << codec;
    EXPECT_EQ(detail[2], figure) << codec << " " << preset;
  }
  // 1920 x 1088 with four references fits level 4.0.
  const std::vector<uint32_t> mode{0, 0, lanth_encode::codec::kH264, 0, 1, 1, 1, 0, 0, 0, 0, 1920, 1088, 4, 0, 0, 0};
  ASSERT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 2}, detail, mode.data()), Result::Ok);
  EXPECT_EQ(detail[2], 40u);
  EXPECT_EQ(detail[9], 4u) << "most references";
  std::vector<uint32_t> tooLarge = mode;
  tooLarge[11] = 8192;
  EXPECT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 2}, detail, tooLarge.data()), Result::Failed);
  EXPECT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 3}, detail), Result::Ok);
  EXPECT_EQ(detail[2], 1u);
  EXPECT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 1}, detail), Result::InvalidArgument);
  EXPECT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 9}, detail), Result::InvalidArgument);
}

// The mode query takes seven flags, six values and a last flag from its record (a flag is set by 1 alone), and
// answers the engine's twelve figures in order with the B-picture flag behind them; nothing else is written.
TEST_F(LanthQueries, TheModeQueryAsksTheEngineAndAnswersEveryFigure) {
  constexpr uint32_t kUnwritten = 0xEEEEEEEE;
  Client client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  for (const auto& q :
       {std::vector<uint32_t>{0, 0, lanth_encode::codec::kH264, 1, 7, 1, 1, 0, 0, 2, 40, 1920, 1088, 4, 0, 0, 0},
        std::vector<uint32_t>{0, 0, lanth_encode::codec::kH264, 1, 1, 7, 1, 0, 0, 0, 31, 1280, 720, 2, 0, 0, 0},
        // Two long-term references of the five that fit, the temporal-layer word beside them left open.
        std::vector<uint32_t>{0, 0, lanth_encode::codec::kH264, 1, 1, 1, 0, 1, 0, 0, 31, 1280, 720, 0, 2, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << q[11] << " with " << q[14] << " long-term");
    const LanthModeQuery query{.codec = 1,
                               .hasLevel = q[3] == 1,
                               .hasWidth = q[4] == 1,
                               .hasHeight = q[5] == 1,
                               .hasReferenceFrames = q[6] == 1,
                               .hasLongTerm = q[7] == 1,
                               .hasTemporalLayers = q[8] == 1,
                               .hasBPictures = q[9] == 1,
                               .level = q[10],
                               .width = q[11],
                               .height = q[12],
                               .referenceFrames = q[13],
                               .longTerm = q[14],
                               .temporalLayers = q[15],
                               .bPictures = q[16] == 1};
    LanthModeAnswer a;
    ASSERT_TRUE(GetCapabilitiesForMode(device(), query, a));
    std::vector<uint32_t> expected(20, kUnwritten);
    const uint32_t figures[] = {a.level,
                                a.highestLevel,
                                a.width,
                                a.highestWidth,
                                a.height,
                                a.highestHeight,
                                a.fewestReferenceFrames,
                                a.mostReferenceFrames,
                                a.longTerm,
                                a.mostLongTerm,
                                a.fewestTemporalLayers,
                                a.mostTemporalLayers};
    std::copy(std::begin(figures), std::end(figures), expected.begin() + 2);
    expected[14] = a.bPictures ? 1 : 0;
    std::vector<uint32_t> detail(20, kUnwritten);
    ASSERT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 2}, detail, q.data()), Result::Ok);
    EXPECT_EQ(std::vector(detail.begin() + 2, detail.end()), std::vector(expected.begin() + 2, expected.end()));
  }
  // H.264 codes one temporal layer: asking for two with the flag of word 8 fails, and so does nothing without it.
  std::vector<uint32_t> layers{0, 0, lanth_encode::codec::kH264, 1, 1, 1, 0, 0, 1, 0, 31, 1280, 720, 0, 0, 2, 0};
  std::vector<uint32_t> detail(20);
  EXPECT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 2}, detail, layers.data()), Result::Failed);
  layers[8] = 0;
  EXPECT_EQ(Ask(client, Function::PerformanceCapabilities, {0, 0, 2}, detail, layers.data()), Result::Ok);
}

TEST_F(LanthQueries, ConfigurationGroupsComeBackAsTheyWereSet) {
  Client client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  std::vector<uint32_t> regions(24);
  regions[0] = 96;
  regions[2] = 7;  // a Boolean: taken as 0
  for (uint32_t k = 3; k < 20; ++k) regions[k] = 100 + k;
  ASSERT_EQ(Set(client, 8, regions), Result::Ok);
  std::vector<uint32_t> back(24);
  ASSERT_EQ(Ask(client, Function::GetRegions, {}, back), Result::Ok);
  EXPECT_EQ(back[2], 0u);
  EXPECT_EQ(std::vector(back.begin() + 3, back.begin() + 20), std::vector(regions.begin() + 3, regions.begin() + 20));

  // The timing group's bit-field words exchange their fields only.
  std::vector<uint32_t> timing(20);
  timing[9] = 0xFFFFFFFF;
  timing[12] = 0xFFFFFFFF;
  ASSERT_EQ(Set(client, 7, timing), Result::Ok);
  std::vector<uint32_t> timingBack(20);
  ASSERT_EQ(Ask(client, Function::GetPictureTiming, {}, timingBack), Result::Ok);
  EXPECT_EQ(timingBack[9], 0x3FFFFFu);
  EXPECT_EQ(timingBack[12], 0x1FFFFu);

  // Of the video usability words, word 11 is a Boolean and word 12 a number.
  std::vector<uint32_t> vui = Held(client, Function::GetVui, 136);
  vui[11] = 7;
  vui[12] = 7;
  ASSERT_EQ(Set(client, 5, vui), Result::Ok);
  const std::vector<uint32_t> vuiBack = Held(client, Function::GetVui, 136);
  EXPECT_EQ(vuiBack[11], 0u);
  EXPECT_EQ(vuiBack[12], 7u);

  // Section 11's record byte 32 is a byte of its own, kept apart from the words around it.
  std::vector<uint32_t> section11 = Held(client, Function::GetSection11, 15);
  section11[8] = (section11[8] & ~0xFFu) | 0xA5;
  ASSERT_EQ(Set(client, 4, section11), Result::Ok);
  const std::vector<uint32_t> section11Back = Held(client, Function::GetSection11, 15);
  EXPECT_EQ(section11Back[8] & 0xFF, 0xA5u);
  EXPECT_EQ(std::vector(section11Back.begin() + 2, section11Back.begin() + 8),
            std::vector(section11.begin() + 2, section11.begin() + 8));

  // Layer 0's rates read back through the one-layer query; a layer beyond the engine's is refused.
  std::vector<uint32_t> rates(24);
  ASSERT_EQ(Ask(client, Function::GetLayerRates, {0, 0, 0, 0}, rates), Result::Ok);
  EXPECT_EQ(rates[1], 0xFFFu);
  EXPECT_EQ(Ask(client, Function::GetLayerRates, {0, 0, 9, 0}, rates), Result::InvalidArgument);
  EXPECT_EQ(Set(client, 10, std::vector<uint32_t>(16)), Result::InvalidArgument) << "layering is the layered encoder's";
  ASSERT_EQ(client.Destroy(), Result::Ok);
}

// Each get function reads its group's words from where the configuration keeps them, shown on a new encoder's
// defaults (176 x 144 Main at 30 frames a second, the balanced preset); what a record's table does not name stays
// as the client wrote it.
TEST_F(LanthQueries, EachGroupRecordReadsItsWordsOfTheConfiguration) {
  constexpr uint32_t kUnwritten = 0xEEEEEEEE;
  LanthConfiguration c;
  ASSERT_TRUE(FillFullDefaults(
      c, {.width = 176, .height = 144, .profile = 77, .level = 30, .numerator = 30, .denominator = 1, .preset = 5}, 0,
      true));
  // A record word that copies `count` words of a section from `from`.
  struct Run {
    uint32_t record;
    const uint32_t* pFrom;
    uint32_t count = 1;
  };
  const auto& r = c.rates[0];
  const auto& p = c.pictureControl;
  const auto& v = c.vui;
  const struct {
    Function function;
    uint32_t words, mask;
    std::vector<Run> runs;
  } groups[] = {
      {Function::GetPictureControl,
       34,
       0x3D7,
       {{2, &p[0], 14},
        {17, &p[15]},
        {18, &p[16]},
        {21, &p[20], 3},
        {25, &p[23]},
        {27, &p[14]},
        {28, &p[24]},
        {30, &p[30]},
        {31, &p[31]},
        {32, &p[32]}}},
      {Function::GetBaseRates,
       24,
       0xFFF,
       {{2, &r[0], 4}, {6, &r[9]}, {7, &r[4], 5}, {12, &r[11]}, {13, &r[10]}, {14, &r[16], 10}}},
      {Function::GetMotionSearch, 26, 1, {{2, &c.motionSearch[0], 24}}},
      {Function::GetSection11, 15, 1, {{2, &c.section11[0], 4}, {6, &c.section11[10], 2}, {9, &c.section11[4], 6}}},
      {Function::GetVui, 136, 0, {{2, &v[0], 24}, {58, &v[56]}, {90, &v[88]}, {122, &v[120], 13}}},
      {Function::GetBufferingPeriod, 69, 0, {{2, &c.bufferingPeriod[0], 3}, {5, &c.bufferingPeriod[3], 64}}},
      {Function::GetRegions, 20, 0, {{2, &c.regions[0], 18}}},
      {Function::GetSection17, 4, 0, {{2, &c.section17[0], 2}}},
  };
  Client client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  for (const auto& group : groups) {
    SCOPED_TRACE(static_cast<uint32_t>(group.function));
    std::vector<uint32_t> expected(group.words, kUnwritten);
    expected[0] = 4 * group.words;
    expected[1] = group.mask;
    for (const Run& run : group.runs) std::copy_n(run.pFrom, run.count, expected.begin() + run.record);
    std::vector<uint32_t> record(group.words, kUnwritten);
    record[0] = 4 * group.words;
    ASSERT_EQ(Ask(client, group.function, {}, record), Result::Ok);
    if (group.function == Function::GetPictureControl) {
      EXPECT_NE(record[16], kUnwritten) << "slices a picture";
      record[16] = kUnwritten;
      EXPECT_EQ(record[29] & 0xFF, 0u) << "the Boolean byte";
      record[29] = kUnwritten;
    }
    if (group.function == Function::GetSection11)
      expected[8] = (kUnwritten & ~0xFFu) | (c.section11[12] & 0xFF);  // its last word's byte alone
    if (group.function == Function::GetVui) {
      EXPECT_NE(record[135], kUnwritten) << "the decoded-picture buffering";
      expected[135] = record[135];
    }
    EXPECT_EQ(record, expected);
  }
  ASSERT_EQ(client.Destroy(), Result::Ok);

  // The base layer's query gives each later word, and its bit, from the word's revision: the highest QP (word 15)
  // from 4, word 21 from 6, words 22 and 23 from 7.
  for (const auto& [version, mask] :
       {std::pair{0x30000u, 0x3u}, {0x40000u, 0x1FFu}, {0x60000u, 0x3FFu}, {0x70000u, 0xFFFu}}) {
    Client older(host());
    ASSERT_EQ(older.Handshake(version), Result::Ok);
    ASSERT_EQ(older.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
    std::vector<uint32_t> rates(24, kUnwritten);
    rates[0] = 96;
    ASSERT_EQ(Ask(older, Function::GetBaseRates, {}, rates), Result::Ok);
    EXPECT_EQ(rates[1], mask) << std::hex << version;
    EXPECT_EQ(rates[13], 48u);
    EXPECT_EQ(rates[15], mask & 0x4 ? 51u : kUnwritten) << std::hex << version;
    EXPECT_EQ(rates[21], mask & 0x200 ? 0u : kUnwritten) << std::hex << version;
    EXPECT_EQ(rates[23], mask & 0x800 ? 0u : kUnwritten) << std::hex << version;
    ASSERT_EQ(older.Destroy(), Result::Ok);
  }
}

// The rate group's later words each come with a revision and a bit of the record's mask: words 12 and 13 from 3,
// 14 to 20 from 4, 21 from 6, 22 and 23 from 7. A word is taken when both allow it and handed back from its revision;
// a mask without one bit leaves that word alone and takes every other.
TEST_F(LanthQueries, EachLaterRateWordTravelsFromItsRevisionAndBit) {
  constexpr uint32_t kUnwritten = 0xEEEEEEEE;
  constexpr uint32_t kLevels[] = {3, 3, 4, 4, 4, 4, 4, 4, 4, 6, 7, 7};  // of words 12 to 23
  // Values that the base layer's checks keep: word 13 is the fullness in 64ths, 19 and 20 are offsets within 51.
  constexpr uint32_t kValues[] = {11, 30, 7, 40, 3, 4, 5, 6, 8, 2, 9, 10};
  struct Case {
    uint32_t version, mask;
  };
  std::vector<Case> cases = {{0x30000, 0xFFF}, {0x40000, 0xFFF}, {0x50000, 0xFFF}, {0x60000, 0xFFF}, {0x70000, 0xFFF}};
  for (uint32_t bit = 0; bit < 12; ++bit) cases.push_back({0x70000, 0xFFF & ~(1u << bit)});  // each word's own bit
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << (c.version >> 16) << ", mask " << std::hex << c.mask);
    const uint32_t level = c.version >> 16;
    Client client(host());
    ASSERT_EQ(client.Handshake(c.version), Result::Ok);
    ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
    std::vector<uint32_t> before(24, kUnwritten);
    ASSERT_EQ(Ask(client, Function::GetLayerRates, {0, 0, 0, 0}, before), Result::Ok);
    std::vector<uint32_t> rates = before;
    rates[0] = 96;
    rates[1] = c.mask;
    for (uint32_t w = 12; w < 24; ++w) rates[w] = kValues[w - 12];
    ASSERT_EQ(Set(client, 2, rates), Result::Ok);
    std::vector<uint32_t> back(24, kUnwritten);
    ASSERT_EQ(Ask(client, Function::GetLayerRates, {0, 0, 0, 0}, back), Result::Ok);
    for (uint32_t w = 12; w < 24; ++w) {
      const bool given = level >= kLevels[w - 12];
      const bool taken = given && (c.mask >> (w - 12) & 1);
      EXPECT_EQ(back[w], taken ? kValues[w - 12] : given ? before[w] : kUnwritten) << "word " << w;
      if (given) EXPECT_NE(before[w], kValues[w - 12]) << "word " << w;
    }
    ASSERT_EQ(client.Destroy(), Result::Ok);
  }
}

// Group 3's four words of revision 6 are the motion search's last four, as the engine's package carries them.
TEST_F(LanthQueries, TheMotionSearchTakesItsLastWordsFromRevisionSix) {
  AttachRecorder(true);
  for (const uint32_t version : {0x60000u, 0x50000u}) {
    SCOPED_TRACE(version >> 16);
    Client client(host());
    ASSERT_EQ(client.Handshake(version), Result::Ok);
    ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
    std::vector<uint32_t> record(26);
    ASSERT_EQ(Ask(client, Function::GetMotionSearch, {}, record), Result::Ok);
    EXPECT_EQ(record[1], version >= 0x60000 ? 1u : 0u);
    record[0] = 104;
    record[1] = 1;
    for (uint32_t k = 22; k < 26; ++k) record[k] = 40 + k;
    {
      const std::scoped_lock lock(recorder->mutex);
      recorder->submissions.clear();
    }
    ASSERT_EQ(Set(client, 3, record), Result::Ok);
    std::vector<uint32_t> search;
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        if (package.id == 0x04000007) search = package.payload;
    ASSERT_EQ(search.size(), 24u);
    if (version >= 0x60000)
      EXPECT_THAT(std::vector(search.begin() + 20, search.end()), testing::ElementsAre(62, 63, 64, 65));
    else
      EXPECT_THAT(std::vector(search.begin() + 20, search.end()), testing::Each(testing::Lt(62u)));
    ASSERT_EQ(client.Destroy(), Result::Ok);
  }
}

// The creation record's stream words: modes 1 and 2 pass, 3 is the engine's 4, and any other mode turns the stream
// off; the strength is held at 100. The session record carries them in its word 13.
TEST_F(LanthQueries, StreamModesReachTheSessionAsTheEngineNumbersThem) {
  AttachRecorder(true);
  struct Case {
    uint32_t mode;
    uint32_t word;  // mode, enable << 8, second << 16, strength << 24
  };
  for (const Case& c :
       {Case{1, 0x64010101}, Case{2, 0x64010102}, Case{3, 0x64010104}, Case{4, 0x64010000}, Case{0, 0x64010000}}) {
    SCOPED_TRACE(c.mode);
    {
      const std::scoped_lock lock(recorder->mutex);
      recorder->submissions.clear();
    }
    Client client(host());
    ASSERT_EQ(client.Handshake(0x90000), Result::Ok);
    namespace w = lanth_encode::create;
    std::vector<uint32_t> record(w::kWords);
    record[0] = w::kWords * 4;
    record[1] = 0x20;
    record[w::kWidth] = 176;
    record[w::kHeight] = 144;
    record[w::kProfile] = 77;
    record[w::kLevel] = 30;
    record[w::kNumerator] = 30;
    record[w::kDenominator] = 1;
    record[w::kPreset] = 5;
    record[w::kStructure] = 1;
    record[w::kStreamEnable] = 1;
    record[w::kStreamSecond] = 1;
    record[w::kStreamMode] = c.mode;
    record[w::kStreamStrength] = 250;
    ASSERT_EQ(client.CreateFrom(1, record.data()), Result::Ok);
    std::vector<uint32_t> session;
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        if (package.id == 0x01000001) session = package.payload;
    ASSERT_EQ(session.size(), 14u);
    EXPECT_EQ(session[13], c.word) << std::hex << session[13];
    ASSERT_EQ(client.Destroy(), Result::Ok);
  }
}

// A creation record's structure word 2 alone asks for fields: the session record says so in its word 3.
TEST_F(LanthQueries, OnlyStructureTwoCreatesAFieldEncoder) {
  AttachRecorder(true);
  for (const auto& [structure, fields] : {std::pair{1u, 0u}, {2u, 1u}, {3u, 0u}}) {
    {
      const std::scoped_lock lock(recorder->mutex);
      recorder->submissions.clear();
    }
    Client client(host());
    ASSERT_EQ(client.Handshake(0x90000), Result::Ok);
    namespace w = lanth_encode::create;
    std::vector<uint32_t> record(w::kWords);
    record[0] = w::kWords * 4;
    record[w::kWidth] = 176;
    record[w::kHeight] = 144;
    record[w::kProfile] = 77;
    record[w::kLevel] = 30;
    record[w::kNumerator] = 30;
    record[w::kDenominator] = 1;
    record[w::kPreset] = 5;
    record[w::kStructure] = structure;
    ASSERT_EQ(client.CreateFrom(1, record.data()), Result::Ok);
    std::vector<uint32_t> session;
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        if (package.id == 0x01000001) session = package.payload;
    ASSERT_EQ(session.size(), 14u);
    EXPECT_EQ(session[3], fields) << "structure " << structure;
    ASSERT_EQ(client.Destroy(), Result::Ok);
  }
}

// Picture control's refresh mode travels in the client's codes and needs a refresh size; its later words follow the
// interface revision, and revision 3 reads no further than its fourth optional word.
TEST_F(LanthQueries, PictureControlTranslatesItsCodesByRevision) {
  Client client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  std::vector<uint32_t> current(40);
  ASSERT_EQ(Ask(client, Function::GetPictureControl, {}, current), Result::Ok);
  EXPECT_EQ(current[1], 0x3D7u);
  std::vector<uint32_t> record = current;
  record[0] = 4 * static_cast<uint32_t>(record.size());
  record[1] = 0x40;
  record[27] = 0;
  ASSERT_EQ(Set(client, 1, record), Result::Ok) << "no refresh size";
  record[1] = 0;
  record[17] = 6;
  EXPECT_EQ(Set(client, 1, record), Result::InvalidArgument) << "a refresh without its size";
  record[1] = 0x340;  // the refresh size, the Boolean and the choice of 1 or 2
  record[27] = 2;
  record[17] = 5;
  EXPECT_EQ(Set(client, 1, record), Result::InvalidArgument) << "no such refresh mode";
  record[17] = 6;
  record[15] = 40;  // macroblocks a slice
  record[29] = 7;   // not a Boolean
  record[31] = 9;
  ASSERT_EQ(Set(client, 1, record), Result::Ok);
  std::vector<uint32_t> back(40);
  ASSERT_EQ(Ask(client, Function::GetPictureControl, {}, back), Result::Ok);
  EXPECT_EQ(back[16], 3u) << "slices of the picture's 99 macroblocks";
  EXPECT_EQ(back[17], 6u);
  EXPECT_EQ(back[27], 2u);
  EXPECT_EQ(back[29], 0u);
  EXPECT_EQ(back[31], 1u);
  record[1] = 0x7;  // the three words from 21 on, each under its bit
  record[21] = 2;
  record[22] = 5;
  record[23] = 0;
  ASSERT_EQ(Set(client, 1, record), Result::Ok);
  ASSERT_EQ(Ask(client, Function::GetPictureControl, {}, back), Result::Ok);
  EXPECT_THAT(std::vector(back.begin() + 21, back.begin() + 24), testing::ElementsAre(2, 5, 0));
  record[17] = 7;
  EXPECT_EQ(Set(client, 1, record), Result::Failed) << "the engine's second refresh mode, which this one lacks";
  record[17] = 8;
  EXPECT_EQ(Set(client, 1, record), Result::InvalidArgument) << "no such refresh mode";
  ASSERT_EQ(client.Destroy(), Result::Ok);

  Client older(host());
  ASSERT_EQ(older.Handshake(0x30000), Result::Ok);
  ASSERT_EQ(older.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  ASSERT_EQ(Ask(older, Function::GetPictureControl, {}, current), Result::Ok);
  EXPECT_EQ(current[1], 0x7Fu);
  EXPECT_EQ(current[26], 1u);
  record = current;
  record[1] = 0x50;  // beyond the fourth word: not read
  record[25] = current[25] + 1;
  record[27] = 3;
  ASSERT_EQ(Set(older, 1, record), Result::Ok);
  ASSERT_EQ(Ask(older, Function::GetPictureControl, {}, back), Result::Ok);
  EXPECT_EQ(back[25], current[25]);
  EXPECT_EQ(back[27], current[27]);
  ASSERT_EQ(older.Destroy(), Result::Ok);

  // Revisions 4 and 5 add words 28 and 29 to revision 3's, without its words 24 and 26.
  for (const uint32_t version : {0x40000u, 0x50000u}) {
    Client revision(host());
    ASSERT_EQ(revision.Handshake(version), Result::Ok);
    ASSERT_EQ(revision.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
    std::vector<uint32_t> words(40);
    ASSERT_EQ(Ask(revision, Function::GetPictureControl, {}, words), Result::Ok);
    EXPECT_EQ(words[1], 0xD7u) << std::hex << version;
    ASSERT_EQ(revision.Destroy(), Result::Ok);
  }
}

TEST_F(LanthQueries, ReInitialisingChangesThePictureSize) {
  Client client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  ASSERT_EQ(client.SetRates({.qp = 26}), Result::Ok);
  std::vector<uint32_t> unused(4);
  const std::vector<uint32_t> request{0, 0x1, 128, 96, 77, 30, 30, 1, 0, 5, 0, 1};
  ASSERT_EQ(Ask(client, Function::ReInitialize, {0, 0, 1}, unused, request.data()), Result::Ok);
  std::vector<uint32_t> bad = request;
  bad[2] = 16;
  ExpectAssertion("Failed to call LANTHEncoder::ReInitialize().");
  EXPECT_EQ(Ask(client, Function::ReInitialize, {0, 0, 1}, unused, bad.data()), Result::Failed);
  EXPECT_EQ(Ask(client, Function::ReInitialize, {0, 0, 5}, unused, request.data()), Result::InvalidArgument);
  ASSERT_EQ(client.Destroy(), Result::Ok);

  // From revision 5 the record's reference count is read when its bit is set: more than a stream may hold fails.
  for (const uint32_t version : {0x40000u, 0x50000u}) {
    SCOPED_TRACE(version >> 16);
    Client revision(host());
    ASSERT_EQ(revision.Handshake(version), Result::Ok);
    ASSERT_EQ(revision.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
    std::vector<uint32_t> tooMany = request;
    tooMany[11] = 17;
    if (version >= 0x50000) ExpectAssertion("Failed to call LANTHEncoder::ReInitialize().");
    EXPECT_EQ(Ask(revision, Function::ReInitialize, {0, 0, 1}, unused, tooMany.data()),
              version >= 0x50000 ? Result::Failed : Result::Ok);
    ASSERT_EQ(revision.Destroy(), Result::Ok);
  }

  // The new size codes.
  Client second(host());
  ASSERT_EQ(second.Handshake(), Result::Ok);
  ASSERT_EQ(second.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  ASSERT_EQ(second.SetRates({.qp = 26}), Result::Ok);
  ASSERT_EQ(Ask(second, Function::ReInitialize, {0, 0, 1}, unused, request.data()), Result::Ok);
  ASSERT_EQ(second.SetRates({.qp = 26}), Result::Ok);
  const Clip clip = MovingScene(sim::Format::Nv12, 128, 96, 4, 3);
  std::vector<Client::Output> outputs;
  for (const Picture& picture : clip) {
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(picture);
    uint32_t taskId = 0;
    ASSERT_EQ(second.Encode(*pSurface, taskId), Result::Ok);
    ASSERT_EQ(second.TakeOutputs(outputs), Result::Ok);
  }
  ASSERT_EQ(second.Flush(), Result::Ok);
  ASSERT_EQ(second.TakeOutputs(outputs), Result::Ok);
  ASSERT_EQ(second.Destroy(), Result::Ok);
  sim::ByteVector stream;
  for (const auto& output : outputs) stream.insert(stream.end(), output.bytes.begin(), output.bytes.end());
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), clip.size());
  EXPECT_EQ(decoded[0].Width(), 128u);
}

// An encoder made for frames starts again for fields at its first field picture, once.
TEST_F(LanthQueries, AFieldPictureReInitialisesAFrameEncoderOnce) {
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  Client client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(Picture(sim::Format::Nv12, 176, 144));
  ExpectAssertion("Failed to call LANTHEncoder::Encode()");
  const auto encodeField = [&](uint32_t structure) {
    namespace w = lanth_encode::picture;
    std::array<uint32_t, w::kWords> record{};
    record[0] = sizeof(record);
    record[w::kStructure] = structure;
    const lanth_encode::Item items[] = {
        {.kind = lanth_encode::encode_item::kPicture, .pRecord = AddressOf(record.data())},
        {.kind = lanth_encode::encode_item::kInput}};
    std::array<uint32_t, 8> input{32, 0, 2};
    PutWide(input.data(), 16, AddressOf(items));
    std::array<uint32_t, 4> output{16};
    Client::Request request{};
    request.first.pointer = AddressOf(input.data());
    request.rest.pointers.second = AddressOf(output.data());
    return client.Call(Function::Encode, request, {pSurface.get()});
  };
  const uint64_t before = kernel().GetScheduler().SubmissionCount(sim::EngineClass::Encode);
  EXPECT_EQ(encodeField(2), Result::Ok);
  const uint64_t after = kernel().GetScheduler().SubmissionCount(sim::EngineClass::Encode);
  EXPECT_GE(after - before, 3u) << "destroy, create, then the configuration and the field";
  EXPECT_EQ(encodeField(3), Result::Ok);
  EXPECT_EQ(encodeField(1), Result::Failed) << "the encoder codes fields now";
  ASSERT_EQ(client.Destroy(), Result::Ok);
}

}  // namespace
}  // namespace zyl::test
