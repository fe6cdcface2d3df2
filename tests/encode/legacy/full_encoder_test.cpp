#include <gmock/gmock.h>

#include "encode/h264_stream.h"
#include "encode/legacy/legacy_rig.h"
#include "support/lavfi.h"

namespace zyl::test {
namespace {

constexpr uint32_t kWidth = 176;
constexpr uint32_t kHeight = 100;  // not whole macroblocks: the stream crops

class FullEncoder : public LegacyEncoderRig, public testing::WithParamInterface<ChipId> {
 protected:
  FullEncoder() : LegacyEncoderRig(kWidth, kHeight) { options.chip = GetParam(); }
};

TEST_P(FullEncoder, StreamsDecodeToTheEnginesReconstruction) {
  Open();
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 20);
  EncodeClip(clip);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  const std::vector<Picture> expected = Reconstructions();
  ASSERT_EQ(decoded.size(), clip.size());
  ASSERT_EQ(expected.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].Bytes().size(), expected[i].Bytes().size());
    EXPECT_TRUE(std::ranges::equal(decoded[i].Bytes(), expected[i].Bytes())) << "picture " << i;
    EXPECT_GT(Psnr(decoded[i], clip[i]), 30) << "picture " << i;
  }
  EXPECT_EQ(types.front(), 1u);
}

INSTANTIATE_TEST_SUITE_P(On, FullEncoder, testing::Values(ChipId{110, 20}, ChipId{130, 20}, ChipId{141, 1}), ChipName);

}  // namespace
}  // namespace zyl::test
