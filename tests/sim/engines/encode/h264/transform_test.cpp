// The SATD that ranks predictions, and the sample transform whose differences give it without a prediction.
#include "sim/engines/encode/h264/transform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace zyl::sim::h264 {
namespace {

int HalfSumOfDifferences(const int32_t (&a)[16], const int32_t (&b)[16]) {
  int sum = 0;
  for (int k = 0; k < 16; ++k) sum += std::abs(a[k] - b[k]);
  return sum / 2;
}

TEST(Satd, IsHalfTheDifferenceOfTheTwoBlocksTransforms) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(0, 255);
  for (int trial = 0; trial < 200; ++trial) {
    uint8_t source[4][8], prediction[4][4];  // a source inside a wider picture
    for (auto& row : source)
      for (auto& value : row) value = static_cast<uint8_t>(sample(random));
    for (auto& row : prediction)
      for (auto& value : row) value = static_cast<uint8_t>(sample(random));
    int32_t sourceTransform[16], predictionTransform[16];
    Hadamard4x4Samples(&source[0][2], 8, sourceTransform);
    Hadamard4x4Samples(&prediction[0][0], 4, predictionTransform);
    ASSERT_EQ(Satd4x4(&source[0][2], 8, &prediction[0][0], 4),
              HalfSumOfDifferences(sourceTransform, predictionTransform));
  }
}

TEST(Satd, WeighsAFlatErrorByItsSizeAndSumsWholeBlocks) {
  // A flat difference of d lies in the DC alone: 16 d, halved.
  const uint8_t zeros[8 * 8] = {};
  uint8_t flat[8 * 8];
  for (uint8_t& value : flat) value = 3;
  EXPECT_EQ(Satd4x4(flat, 8, zeros, 8), 24);
  EXPECT_EQ(Satd(flat, 8, zeros, 8, 8, 8), 4 * 24);
  EXPECT_EQ(Satd(flat, 8, flat, 8, 8, 8), 0);
}

// The intra modes' SATD is taken from where a flat prediction's transform lies: in the first row for one that is
// flat down each column, in the first column for one flat along each row.
TEST(Satd, AFlatPredictionsTransformLiesInOneRowOrColumn) {
  const uint8_t edge[4] = {10, 200, 37, 90};
  uint8_t vertical[16], horizontal[16];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) vertical[4 * y + x] = edge[x], horizontal[4 * y + x] = edge[y];
  }
  int32_t verticalTransform[16], horizontalTransform[16], edgeTransform[4];
  Hadamard4x4Samples(vertical, 4, verticalTransform);
  Hadamard4x4Samples(horizontal, 4, horizontalTransform);
  Hadamard4({edge[0], edge[1], edge[2], edge[3]}, edgeTransform);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(verticalTransform[k], k < 4 ? 4 * edgeTransform[k] : 0) << k;
    EXPECT_EQ(horizontalTransform[k], k % 4 == 0 ? 4 * edgeTransform[k / 4] : 0) << k;
  }
}

}  // namespace
}  // namespace zyl::sim::h264
