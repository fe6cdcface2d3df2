#include <gmock/gmock.h>

#include "encode/legacy/configuration.h"
#include "encode/legacy/h264_full_encoder.h"
#include "encode/legacy/legacy_rig.h"
#include "encode/legacy/reference_manager.h"
#include "encode/legacy/task_manager.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

// Keeps what the reference manager decided, in the order it sent the pictures.
class RecordingCollector : public LanthPictureCollector {
 public:
  bool AddPictureTask(const LanthPictureTask& task, const LanthDecision& decision) override {
    sent.push_back({task.sequence, decision});
    return true;
  }
  std::vector<std::pair<uint32_t, LanthDecision>> sent;
};

class Decisions : public LegacyRig {
 protected:
  void Make(LanthReferenceSetup setup) {
    setup.width = 64;
    setup.height = 64;
    setup.pitch = 256;
    setup.entrySize = 0x10000;
    references = std::make_unique<LANTHReferenceManagerH264Full>(&collector, setup);
  }
  bool Add(uint32_t sequence, LanthTaskPicture type = LanthTaskPicture::Undecided, LanthLongTermRequest request = {}) {
    return references->AddPicture({.sequence = sequence, .type = type, .longTerm = request});
  }
  std::vector<uint32_t> Sequences() const {
    std::vector<uint32_t> order;
    for (const auto& [sequence, decision] : collector.sent) order.push_back(sequence);
    return order;
  }

  LANTHCommandRing ring{Engine::Lanth, 3};
  LANTHTaskManagerH264Full manager{ring, {}};
  RecordingCollector collector;
  std::unique_ptr<LANTHReferenceManagerH264Full> references;
};

// The decoded-picture buffer holds the references and the picture being made: a frame each, or for fields two each
// and two more. The headers' counters take the bits of 4n + 7, less four.
TEST_F(Decisions, TheBufferHoldsTheReferencesAndThePictureBeingMade) {
  for (const auto& [interlaced, count, free] :
       {std::tuple{false, 1u, 1u}, {false, 3u, 3u}, {true, 1u, 3u}, {true, 2u, 5u}}) {
    Make({.referenceFrames = count, .interlaced = interlaced});
    EXPECT_EQ(references->GetFreeReferenceCount(), free) << count << (interlaced ? " fields" : " frames");
  }
  for (const auto& [n, bits] :
       {std::pair{0u, 0u}, {1u, 0u}, {2u, 0u}, {3u, 1u}, {6u, 1u}, {7u, 2u}, {16u, 3u}, {63u, 5u}})
    EXPECT_EQ(LANTHReferenceManagerH264Full::GetLog2Bits(n), bits) << n;
}

TEST_F(Decisions, BPicturesWaitForTheirAnchorAndReadBothSides) {
  Make({.bPictures = true, .referenceFrames = 2});
  ASSERT_TRUE(references->SetLayerConfig({.bPictures = 2}));
  for (uint32_t picture = 0; picture < 4; ++picture) ASSERT_TRUE(Add(picture));
  EXPECT_THAT(Sequences(), ElementsAre(0, 3, 1, 2));
  const auto& sent = collector.sent;
  EXPECT_EQ(sent[0].second.type, LanthPictureType::Idr);
  EXPECT_EQ(sent[1].second.type, LanthPictureType::P);
  EXPECT_EQ(sent[2].second.type, LanthPictureType::B);
  EXPECT_EQ(sent[1].second.pictureOrder, 6u);
  // A B picture reads the IDR before it and the P after it, and is no reference itself.
  EXPECT_EQ(sent[2].second.first.lumaOffset, sent[0].second.reconstruction.lumaOffset);
  EXPECT_EQ(sent[2].second.second.lumaOffset, sent[1].second.reconstruction.lumaOffset);
  // Each list names its anchor's slot of the buffer as a short-term reference.
  EXPECT_EQ(sent[2].second.list0Count, 1u);
  EXPECT_EQ(sent[2].second.list1Count, 1u);
  EXPECT_EQ(sent[2].second.list0[0].kind, 1u);
  EXPECT_EQ(sent[2].second.list1[0].kind, 1u);
  EXPECT_EQ(sent[2].second.list0[0].slot, sent[0].second.reconstructionSlot);
  EXPECT_EQ(sent[2].second.list1[0].slot, sent[1].second.reconstructionSlot);
  EXPECT_FALSE(sent[2].second.reference);
  EXPECT_EQ(sent[3].second.frameNum, sent[2].second.frameNum);
}

// An IDR frame of fields opens with an IDR top field; its bottom field is a P picture that reads the top one.
TEST_F(Decisions, TheSecondFieldOfAnIdrFrameReadsTheFirst) {
  Make({.referenceFrames = 1, .interlaced = true});
  ASSERT_TRUE(references->SetLayerConfig({}));
  ASSERT_TRUE(references->AddPicture({.sequence = 0, .parity = 1}));
  ASSERT_TRUE(references->AddPicture({.sequence = 1, .parity = 2}));
  const auto& sent = collector.sent;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second.type, LanthPictureType::Idr);
  EXPECT_EQ(sent[1].second.type, LanthPictureType::P);
  EXPECT_EQ(sent[1].second.list0Count, 1u);
  EXPECT_EQ(sent[1].second.first.lumaOffset, sent[0].second.reconstruction.lumaOffset);
}

// A picture with a converted input goes at once as a P picture that reads the newest reference, where the intra
// period asks for an I picture, and anchors the B picture that waits; the stream still opens with its IDR.
TEST_F(Decisions, AConvertedInputGoesAtOnceAsAPictureOfOneReference) {
  Make({.bPictures = true, .referenceFrames = 2});
  ASSERT_TRUE(references->SetLayerConfig({.bPictures = 2, .intraPeriod = 2}));
  const SurfacePtr converted = MakeNv12(64, 64);
  for (uint32_t picture = 0; picture < 5; ++picture)
    ASSERT_TRUE(references->AddPicture(
        {.sequence = picture, .pConvertedInput = picture % 2 == 0 && picture < 4 ? converted.get() : nullptr}));
  EXPECT_THAT(Sequences(), ElementsAre(0, 2, 1, 4, 3));
  const auto& sent = collector.sent;
  EXPECT_EQ(sent[0].second.type, LanthPictureType::Idr);
  const LanthDecision& single = sent[1].second;
  EXPECT_EQ(single.type, LanthPictureType::P);
  EXPECT_EQ(single.list0Count, 1u);
  EXPECT_EQ(single.list1Count, 0u);
  EXPECT_EQ(single.first.lumaOffset, sent[0].second.reconstruction.lumaOffset);
  EXPECT_EQ(sent[2].second.type, LanthPictureType::B);
  EXPECT_EQ(sent[2].second.second.lumaOffset, single.reconstruction.lumaOffset);
  EXPECT_EQ(sent[3].second.type, LanthPictureType::I) << "without a converted input the period holds";
}

TEST_F(Decisions, AQueueOf64BPicturesSendsTheNextAsItsAnchor) {
  Make({.bPictures = true, .referenceFrames = 2});
  ASSERT_TRUE(references->SetLayerConfig({.bPictures = 64}));
  ASSERT_TRUE(Add(0));
  for (uint32_t picture = 1; picture <= 64; ++picture) ASSERT_TRUE(Add(picture, LanthTaskPicture::B));
  EXPECT_EQ(references->GetPendingCount(), 64u);
  ASSERT_TRUE(Add(65, LanthTaskPicture::B));
  EXPECT_EQ(references->GetPendingCount(), 0u);
  EXPECT_EQ(collector.sent[1].first, 65u);
  EXPECT_EQ(collector.sent[1].second.type, LanthPictureType::P);
}

TEST_F(Decisions, TheDroppedReferenceIsNamedAndLongTermMarksCarryTheirIndex) {
  Make({.referenceFrames = 2, .longTerm = true, .longTermCount = 2});
  ASSERT_TRUE(Add(0));
  ASSERT_TRUE(Add(1));
  // A third reference drops the oldest: memory_management_control_operation 1, one picture number back.
  ASSERT_TRUE(Add(2, LanthTaskPicture::P, {.use = true, .index = 1}));
  const LanthDecision& third = collector.sent[2].second;
  EXPECT_EQ(third.markings[0].operation, 1u);
  EXPECT_EQ(third.markings[0].first, 1u);
  EXPECT_EQ(third.markings[1].operation, 4u);
  EXPECT_EQ(third.markings[1].second, 2u);
  EXPECT_EQ(third.markings[2].operation, 6u);
  EXPECT_EQ(third.markings[2].second, 1u);
  EXPECT_EQ(third.longTermIndex, 1u);
  // Its reconstruction lies where neither of its references does.
  EXPECT_NE(third.reconstruction.lumaOffset, third.first.lumaOffset);
  // An index at the count is refused.
  EXPECT_FALSE(Add(3, LanthTaskPicture::P, {.use = true, .index = 2}));
}

// A reset gives up the short-term pictures, so the picture that asks for it predicts from a marked long-term one: of
// those the mask names, the latest in output order.
TEST_F(Decisions, ALongTermResetPredictsFromTheLatestMarkedLongTermPicture) {
  for (const auto& [mask, expected] : {std::pair{3u, 2u}, {1u, 1u}}) {
    collector.sent.clear();
    Make({.referenceFrames = 4, .longTerm = true, .longTermCount = 2});
    ASSERT_TRUE(Add(0));
    ASSERT_TRUE(Add(1, LanthTaskPicture::P, {.use = true, .index = 0}));
    ASSERT_TRUE(Add(2, LanthTaskPicture::P, {.use = true, .index = 1}));
    ASSERT_TRUE(Add(3));
    ASSERT_TRUE(Add(4, LanthTaskPicture::P, {.reset = true, .mask = static_cast<uint16_t>(mask)}));
    const LanthDecision& reset = collector.sent[4].second;
    EXPECT_EQ(reset.first.lumaOffset, collector.sent[expected].second.reconstruction.lumaOffset) << mask;
    EXPECT_EQ(reset.list0[0].kind, 2u) << "a long-term reference";
    // The short-term pictures 0 and 3 go.
    EXPECT_EQ(reset.markings[0].operation, 1u);
    EXPECT_EQ(reset.markings[1].operation, 1u);
    EXPECT_EQ(reset.markings[2].operation, 0u);
    ASSERT_TRUE(Add(5));
    EXPECT_EQ(collector.sent[5].second.first.lumaOffset, reset.reconstruction.lumaOffset) << "the newest again";
  }
}

// A reset counts the next 1,024 pictures by type on a copy of the manager: an IDR picture, an I picture every 30
// pictures and the P pictures between them; each picture carries the counts and then takes itself off them.
TEST_F(Decisions, AResetCountsTheGroupAheadAndEachPictureTakesItselfOff) {
  Make({.referenceFrames = 1});
  ASSERT_TRUE(references->SetLayerConfig({.intraPeriod = 30, .reset = true}));
  for (uint32_t picture = 0; picture < 32; ++picture) ASSERT_TRUE(Add(picture));
  const auto& sent = collector.sent;
  ASSERT_EQ(sent.size(), 32u);
  EXPECT_EQ(sent[0].second.groupCounts, (LanthGroupCounts{.idr = 1, .i = 34, .p = 989}));
  EXPECT_EQ(sent[1].second.groupCounts, (LanthGroupCounts{.idr = 0, .i = 34, .p = 989}));
  EXPECT_EQ(sent[2].second.groupCounts, (LanthGroupCounts{.idr = 0, .i = 34, .p = 988}));
  EXPECT_EQ(sent[30].second.type, LanthPictureType::I);
  EXPECT_EQ(sent[31].second.groupCounts, (LanthGroupCounts{.idr = 0, .i = 33, .p = 960}));
  // The simulation coded nothing: the buffer's pictures are the real ones.
  EXPECT_EQ(sent[31].second.first.lumaOffset, sent[30].second.reconstruction.lumaOffset);

  // Without a reset nothing is counted.
  collector.sent.clear();
  Make({.referenceFrames = 1});
  ASSERT_TRUE(references->SetLayerConfig({.intraPeriod = 30}));
  ASSERT_TRUE(Add(0));
  EXPECT_EQ(collector.sent[0].second.groupCounts, LanthGroupCounts{});
}

// With B pictures the copy holds its queue as the manager does, and counts the B pictures that an anchor sends.
// An intra refresh of four pictures counts again what is left of the group at each sweep, and numbers the pictures of
// the sweep.
TEST_F(Decisions, TheGroupCountsFollowBPicturesAndEachRefreshSweep) {
  Make({.bPictures = true, .referenceFrames = 2});
  ASSERT_TRUE(references->SetLayerConfig({.bPictures = 2, .reset = true}));
  ASSERT_TRUE(Add(0));
  // The 1,023 pictures after the IDR picture are 341 groups of two B pictures and their anchor.
  EXPECT_EQ(collector.sent[0].second.groupCounts, (LanthGroupCounts{.idr = 1, .p = 341, .b = 682}));

  collector.sent.clear();
  Make({.referenceFrames = 1});
  ASSERT_TRUE(references->SetLayerConfig({.intraPeriod = 8, .refreshPeriod = 4, .refreshColumns = 3, .reset = true}));
  for (uint32_t picture = 0; picture < 10; ++picture)
    ASSERT_TRUE(Add(picture, picture == 5 ? LanthTaskPicture::I : LanthTaskPicture::Undecided));
  const auto& sent = collector.sent;
  std::vector<uint32_t> counters;
  for (const auto& [sequence, decision] : sent) counters.push_back(decision.refreshCounter);
  EXPECT_THAT(counters, ElementsAre(0, 1, 2, 3, 0, 0, 1, 2, 0, 1)) << "an I picture starts the sweep again";
  EXPECT_EQ(sent[4].second.groupCounts, (LanthGroupCounts{.idr = 0, .i = 127, .p = 893}));
  // The forced I picture at 5 took an I picture off the count where the group has a P picture; the sweep at 8 counts
  // again the 1,016 pictures left, from the I picture there.
  EXPECT_EQ(sent[7].second.groupCounts, (LanthGroupCounts{.idr = 0, .i = 126, .p = 891}));
  EXPECT_EQ(sent[8].second.groupCounts, (LanthGroupCounts{.idr = 0, .i = 127, .p = 889}));
}

// The manager refuses B pictures where the encoder can code none, in usage-1 mode or with an intra refresh, more
// than 64 of them, and a reset while half a frame waits in the queue.
TEST_F(Decisions, ALayerConfigurationThatTheManagerCannotKeepIsRefused) {
  Make({.bPictures = true, .referenceFrames = 2});
  EXPECT_TRUE(references->SetLayerConfig({.bPictures = 64}));
  EXPECT_FALSE(references->SetLayerConfig({.bPictures = 65}));
  EXPECT_FALSE(references->SetLayerConfig({.mode = 1, .bPictures = 1}));
  EXPECT_TRUE(references->SetLayerConfig({.mode = 1}));
  EXPECT_FALSE(references->SetLayerConfig({.bPictures = 2, .refreshPeriod = 4, .refreshColumns = 3}));
  EXPECT_TRUE(references->SetLayerConfig({.refreshPeriod = 4, .refreshColumns = 3}));
  Make({.referenceFrames = 1});
  EXPECT_FALSE(references->SetLayerConfig({.bPictures = 1}));

  Make({.bPictures = true, .referenceFrames = 2, .interlaced = true});
  ASSERT_TRUE(references->SetLayerConfig({.bPictures = 2}));
  ASSERT_TRUE(references->AddPicture({.sequence = 0, .parity = 1}));
  ASSERT_TRUE(references->AddPicture({.sequence = 1, .parity = 2}));
  ASSERT_TRUE(references->AddPicture({.sequence = 2, .parity = 1}));
  EXPECT_EQ(references->GetPendingCount(), 1u);
  EXPECT_FALSE(references->SetLayerConfig({.bPictures = 2, .reset = true})) << "the queue holds half a frame";
  EXPECT_TRUE(references->SetLayerConfig({.bPictures = 2})) << "without a reset the queue may stay";
}

TEST(LanthConfiguration, TheDefaultsAndTheTimingFollowTheRates) {
  LanthConfiguration configuration;
  ASSERT_TRUE(FillFullDefaults(
      configuration,
      {.width = 1920, .height = 1088, .profile = 77, .level = 40, .numerator = 30000, .denominator = 1001, .preset = 5},
      4, true));
  EXPECT_EQ(configuration.pictureTiming[1], 3003u);
  EXPECT_EQ(configuration.pictureTiming[7] & 0x624, 0x624u);
  EXPECT_EQ(configuration.vui[lanth_vui::kNumUnitsInTick], 1001u);
  EXPECT_EQ(configuration.vui[lanth_vui::kTimeScale], 60000u);
  using namespace layer_rates;
  const auto& defaults = configuration.rates[0];
  EXPECT_THAT((std::array{defaults[kQpI], defaults[kQpP], defaults[kQpB], defaults[kFullness], defaults[kMaxQp],
                          defaults[kOffsetA], defaults[kOffsetB]}),
              ElementsAre(22u, 22u, 22u, 48u, 51u, 4u, 2u));

  LanthConfiguration next = configuration;
  auto& rates = next.rates[0];
  rates[layer_rates::kMethod] = 3;
  rates[layer_rates::kTarget] = rates[layer_rates::kPeak] = 10'000'000;
  rates[layer_rates::kBufferSize] = 10'000'000;
  rates[layer_rates::kFullness] = 48;
  uint32_t changed = 0;
  ASSERT_TRUE(UpdateTimingConfig(next, configuration, true, changed));
  EXPECT_EQ(next.bufferingPeriod[3], 67'500u);
  EXPECT_EQ(next.bufferingPeriod[35], 22'500u);
  EXPECT_EQ(next.vui[lanth_vui::kBitRates], 9'764u);
  EXPECT_EQ(next.vui[lanth_vui::kCbr], 1u);
  // With the most buffers a stream may state, 32, the last one is timed like the first.
  next.vui[lanth_vui::kCpbCount] = 31;
  ASSERT_TRUE(UpdateTimingConfig(next, configuration, true, changed));
  EXPECT_EQ(next.vui[lanth_vui::kBitRates + 31], 9'764u);
  EXPECT_EQ(next.vui[lanth_vui::kCbr + 31], 1u);
  EXPECT_EQ(next.bufferingPeriod[3 + 31], 67'500u);
  EXPECT_EQ(next.bufferingPeriod[35 + 31], 22'500u);
  next.vui[lanth_vui::kCpbCount] = 0;

  // A target and a buffer below 1,000 bits count as 1,000, as the scaled values stop at their least; the delay is
  // then that of a second's buffer, never 0. An empty buffer at the start still waits a tick.
  rates[layer_rates::kTarget] = 500;
  rates[layer_rates::kBufferSize] = 500;
  ASSERT_TRUE(UpdateTimingConfig(next, configuration, true, changed));
  EXPECT_EQ(next.vui[lanth_vui::kBitRates], 0u);
  EXPECT_EQ(next.vui[lanth_vui::kCpbSizes], 0u);
  EXPECT_EQ(next.bufferingPeriod[3], 67'500u);
  EXPECT_EQ(next.bufferingPeriod[35], 22'500u);
  rates[layer_rates::kFullness] = 0;
  ASSERT_TRUE(UpdateTimingConfig(next, configuration, true, changed));
  EXPECT_EQ(next.bufferingPeriod[3], 1u);
  EXPECT_EQ(next.bufferingPeriod[35], 90'000u);
  rates[layer_rates::kFullness] = 48;
  // A buffer of many seconds at that rate gives delays beyond a word: they stop at the largest one.
  rates[layer_rates::kBufferSize] = 4'000'000'000;
  ASSERT_TRUE(UpdateTimingConfig(next, configuration, true, changed));
  EXPECT_EQ(next.bufferingPeriod[3], UINT32_MAX);
  EXPECT_EQ(next.bufferingPeriod[35], UINT32_MAX);

  uint32_t maxBitRate = 0;
  uint32_t maxBuffer = 0;
  EXPECT_TRUE(GetLevelBitRates(10, maxBitRate, maxBuffer));
  EXPECT_EQ(maxBitRate, 64'000u);
  EXPECT_EQ(maxBuffer, 175'000u);
  EXPECT_FALSE(GetLevelBitRates(52, maxBitRate, maxBuffer));
  EXPECT_EQ(maxBitRate, 10'000'000u);
  EXPECT_FALSE(FillFullDefaults(configuration, {.width = 64, .height = 64, .preset = 7}, 1, true));
}

// Every section of the full encoder's defaults, word by word, for each preset: a 1280 x 720 and a 1920 x 1080
// session (the latter's height rounds up to 68 macroblocks), at a whole and at an NTSC frame rate. Baseline has no
// CABAC and word 23 of 64; a constant QP has no removal delays yet. Words that the defaults name nothing for are 0.
TEST(LanthConfiguration, TheFullDefaultsFillEverySectionForEachPreset) {
  const struct {
    LanthSessionValues values;
    uint32_t macroblocks, across, down;
    uint32_t bufferSize, cpbSizeMinusOne;
    uint32_t targetPerFrame, peakFraction, frameTicks, timingFlags;
    uint32_t motion4, range, motion12, motion13, motion16;
  } rows[] = {
      {{.width = 1280, .height = 720, .profile = 66, .level = 31, .numerator = 30, .denominator = 1, .preset = 1},
       3600,
       80,
       45,
       5'000'000,
       4'881,
       333'333,
       1'431'655'765,
       3000,
       0x100,
       0,
       16,
       0,
       126,
       0},
      {{.width = 1920,
        .height = 1080,
        .profile = 77,
        .level = 40,
        .numerator = 30000,
        .denominator = 1001,
        .preset = 5},
       8160,
       120,
       68,
       10'000'000,
       9'764,
       333'666,
       2'863'311'530,
       3003,
       0x724,
       0,
       16,
       0,
       120,
       1},
      {{.width = 1280, .height = 720, .profile = 100, .level = 41, .numerator = 60, .denominator = 1, .preset = 10},
       3600,
       80,
       45,
       62'500'000,
       61'034,
       166'666,
       2'863'311'530,
       1500,
       0x100,
       1,
       36,
       1,
       0,
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.values.preset);
    LanthConfiguration c;
    c.audio = 7;  // stale words must not survive
    ASSERT_TRUE(FillFullDefaults(c, row.values, 3, true));
    EXPECT_EQ(c.sections, 0xBFC05u) << "all but the layer structure, the upper layers and the audio word";

    std::array<uint32_t, 33> picture{};
    picture[1] = row.values.profile > 66;
    picture[6] = 60;
    picture[13] = picture[14] = row.macroblocks;
    picture[23] = row.values.profile == 66 ? 64 : 0;
    picture[31] = 1;
    EXPECT_EQ(c.pictureControl, picture);
    EXPECT_EQ(c.layers, (std::array<uint32_t, 16>{}));

    const uint32_t n = row.values.numerator;
    const uint32_t d = row.values.denominator;
    const std::array<uint32_t, 26> rates = {0,
                                            10'000'000,
                                            10'000'000,
                                            n,
                                            1024,
                                            22,
                                            22,
                                            22,
                                            row.bufferSize,
                                            d,
                                            48,
                                            0,
                                            0,
                                            row.targetPerFrame,
                                            row.targetPerFrame,
                                            row.peakFraction,
                                            0,
                                            51,
                                            0,
                                            0,
                                            0,
                                            4,
                                            2,
                                            0,
                                            0,
                                            0};
    EXPECT_EQ(c.rates[0], rates);
    for (uint32_t layer = 1; layer < kLanthLayerSlots; ++layer) EXPECT_EQ(c.rates[layer], (std::array<uint32_t, 26>{}));

    const uint32_t r = row.range;
    const std::array<uint32_t, 24> motion = {
        1, 1, 1, 0, row.motion4, 2, r, r, r, r, 0, 0, row.motion12, row.motion13, 0, 0, row.motion16, row.motion16,
        4, 4, 0, 0, 0,           0};
    EXPECT_EQ(c.motionSearch, motion);
    EXPECT_EQ(c.section11, (std::array<uint32_t, 13>{}));
    EXPECT_EQ(c.section12, 0u);

    std::array<uint32_t, 134> vui{};
    vui[7] = 5;
    vui[10] = vui[11] = vui[12] = 2;
    vui[17] = d;
    vui[18] = 2 * n;
    vui[19] = 1;
    vui[22] = 4;
    vui[23] = 6;
    vui[24] = 9'764;  // 10 Mbit/s
    vui[56] = row.cpbSizeMinusOne;
    vui[120] = vui[121] = vui[122] = 23;
    vui[123] = 24;
    vui[127] = 1;
    vui[128] = 2;
    vui[129] = 1;
    vui[130] = vui[131] = 16;
    vui[133] = 3;  // the encoder's reference frames
    EXPECT_EQ(c.vui, vui);

    std::array<uint32_t, 67> buffering{};
    buffering[1] = 60;  // the key-frame period, under the rate control's 1,024
    EXPECT_EQ(c.bufferingPeriod, buffering);
    std::array<uint32_t, 16> timing{};
    timing[1] = row.frameTicks;
    timing[4] = 1;
    timing[7] = row.timingFlags;
    EXPECT_EQ(c.pictureTiming, timing);
    std::array<uint32_t, 18> regions{};
    regions[4] = 1;
    regions[8] = regions[9] = row.across;
    regions[14] = regions[15] = row.down;
    EXPECT_EQ(c.regions, regions);
    EXPECT_EQ(c.section17, (std::array<uint32_t, 2>{}));
    EXPECT_EQ(c.audio, 0u);
    EXPECT_EQ(c.section19, 0u);
  }
}

// The picture control's package: the words in the engine's order, the refresh mode in the engine's codes, and what
// the reference manager answers. Section 11's package adds four fixed words.
TEST(LanthConfiguration, ThePictureControlAndSectionElevenPackagesKeepTheEnginesOrder) {
  std::array<uint32_t, 33> p{};
  for (uint32_t k = 0; k < p.size(); ++k) p[k] = 100 + k;
  for (const auto& [mode, code] : {std::pair{0u, 0u}, {1u, 6u}, {2u, 7u}}) {
    p[picture_control::kRefreshMode] = mode;
    EXPECT_THAT(PackPictureControl(p, 4, {.bPictures = 9, .temporalLayers = 3, .spatialLayers = 2}),
                ElementsAre(100, 101, 102, 103, 104, 105, 109, 110, 111, 112, 113, 114, code, 116, 120, 9, 121, 122,
                            123, 124, 130, 2, 4, 3, 2, 131, 132))
        << mode;
  }
  p[picture_control::kBPictures] = 0;
  EXPECT_EQ(PackPictureControl(p, 1, {})[21], 1u) << "no B pictures";
  EXPECT_THAT((std::array{PackPictureControl(p, 1, {})[15], PackPictureControl(p, 1, {})[23],
                          PackPictureControl(p, 1, {})[24]}),
              ElementsAre(0u, 1u, 1u))
      << "without a reference manager";

  std::array<uint32_t, 13> section11{};
  for (uint32_t k = 0; k < section11.size(); ++k) section11[k] = 200 + k;
  EXPECT_THAT(PackSection11(section11),
              ElementsAre(200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 1, 4, 5, 5));
}

// What a rate change becomes before the engine sees it, method by method; and what is refused.
TEST(LanthConfiguration, ARateChangeIsCorrectedToWhatTheEngineTakes) {
  constexpr uint32_t kMethods[] = {0, 1, 2, 3, 4, 5, 6};
  const LanthModeCaps caps{.maxBitRate = 20'000'000, .rateControlMethods = kMethods};
  using namespace layer_rates;
  std::array<uint32_t, 26> base{};
  base[kTarget] = 5'000'000;
  base[kPeak] = 4'000'000;
  base[kNumerator] = 30;
  base[kDenominator] = 1;
  base[kGroupSize] = 0;
  base[kQpI] = 60;
  base[kQpP] = 52;
  base[kQpB] = 70;
  base[kFullness] = 80;
  base[kOffsetA] = static_cast<uint32_t>(-60);
  base[kOffsetB] = 52;
  const struct {
    uint32_t method;
    LanthRateRules rules;
    uint32_t method_, target, peak, word16, qpI, qpP, qpB;
  } rows[] = {
      {0, {}, 0, 5'000'000, 4'000'000, 0, 51, 51, 51},
      {0, {.clampB = false}, 0, 5'000'000, 4'000'000, 0, 51, 51, 70},
      {1, {}, 3, 5'000'000, 5'000'000, 0, 60, 52, 70},
      {2, {}, 4, 5'000'000, 5'000'000, 0, 60, 52, 70},
      {2, {.usageOne = true}, 4, 5'000'000, 5'000'000, 20, 60, 52, 70},
      {5, {}, 5, 5'000'000, 5'000'000, 0, 60, 52, 70},
      {6, {}, 6, 5'000'000, 5'000'000, 0, 60, 52, 70},
      {6, {.handlesPeaks = false}, 6, 4'545'454, 5'000'000, 0, 60, 52, 70},
      {6, {.usageOne = true}, 6, 5'000'000, 5'000'000, 20, 60, 52, 70},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.method << " usage one " << row.rules.usageOne);
    std::array<uint32_t, 26> r = base;
    r[kMethod] = row.method;
    ASSERT_TRUE(ValidateBaseRates(r, caps, row.rules));
    EXPECT_THAT((std::array{r[kMethod], r[kTarget], r[kPeak], r[kWord16], r[kQpI], r[kQpP], r[kQpB]}),
                ElementsAre(row.method_, row.target, row.peak, row.word16, row.qpI, row.qpP, row.qpB));
    EXPECT_EQ(r[kFullness], 64u);
    EXPECT_EQ(r[kGroupSize], 1024u);
    EXPECT_EQ(static_cast<int32_t>(r[kOffsetA]), -51);
    EXPECT_EQ(r[kOffsetB], 51u);
    EXPECT_EQ(r[kBufferSize], row.rules.usageOne ? 833'333u : 0u) << "five frames' worth in usage-1 mode";
  }
  // A raised peak that already tops the target stays; 11 targets at 10 peaks is not cut.
  std::array<uint32_t, 26> r = base;
  r[kMethod] = 6;
  r[kPeak] = 5'500'000;
  ASSERT_TRUE(ValidateBaseRates(r, caps, {.handlesPeaks = false}));
  EXPECT_EQ(r[kTarget], 5'000'000u);
  EXPECT_EQ(r[kPeak], 5'500'000u);

  const struct {
    const char* what;
    uint32_t word, value;
    LanthRateRules rules;
    bool accepted;
  } bounds[] = {
      {"a method that the engine lacks", kMethod, 7, {}, false},
      {"the engine's highest target", kTarget, 20'000'000, {}, true},
      {"a target over the engine's highest", kTarget, 20'000'001, {}, false},
      {"budgets kept before a first update", kPerFrameOff, 1, {}, false},
      {"budgets kept after a first update", kPerFrameOff, 1, {.configurationPending = true}, true},
      {"no numerator", kNumerator, 0, {}, false},
      {"no denominator", kDenominator, 0, {}, false},
      {"a denominator equal to the numerator", kDenominator, 30, {}, true},
      {"a denominator over the numerator", kDenominator, 31, {}, false},
  };
  for (const auto& bound : bounds) {
    std::array<uint32_t, 26> rates = base;
    rates[kMethod] = 3;
    rates[bound.word] = bound.value;
    EXPECT_EQ(ValidateBaseRates(rates, caps, bound.rules), bound.accepted) << bound.what;
  }
}

// Table A-1 of H.264 for every level_idc that the family knows: MaxFS and MaxDpbMbs in macroblocks, MaxBR and MaxCPB
// in 1,000 bits. Level 5.2 takes 5.1's limits and has no bit rates; an unknown level gets the fallbacks.
TEST(LevelTables, EveryLevelHasItsLimitsAndBitRates) {
  const struct {
    uint32_t level, maxFrameSize, maxDpbMbs, maxBitRate, maxBuffer;
  } rows[] = {
      {10, 99, 396, 64, 175},
      {11, 396, 900, 192, 500},
      {12, 396, 2376, 384, 1000},
      {13, 396, 2376, 768, 2000},
      {20, 396, 2376, 2000, 2000},
      {21, 792, 4752, 4000, 4000},
      {22, 1620, 8100, 4000, 4000},
      {30, 1620, 8100, 10000, 10000},
      {31, 3600, 18000, 14000, 14000},
      {32, 5120, 20480, 20000, 20000},
      {40, 8192, 32768, 20000, 25000},
      {41, 8192, 32768, 50000, 62500},
      {42, 8704, 34816, 50000, 62500},
      {50, 22080, 110400, 135000, 135000},
      {51, 36864, 184320, 240000, 240000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    uint32_t maxFrameSize = 0, maxDpbMbs = 0, maxBitRate = 0, maxBuffer = 0;
    EXPECT_TRUE(GetLevelLimits(row.level, maxFrameSize, maxDpbMbs));
    EXPECT_EQ(maxFrameSize, row.maxFrameSize);
    EXPECT_EQ(maxDpbMbs, row.maxDpbMbs);
    EXPECT_TRUE(GetLevelBitRates(row.level, maxBitRate, maxBuffer));
    EXPECT_EQ(maxBitRate, row.maxBitRate * 1000);
    EXPECT_EQ(maxBuffer, row.maxBuffer * 1000);
  }
  uint32_t maxFrameSize = 0, maxDpbMbs = 0, maxBitRate = 0, maxBuffer = 0;
  EXPECT_TRUE(GetLevelLimits(52, maxFrameSize, maxDpbMbs));
  EXPECT_EQ(maxFrameSize, 36'864u);
  EXPECT_EQ(maxDpbMbs, 184'320u);
  EXPECT_FALSE(GetLevelBitRates(52, maxBitRate, maxBuffer));
  EXPECT_EQ(maxBuffer, 10'000'000u);
  for (uint32_t unknown : {0u, 9u, 14u, 53u}) {
    EXPECT_FALSE(GetLevelLimits(unknown, maxFrameSize, maxDpbMbs)) << unknown;
    EXPECT_EQ(maxFrameSize, 396u);
    EXPECT_EQ(maxDpbMbs, 2'376u);
  }
}

}  // namespace
}  // namespace zyl::test
