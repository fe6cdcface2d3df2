// The VC-1 streams that the tests make must be sound, or a decoder's agreement with itself proves nothing.

#include "support/vc1_writer.h"

#include <gtest/gtest.h>

#include "sim/media/container.h"
#include "sim/media/reference_codec.h"
#include "support/pictures.h"
#include "support/stream_file.h"
#include "support/strict_decode.h"

namespace zyl::test {
namespace {

using engine::Vc1Profile;

// One parameter of the suite: a recipe for the writer, and how near the decoded pictures must come
// to the source.
struct WriterCase {
  const char* name;
  Vc1Recipe recipe;
  double leastPsnr;  // of any picture against its source
};

// Googletest finds this by its name and the argument's type, and PrintToStringParamName() turns
// the output into the test's suffix. So each name must be unique and hold only letters and digits.
void PrintTo(const WriterCase& writerCase, std::ostream* pOut) { *pOut << writerCase.name; }

// An empty recipe takes every default of Vc1Recipe. The least PSNR follows the quantiser: 33 dB at
// index 1 or 2, but 16 dB at index 31.
const WriterCase kCases[] = {
    {"Main", {}, 30},
    {"MainCut", {.sequence = {.width = 88, .height = 72}}, 30},
    {"Simple", {.sequence = kVc1Simple}, 27},
    {"MainTools",
     {.sequence = kVc1MainTools,
      .quantiserIndex = 12,
      .nonUniform = true,
      .acTable = 2,
      .dcTable = 1,
      .mvTable = 2,
      .patternTable = 3},
     20},
    // The finest steps send the DC's lowest bits apart, and many levels by escape.
    {"MainFinest", {.quantiserIndex = 1, .halfStep = true, .acTable = 1, .mvTable = 1, .patternTable = 1}, 33},
    {"MainFine", {.quantiserIndex = 2, .acTable = 1, .mvTable = 3, .patternTable = 2}, 33},
    {"MainCoarse", {.quantiserIndex = 31, .motionX = -30, .motionY = 17}, 16},
    {"Advanced", {.sequence = kVc1Advanced}, 30},
    {"AdvancedTools",
     {.sequence = kVc1AdvancedTools, .quantiserIndex = 5, .acTable = 2, .dcTable = 1, .mvTable = 1, .patternTable = 2},
     26},
    {"AdvancedCoarseOverlap",
     {.sequence = {.profile = Vc1Profile::Advanced, .width = 96, .height = 80, .overlap = true}, .quantiserIndex = 20},
     21},
};

class Vc1WriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(Vc1WriterTest, DecodesWithoutComplaintToThePictures) {
  const Vc1Recipe& recipe = GetParam().recipe;
  const StreamFile file(recipe.sequence.profile == Vc1Profile::Advanced ? "vc1" : "mkv");
  WriteVc1File(recipe, file.Path());

  sim::Container container(file.Path());
  // The bytes are copied because the strict decode needs them after each pPacket has gone out of
  // scope.
  std::vector<sim::ByteVector> packets;
  while (const auto pPacket = container.Read()) packets.emplace_back(pPacket->data, pPacket->data + pPacket->size);
  EXPECT_EQ(container.Damage(), "");
  // The callback drops the pictures, as this pass checks only the messages and the count; the
  // pixels come from the second decode below.
  const StrictDecode decode = DecodeStrictly(container.Stream(), packets, [](const AVFrame&) {});
  EXPECT_THAT(decode.messages, testing::IsEmpty());
  EXPECT_EQ(decode.pictures, recipe.frames);

  const std::vector<Picture> source = sim::MovingPictures(recipe.sequence.width, recipe.sequence.height, recipe.frames);
  const std::vector<Picture> pictures = sim::DecodeInSoftware(file.Path());
  // This must stop the test on a mismatch, since the loop uses the same index for both lists.
  ASSERT_EQ(pictures.size(), source.size());
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_GE(Psnr(pictures[i], source[i]), GetParam().leastPsnr) << i;
}

INSTANTIATE_TEST_SUITE_P(Of, Vc1WriterTest, testing::ValuesIn(kCases), testing::PrintToStringParamName());

}  // namespace
}  // namespace zyl::test
