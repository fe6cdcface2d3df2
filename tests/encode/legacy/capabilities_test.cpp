#include <gmock/gmock.h>

#include "encode/legacy/cm_session.h"
#include "encode/legacy/encoder_caps.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/kernel/kernel.h"
#include "support/encode_clocks.h"

namespace zyl::test {
namespace {

class Capabilities : public LegacyRig {};

// The front end hears of an NV12 frame for each reference frame and two more, or of two frames for the display; the
// frame's bytes are halved before they are counted.
TEST(LanthSessionMemory, CountsWholeFramesOfTheSession) {
  struct Case {
    bool display;
    uint32_t width, height, references;
    uint64_t bytes;
  };
  for (const Case& c : {Case{false, 176, 144, 3, 190'080}, Case{true, 1920, 1080, 7, 6'220'800},
                        Case{false, 175, 143, 1, 112'611}, Case{false, 65535, 65535, 16, 115'960'578'066}})
    EXPECT_EQ(LanthSessionMemoryEstimate(c.display, c.width, c.height, c.references), c.bytes)
        << c.width << " x " << c.height;
}

TEST_F(Capabilities, OnlyTheRecordOfOneCodecCarriesItsReferenceLimits) {
  LanthCapabilityRecord full;
  LanthCapabilityRecord both;
  LanthCapabilityRecord scalable;
  ASSERT_EQ(GetEncoderCaps(device(), 1, full), LanthStatus::Ok);
  ASSERT_EQ(GetEncoderCaps(device(), 3, both), LanthStatus::Ok);
  ASSERT_EQ(GetEncoderCaps(device(), 2, scalable), LanthStatus::Ok);
  EXPECT_EQ(full.words[lanth_caps::kMaxReferenceFrames], 16u);
  EXPECT_EQ(full.words[lanth_caps::kMinReferenceFrames], 1u);
  EXPECT_EQ(both.words[lanth_caps::kMaxReferenceFrames], 0u);
  EXPECT_EQ(both.words[lanth_caps::kProfiles], full.words[lanth_caps::kProfiles]);
  EXPECT_EQ(scalable.words[lanth_caps::kScalableMaxReferenceFrames], 16u);
  EXPECT_EQ(scalable.words[lanth_caps::kHighestTemporalLayer], 0u) << "110 codes one temporal layer";
  EXPECT_EQ(scalable.words[lanth_caps::kHighestSpatialLayer], 0u) << "temporal layers only";
  EXPECT_EQ(full.words[lanth_caps::kMinWidth], 64u);
  EXPECT_EQ(full.words[lanth_caps::kLevelCount], 15u) << "110 has no level 5.2";
  EXPECT_EQ(GetEncoderCaps(device(), 0x10, full), LanthStatus::Fail);
}

struct ModeCase {
  const char* name;
  LanthModeQuery query;
  bool met;
  uint32_t level = 0;
  uint32_t highestHeight = 0;
};

// A full-encoder session of 1920 x 1088 pictures with this many references.
constexpr LanthModeQuery Full1080p(uint32_t referenceFrames) {
  return {.codec = 1,
          .hasWidth = true,
          .hasHeight = true,
          .hasReferenceFrames = true,
          .width = 1920,
          .height = 1088,
          .referenceFrames = referenceFrames};
}

TEST_F(Capabilities, ASessionDescribedInPartGetsTheLowestLevelThatHoldsIt) {
  const ModeCase cases[] = {
      {"1080p with 4 references", Full1080p(4), true, 40, 1088},
      {"1080p with 5 references", Full1080p(5), true, 50, 1088},
      {"a width alone at level 4.0",
       {.codec = 1, .hasLevel = true, .hasWidth = true, .level = 40, .width = 1920},
       true,
       40,
       1092},
      {"a level outside the list", {.codec = 1, .hasLevel = true, .level = 9}, false},
      {"a picture over the level's frame size",
       {.codec = 1, .hasLevel = true, .hasWidth = true, .hasHeight = true, .level = 30, .width = 1920, .height = 1080},
       false},
      {"long-term references with B pictures",
       {.codec = 1, .hasLongTerm = true, .hasBPictures = true, .longTerm = 1, .bPictures = true},
       false},
      {"a codec of no kind", {.codec = 3}, false},
  };
  for (const ModeCase& c : cases) {
    LanthModeAnswer answer;
    EXPECT_EQ(GetCapabilitiesForMode(device(), c.query, answer), c.met) << c.name;
    if (!c.met) continue;
    EXPECT_EQ(answer.level, c.level) << c.name;
    EXPECT_EQ(answer.highestHeight, c.highestHeight) << c.name;
  }
}

// On an engine that codes B pictures they need two references: one reference turns them off, two keep them, and a
// B request over one is refused.
class CapabilitiesWithBPictures : public LegacyRig {
 protected:
  CapabilitiesWithBPictures() { options.chip = {130, 20}; }
};

TEST_F(CapabilitiesWithBPictures, BPicturesTakeTwoReferences) {
  const auto query = [](uint32_t references, bool b) {
    return LanthModeQuery{.codec = 1,
                          .hasWidth = true,
                          .hasHeight = true,
                          .hasReferenceFrames = true,
                          .hasBPictures = b,
                          .width = 176,
                          .height = 144,
                          .referenceFrames = references,
                          .bPictures = b};
  };
  LanthModeAnswer answer;
  // Unasked, the long-term references may take all but one of the references, and none beside B pictures.
  ASSERT_TRUE(GetCapabilitiesForMode(device(), query(2, false), answer));
  EXPECT_TRUE(answer.bPictures);
  EXPECT_EQ(answer.mostLongTerm, 1u);
  ASSERT_TRUE(GetCapabilitiesForMode(device(), query(2, true), answer));
  EXPECT_TRUE(answer.bPictures);
  EXPECT_EQ(answer.mostLongTerm, 0u);
  ASSERT_TRUE(GetCapabilitiesForMode(device(), query(1, false), answer));
  EXPECT_FALSE(answer.bPictures);
  EXPECT_EQ(answer.mostLongTerm, 0u);
  ASSERT_TRUE(GetCapabilitiesForMode(device(), query(4, false), answer));
  EXPECT_EQ(answer.mostLongTerm, 3u);
  EXPECT_FALSE(GetCapabilitiesForMode(device(), query(1, true), answer));
}

TEST_F(Capabilities, TheThroughputFollowsTheClockAndThePreset) {
  options.settings.emplace_back("LANTHDisableVoltrane", 1);
  // One instance, neither speed grade: the fastest figure grows by 104 %, the balanced one by 75 %.
  const std::pair<LanthPerformanceQuery, uint32_t> cases[] = {
      {{.preset = 1, .codec = 1}, 721'050 + 749'892},
      {{.preset = 5, .codec = 1}, 616'680 + 462'510},
      {{.preset = 0, .codec = 1, .extraPass = 1}, 616'680 + 462'510},
  };
  for (const auto& [query, expected] : cases) {
    uint32_t figure = 0;
    ASSERT_EQ(EstimatePerformanceCaps(device(), query, figure), LanthStatus::Ok);
    EXPECT_EQ(figure, expected) << query.preset;
  }
  uint32_t figure = 0;
  EXPECT_EQ(EstimatePerformanceCaps(device(), {.preset = 1, .codec = 3}, figure), LanthStatus::Fail);
}

// Two instances, neither speed grade: the fastest figure grows by 338 %, the balanced one by 218 %.
TEST_F(Capabilities, TwoInstancesScaleTheThroughputByTheirOwnFactors) {
  options.settings = {{"LANTHDisableVoltrane", 1}, {"LANTHForceNumInstances", 2}};
  const std::pair<LanthPerformanceQuery, uint32_t> cases[] = {
      {{.preset = 1, .codec = 1}, 721'050 + 2'437'149},
      {{.preset = 5, .codec = 1}, 616'680 + 1'344'362},
  };
  for (const auto& [query, expected] : cases) {
    uint32_t figure = 0;
    ASSERT_EQ(EstimatePerformanceCaps(device(), query, figure), LanthStatus::Ok);
    EXPECT_EQ(figure, expected) << query.preset;
  }
}

// Under an engine clock of 37,501 the figures are fixed by the preset; from there on they follow the clock. The clock
// is the first row's of the clock table, whatever the rows after it hold.
TEST_F(Capabilities, ASlowEngineClockGivesFixedFigures) {
  LanthCapabilityRecord record;
  ASSERT_EQ(GetEncoderCaps(device(), 1, record), LanthStatus::Ok);
  const uint32_t reference = record.words[62];
  ASSERT_NE(reference, 0u);
  const struct {
    std::vector<uint32_t> clocks;
    LanthPerformanceQuery query;
    uint32_t expected;
  } cases[] = {
      {{37'500}, {.preset = 1, .codec = 1}, 124'200},
      {{37'500}, {.preset = 5, .codec = 1}, 108'000},
      {{37'500}, {.preset = 10, .codec = 1}, 48'000},
      {{37'500}, {.preset = 0, .codec = 1}, 124'200},
      {{37'500}, {.preset = 1, .codec = 1, .extraPass = 1}, 108'000},
      // The fastest figure of one instance without a speed grade, 721,050 grown by 104 %, at this clock.
      {{37'501}, {.preset = 1, .codec = 1}, static_cast<uint32_t>(37'501.0 / reference * 1'470'942)},
      // Of three listed clocks the first row takes the last and the second row the middle one.
      {{10'000, 37'500, 37'501}, {.preset = 1, .codec = 1}, static_cast<uint32_t>(37'501.0 / reference * 1'470'942)},
      {{10'000, 80'000, 37'500}, {.preset = 1, .codec = 1}, 124'200},
  };
  for (const auto& c : cases) {
    ListEncodeClocks(kernel().GetEscapes(), c.clocks);
    uint32_t figure = 0;
    ASSERT_EQ(EstimatePerformanceCaps(device(), c.query, figure), LanthStatus::Ok);
    EXPECT_EQ(figure, c.expected) << c.clocks.back() << " of " << c.clocks.size() << ", preset " << c.query.preset;
  }
}

}  // namespace
}  // namespace zyl::test
