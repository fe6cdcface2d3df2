/*
 * Runs the info command through RunZyl for each chip and for single options, and matches the exit
 * status, the output and the messages, in that order.
 */
#include <algorithm>

#include "support/command.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class InfoOnChipTest : public testing::TestWithParam<ChipId> {};

TEST_P(InfoOnChipTest, TheDeviceStartsAndStopsCleanly) {
  // The chip's printed form serves as the argument, so it must stay in the form that --chip
  // parses. No line of the output may end in two spaces and "none".
  EXPECT_THAT(RunZyl("info --chip " + testing::PrintToString(GetParam())),
              testing::FieldsAre(0, AllOf(HasSubstr("H.264"), HasSubstr("NV12"), Not(HasSubstr("  none\n"))), ""));
}

INSTANTIATE_CHIPS(InfoOnChipTest, AllChips());

TEST(InfoTest, TheListNamesEveryChip) {
  const std::string list = RunZyl("info --list").output;
  for (ChipId chip : AllChips()) EXPECT_THAT(list, HasSubstr(testing::PrintToString(chip)));
}

TEST(InfoTest, ThePictureStagesOfAChipAreListed) {
  // The padding is part of the match, so a change of column width fails here too.
  EXPECT_THAT(RunZyl("info --chip 110:20").output,
              AllOf(HasSubstr("--denoise         yes"), HasSubstr("--detail          yes")));
  EXPECT_THAT(RunZyl("info --chip 143:40").output,
              AllOf(HasSubstr("--denoise         yes"), HasSubstr("--detail          no")));
}

TEST(InfoTest, ASettingReachesTheDriver) {
  constexpr char kHevcMain[] = "5B11D51B-2F4C-4452-BCC3-09F2A1160CC0";
  EXPECT_THAT(RunZyl("info").output, HasSubstr(kHevcMain));
  // HEVC must still be listed, so the identifier's absence can't come from empty output.
  EXPECT_THAT(RunZyl("info --set Palladium=0 --set VForceKESTOH265=0").output,
              AllOf(HasSubstr("HEVC"), Not(HasSubstr(kHevcMain))));
}

TEST(InfoTest, AMistakeGivesOneLineThatNamesItAndNoOutput) {
  // A well-formed but unknown value, as 99:1, is echoed; a malformed one, as 142, is answered with
  // the expected form.
  const std::pair<const char*, const char*> kCases[] = {
      {"info --chip 99:1", "99:1"},          {"info --chip 142", "FAMILY:REVISION"},
      {"info --set Nonsense=1", "Nonsense"}, {"info --set Palladium", "NAME=VALUE"},
      {"info --host d3d12", "d3d12"},
  };
  for (const auto& [arguments, word] : kCases) {
    const CommandResult result = RunZyl(arguments);
    EXPECT_THAT(result, testing::FieldsAre(1, "", HasSubstr(word))) << arguments;
    EXPECT_EQ(std::ranges::count(result.messages, '\n'), 1) << arguments;
  }
}

}  // namespace
}  // namespace zyl::test
