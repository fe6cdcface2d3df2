// The built-in shader and filter tests, through the private channels: each runs its program on the caller's surfaces
// and answers by what the program wrote.

#include <random>

#include "core/device.h"
#include "sim/kernel/escapes.h"
#include "support/device_fixture.h"
#include "vp/filters/scaling/pelvar_hq_scaling_filter.h"
#include "zyl/d3d9/channels.h"
#include "zyl/decode_profiles.h"

namespace zyl {
namespace {

using sim::Format;
using sim::Picture;

constexpr uint32_t kWidth = 64, kHeight = 32;

Picture Noise(uint32_t seed, Format format = Format::Nv12, uint32_t width = kWidth, uint32_t height = kHeight) {
  Picture picture(format, width, height);
  std::mt19937 random(seed);
  for (uint8_t& byte : picture.Bytes()) byte = static_cast<uint8_t>(random());
  return picture;
}

struct Chip {
  sim::ChipId chip;
  std::vector<uint32_t> passing;  // of the tests below; the others find no program
};

constexpr uint32_t kTests[] = {189, 190, 191, 192, 193, 198, 24, 30, 47, 49};

class SelfTests : public test::DeviceTest, public testing::WithParamInterface<Chip> {
 protected:
  SelfTests() {
    options.chip = GetParam().chip;
    AllowAssertions("ShaderManager::Load");  // a table without the program
  }

  std::unique_ptr<sim::HostSurface> Surface(const Picture& picture) {
    auto pSurface = host().CreateSurface({picture.GetFormat(), picture.Width(), picture.Height()});
    pSurface->Upload(picture);
    return pSurface;
  }
  // The scaling tests take a third surface, which they do not read, and scale into RGB.
  static bool Scales(uint32_t test) { return test == 47 || test == 49; }

  HResult Run(uint32_t test, const Picture& source, Picture* pShown = nullptr, size_t surfaces = 2) {
    const auto pChannel = host().OpenChannel(profile::kShaderTestChannel);
    const auto pDst = Surface(Scales(test) ? Noise(7, Format::Xrgb, 48, 24) : Noise(7));
    const auto pSrc = Surface(source), pSpare = Surface(Noise(8)), pOther = Surface(Noise(9));
    std::vector<sim::HostSurface*> list = {pDst.get(), pSrc.get(), pSpare.get(), pOther.get()};
    list.resize(surfaces);
    const HResult result = pChannel->Call({.function = test, .surfaces = list});
    if (pShown) *pShown = pDst->ReadBack();
    return result;
  }

  HResult Run(uint32_t test, size_t surfaces = 0) {
    const Picture source = test == 47     ? Noise(test, Format::Xrgb, 32, 16)
                           : Scales(test) ? Noise(test, Format::Nv12, 32, 16)
                                          : Noise(test);
    return Run(test, source, nullptr, surfaces ? surfaces : Scales(test) ? 3 : 2);
  }
};

TEST_P(SelfTests, EachPassesWithItsProgramAndFailsWhenTheProgramDoesNotRun) {
  for (uint32_t test : kTests) {
    const bool has = std::ranges::count(GetParam().passing, test) != 0;
    EXPECT_EQ(Run(test), has ? HResult::Ok : HResult::Fail) << test;
  }
  // The polyphase test filters by points only while it runs.
  EXPECT_EQ(device().GetBltProfilingSettings().profiling, 0u);
  // The scaling tests want exactly three surfaces.
  for (uint32_t test : {47, 49})
    for (size_t surfaces : {2, 4}) EXPECT_EQ(Run(test, surfaces), HResult::Fail) << test << ", " << surfaces;
  // The work is taken and never run, as if the program wrote nothing.
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  for (uint32_t test : kTests) EXPECT_EQ(Run(test), HResult::Fail) << test;
}

TEST_P(SelfTests, TheirProgramsWriteWhatTheyAreFor) {
  if (std::ranges::count(GetParam().passing, 189) == 0) GTEST_SKIP();
  // One bright luma sample through the binomial blur.
  Picture impulse(Format::Nv12, kWidth, kHeight), shown;
  impulse.Bytes()[5 * kWidth + 9] = 160;
  ASSERT_EQ(Run(189, impulse, &shown), HResult::Ok);
  const auto luma = [&](uint32_t x, uint32_t y) { return shown.Bytes()[y * kWidth + x]; };
  EXPECT_EQ(luma(9, 5), 40);
  EXPECT_EQ(luma(8, 5), 20);
  EXPECT_EQ(luma(9, 6), 20);
  EXPECT_EQ(luma(10, 4), 10);
  EXPECT_EQ(luma(11, 5), 0);

  // The detile copies leave the picture as it is.
  const Picture source = Noise(3);
  ASSERT_EQ(Run(190, source, &shown), HResult::Ok);
  EXPECT_EQ(shown, source);
}

// The self-tests' programs are tagged as no kind of work: the tracing tool, which the Direct3D 9 host tells, sees no
// job-tag bit with their submissions.
TEST_P(SelfTests, TheirWorkCarriesNoJobTag) {
  options.host = sim::HostKind::D3d9;
  options.settings = {{Setting::JobTagging, 1}};
  for (uint32_t test : {189, 190, 191, 192, 193, 198}) {
    if (std::ranges::count(GetParam().passing, test) == 0) continue;
    kernel().GetEscapes().StartLog();
    ASSERT_EQ(Run(test), HResult::Ok) << test;
    uint32_t tags = 0;
    for (const sim::LoggedEscape& event : kernel().GetEscapes().TakeLog(EscapeCode::TraceEvent)) {
      constexpr size_t kJobTagEvent = 67, kFirstTagWord = 40;
      if (event.input.size() != kJobTagEvent) continue;
      for (uint32_t word = 0; word < 2; ++word)
        tags |= sim::LoadRecord<uint32_t>(event.input, kFirstTagWord + 4 * word).value_or(0);
    }
    EXPECT_EQ(tags, 0u) << test;
  }
}

INSTANTIATE_TEST_SUITE_P(On, SelfTests,
                         testing::Values(Chip{{110, 20}, {24, 30, 47, 49}},
                                         Chip{{130, 80}, {189, 190, 191, 192, 193, 198, 24, 30, 47}},
                                         Chip{{142, 1}, {189, 190, 191, 193, 198, 24, 30, 47}}),
                         [](const auto& info) {
                           return std::to_string(info.param.chip.family) + "_" +
                                  std::to_string(info.param.chip.revision);
                         });

// The filter test is one run of the high-quality scaling filter: its format code is the test id, and its record the
// parameter.
class FilterTest : public test::DeviceTest {
 protected:
  FilterTest() { options.host = sim::HostKind::D3d9; }
};

TEST_F(FilterTest, ScalesTheSecondSurfaceIntoTheFirst) {
  const auto pChannel = host().OpenChannel(d3d9::kFilterTestChannel);
  const auto pDst = host().CreateSurface({Format::Nv12, 32, 16});
  const auto pSrc = host().CreateSurface({Format::Nv12, 48, 32});
  pDst->Upload(Picture::Solid(Format::Nv12, 32, 16, {16, 128, 128, 255}));
  pSrc->Upload(Picture::Solid(Format::Nv12, 48, 32, {180, 90, 160, 255}));
  PelvarHQScalingFilter::TestRecord record{{0, 32, 0, 48, 0}, {0, 16, 0, 32, 0}, 0};
  EXPECT_EQ(pChannel->Call({.function = 20, .pJob = &record, .surfaces = {pDst.get(), pSrc.get()}}),
            HResult::OutOfMemory);
  EXPECT_EQ(pChannel->Call({.function = 18, .surfaces = {pDst.get(), pSrc.get()}}), HResult::OutOfMemory);
  EXPECT_EQ(pChannel->Call({.function = 18, .pJob = &record, .surfaces = {pDst.get()}}), HResult::OutOfMemory);
  EXPECT_EQ(pDst->ReadBack(), Picture::Solid(Format::Nv12, 32, 16, {16, 128, 128, 255}));

  ASSERT_EQ(pChannel->Call({.function = 18, .pJob = &record, .surfaces = {pDst.get(), pSrc.get()}}), HResult::Ok);
  const Picture shown = pDst->ReadBack();
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) EXPECT_NEAR(shown.Get(x, y)[0], 180, 2) << x << ", " << y;
}

}  // namespace
}  // namespace zyl
