/*
 * Checks the arithmetic behind the engine's messages on plain values, without a chip or a decoder:
 * scaling coefficients, the tile word, the order of status reports and the layout of feedback.
 * Expected values are written out as numbers, so a change in rounding or layout shows up here.
 */
#include <gmock/gmock.h>

#include "decode/engine/feedback.h"
#include "decode/engine/output_scaler.h"
#include "decode/engine/target_description.h"
#include "zyl/dxva_h264.h"

namespace zyl {
namespace {

// Coefficients are 12-bit two's complement: 2047 stays as it is, 2048 is -2048 and 4095 is -1.
int ToSigned(uint16_t coefficient) { return coefficient < 2048 ? coefficient : coefficient - 4096; }

TEST(ScalingFilter, TheCutoffFollowsTheGainTable) {
  EXPECT_FLOAT_EQ(ComputeCutoffFactor(1.0f), 1.0f);
  EXPECT_NEAR(ComputeCutoffFactor(0.5f), 0.501965f, 1e-4);
  EXPECT_NEAR(ComputeCutoffFactor(0.3125f), (0.2f + 0.380912f) / 2, 1e-4);
  // -1.505 dB, between the rows of 7/8 and 8/8.
  EXPECT_NEAR(ComputeCutoffFactor(0.95f), 0.96376f, 1e-4);
}

TEST(ScalingFilter, EveryPhaseKeepsTheBrightnessAndLeansTowardsItsPosition) {
  for (uint32_t output = 100; output < 1200; output += 37) {
    const engine::ScalingTable table = BuildScalingCoefficients({1200, 1200}, {output, 1199});
    // The centre is the mean tap position weighted by the coefficients. It must fall from phase to
    // phase, and 9 lies above the last tap, 7, so the first phase passes too.
    double lastCentre = 9;
    for (size_t phase = 0; phase < 9; ++phase) {
      const auto& row = table.rows[2 * phase];
      ASSERT_THAT(table.rows[2 * phase + 1].horizontal, testing::ElementsAreArray(row.horizontal));
      int sum = 0;
      double moment = 0;
      for (int tap = 0; tap < 8; ++tap) {
        sum += ToSigned(row.horizontal[tap]);
        moment += tap * ToSigned(row.horizontal[tap]);
      }
      EXPECT_THAT(sum, testing::AllOf(testing::Ge(1024), testing::Le(1031))) << output;
      EXPECT_LT(moment / sum, lastCentre) << output;
      lastCentre = moment / sum;
    }
    EXPECT_NEAR(lastCentre, 3.5, 0.01) << "the last phase lies half-way between two pixels";
  }
}

TEST(TileWord, IsRepackedBitByBit) {
  EXPECT_EQ(RepackTileWord(1 << 15 | 1 << 25), 1u << 20);
  // Bits 16 to 19 and 28 to 31 of the source do not reach the result.
  EXPECT_EQ(RepackTileWord(0xF00F0000), 0u);
  EXPECT_EQ(RepackTileWord(1 | 1 << 3 | 1 << 12 | 1 << 20 | 1 << 27), 1u << 9 | 1 | 1 << 17 | 1 << 12 | 1 << 22);
}

TEST(StatusQueue, UnfetchedReportsGiveWayAfter512) {
  DxvaStatusReportQueue queue;
  ASSERT_EQ(queue.Create(), Status::Ok);
  for (uint32_t frame = 1; frame <= 515; ++frame) queue.Push(StatusReport(dxva::StatusH264{frame, 0, 0}));
  std::vector<std::byte> reports(600 * 12);
  queue.Drain(reports);
  // The newest report comes first, so entry 511 holds 515 - 511 = 4 and reports 1 to 3 are lost.
  // Entry 512 keeps the zeros of the buffer.
  EXPECT_EQ(ReadRecord<uint32_t>(reports), 515u);
  EXPECT_EQ(ReadRecord<uint32_t>(reports, 511 * 12), 4u);
  EXPECT_EQ(ReadRecord<uint32_t>(reports, 512 * 12), 0u);
}

TEST(FeedbackContainer, PacksItsPartsAndDistrustsTheirOffsets) {
  EXPECT_EQ(FeedbackFormat({.feedbackContainer = true}).GetTemplate().size(), 44u);

  FeedbackFormat format({.feedbackContainer = true, .feedbackParts = 0x3FE});
  format.SetFirmwareLogValue(9);
  std::vector<std::byte> buffer(format.GetTemplate().begin(), format.GetTemplate().end());
  EXPECT_EQ(buffer.size(), 81'512u);
  EXPECT_EQ(ReadRecord<uint32_t>(buffer, 28 + 8 * 16 + 4), 80'440u);
  EXPECT_EQ(ReadRecord<uint32_t>(buffer, 80'440 - 512), 4u);

  EXPECT_TRUE(format.Parse(buffer));
  // Moves the first part to 81,500, which leaves it 12 bytes before the end of the buffer at
  // 81,512. Parse has to refuse that.
  WriteRecord(buffer, 81'500u, 28 + 4);
  EXPECT_FALSE(format.Parse(buffer));
}

}  // namespace
}  // namespace zyl
