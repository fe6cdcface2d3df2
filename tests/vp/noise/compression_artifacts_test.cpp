// The compression-artefact stage: which stages run, how it routes luma and chroma through them, and that the chain
// gives what the stages give one by one.
#include <cmath>
#include <map>
#include <string>

#include "sim/kernel/log_device.h"
#include "support/clips.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/tuning_tool.h"
#include "vp/filters/noise/compression_artifacts_filter.h"

namespace zyl::test {
namespace {

using Wanted = CompressionArtifactsFilter::Detectors;

// The older control centre holds both levels.
class CompressionArtifacts : public FilterRig {
 protected:
  CompressionArtifacts() {
    options.settings = {{Setting::PAVONextVideoSettings_NA, 1},   {Setting::Deblocking, 100},
                        {Setting::Deblocking_DEF, 100},           {Setting::FalseContourStrength_DEF, 100},
                        {Setting::CmMode_MosquitoNR, 1},          {Setting::MosquitoNoiseRemoval, 100},
                        {Setting::MosquitoNoiseRemoval_DEF, 100}, {Setting::TPActive, 1}};
  }
  void TearDown() override {
    m_filter.ReleaseResources(device());
    m_deblocking.ReleaseResources(device());
    m_mosquito.ReleaseResources(device());
    m_falseContour.ReleaseResources(device());
    m_tool.Set({});
  }

  // Blocks shifted by a few levels on a banded ramp, with one real edge; chroma with a pattern of its own.
  static Picture Blocky(uint32_t width, uint32_t height) {
    return Picture::Paint(Format::Nv12, width, height, [](uint32_t x, uint32_t y) {
      const float level = 60 + 0.5f * static_cast<float>(x) + 0.3f * static_cast<float>(y) + (x >= 32 ? 60.0f : 0);
      const float offset = static_cast<float>(((x / 8) * 7 + (y / 8) * 3) % 5) - 2;
      return Pixel{4 * std::floor((level + 1.5f * offset) / 4), static_cast<float>(100 + (x * 3 + y) % 50),
                   static_cast<float>(120 + (x + 5 * y) % 30), 255};
    });
  }

  // The stages one by one, each from the picture before; the detectors all look at the source.
  Picture ByHand(const Picture& picture, const RectF& rect, Wanted wanted) {
    Surface& source = Upload(picture);
    Surface* pIn = &source;
    const RectF whole = RectF::Of({picture.Width(), picture.Height()});
    if (wanted.blocking) {
      Surface& out = Blank(Format::Nv12, picture.Width(), picture.Height());
      EXPECT_EQ(blt().BltPlane(device(), *out.GetPlane(1), *pIn->GetPlane(1), whole, whole), Status::Ok);
      EXPECT_EQ(m_deblocking.ExecuteDetectors(device(), *pIn, rect, rect.Origin(), true), Status::Ok);
      EXPECT_EQ(m_deblocking.ExecuteRemovers(device(), out, out, *pIn, *pIn, rect, rect.Origin(), true), Status::Ok);
      pIn = &out;
    }
    if (wanted.mosquitoNoise) {
      Surface& out = Blank(Format::Nv12, picture.Width(), picture.Height());
      EXPECT_EQ(blt().BltPlane(device(), *out.GetPlane(1), *pIn->GetPlane(1), whole, whole), Status::Ok);
      EXPECT_EQ(m_mosquito.ExecuteDetectors(device(), source, rect, rect.Origin(), 1, 0, false, false), Status::Ok);
      EXPECT_EQ(m_mosquito.ExecuteRemovers(device(), out, out, *pIn, *pIn, rect, rect.Origin(), false), Status::Ok);
      pIn = &out;
    }
    if (wanted.falseContours) {
      Surface& out = Blank(Format::Nv12, picture.Width(), picture.Height());
      EXPECT_EQ(blt().BltPlane(device(), *out.GetPlane(1), *pIn->GetPlane(1), whole, whole), Status::Ok);
      EXPECT_EQ(m_falseContour.Execute(device(), out, out, *pIn, *pIn, rect, rect.Origin(), false), Status::Ok);
      pIn = &out;
    }
    return Read(*pIn);
  }

  Status Run(Surface& lumaOut, Surface& chromaOut, Surface& lumaIn, Surface& chromaIn, const RectF& rect,
             Wanted wanted) {
    const Status detected = m_filter.ExecuteDetectors(device(), lumaIn, rect, rect.Origin(), wanted);
    const Status removed =
        m_filter.ExecuteRemovers(device(), lumaOut, chromaOut, lumaIn, chromaIn, rect, rect.Origin());
    return detected == Status::Ok ? removed : detected;
  }

  MoravelCompressionArtifactsFilter m_filter;
  MoravelDeblockingFilter m_deblocking;
  MoravelUCAMosquitoNRFilter m_mosquito;
  MoravelFalseContourFilter m_falseContour;
  TuningTool m_tool;
};
// The chips before these give deblocking to the older detail filter.
INSTANTIATE_CHIPS(CompressionArtifacts, (std::vector<ChipId>{{130, 80}, {142, 1}}));

// Each combination, with luma and chroma in surfaces of their own: equal to the stages one by one, the chroma too.
TEST_P(CompressionArtifacts, TheChainEqualsItsStagesOneByOne) {
  constexpr uint32_t kWidth = 72, kHeight = 48;
  const Picture picture = Blocky(kWidth, kHeight);
  const RectF rect = RectF::Of({kWidth, kHeight});
  for (const Wanted wanted :
       {Wanted{.blocking = true}, Wanted{.mosquitoNoise = true}, Wanted{.falseContours = true},
        Wanted{.blocking = true, .falseContours = true}, Wanted{.mosquitoNoise = true, .falseContours = true},
        Wanted{.blocking = true, .mosquitoNoise = true},
        Wanted{.blocking = true, .mosquitoNoise = true, .falseContours = true}}) {
    const Picture expected = ByHand(picture, rect, wanted);
    Surface &lumaIn = Upload(picture), &chromaIn = Upload(picture);
    Surface &lumaOut = Blank(Format::Nv12, kWidth, kHeight), &chromaOut = Blank(Format::Nv12, kWidth, kHeight);
    ASSERT_EQ(Run(lumaOut, chromaOut, lumaIn, chromaIn, rect, wanted), Status::Ok);
    const Picture luma = Read(lumaOut), chroma = Read(chromaOut);
    const auto which = [&] {
      return testing::Message() << wanted.blocking << wanted.mosquitoNoise << wanted.falseContours;
    };
    EXPECT_THAT(LumaOf(luma), SamePixels(LumaOf(expected))) << which();
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        for (int c = 1; c <= 2; ++c)
          ASSERT_EQ(chroma.Get(x, y)[c], expected.Get(x, y)[c]) << which() << " chroma at " << x << "," << y;
    EXPECT_THAT(LumaOf(luma), Not(SamePixels(LumaOf(picture))));
    m_filter.ReleaseResources(device());
  }
}

TEST_P(CompressionArtifacts, WithNothingWantedOrNoNv12ItDoesNothing) {
  AllowAssertions();
  const Picture picture = Blocky(32, 16);
  const RectF rect = RectF::Of({32, 16});
  Surface &in = Upload(picture), &out = Blank(Format::Nv12, 32, 16);
  EXPECT_EQ(Run(out, out, in, in, rect, {}), Status::Fail);
  EXPECT_THAT(Read(out), SamePixels(Backdrop(Format::Nv12, 32, 16)));

  Surface& rgb = Upload(Picture::Solid(Format::Xrgb, 32, 16, {10, 20, 30, 255}));
  EXPECT_EQ(m_filter.ExecuteDetectors(device(), rgb, rect, {}, {.blocking = true}), Status::Fail);
  EXPECT_EQ(m_filter.ExecuteRemovers(device(), out, out, in, in, rect, {}), Status::Fail);

  // A remover call needs its own detectors.
  ASSERT_EQ(Run(out, out, in, in, rect, {.blocking = true}), Status::Ok);
  EXPECT_EQ(m_filter.ExecuteRemovers(device(), out, out, in, in, rect, {}), Status::Fail);
}

// Two stages need an intermediate picture: one lent that fits is used, and forgotten after the frame.
TEST_P(CompressionArtifacts, ALentIntermediateThatFitsIsUsedOnce) {
  const Picture picture = Blocky(64, 32);
  const RectF rect = RectF::Of({64, 32});
  const Wanted both = {.blocking = true, .falseContours = true};
  const Picture expected = ByHand(picture, rect, both);
  Surface &in = Upload(picture), &out = Blank(Format::Nv12, 64, 32);
  Surface &lent = Blank(Format::Nv12, 64, 32), &small = Blank(Format::Nv12, 32, 32);
  const Picture untouched = Read(small);

  m_filter.SetIntermediateSurface(&small);
  ASSERT_EQ(Run(out, out, in, in, rect, both), Status::Ok);
  EXPECT_THAT(Read(small), SamePixels(untouched));
  m_filter.SetIntermediateSurface(&lent);
  ASSERT_EQ(Run(out, out, in, in, rect, both), Status::Ok);
  EXPECT_THAT(LumaOf(Read(out)), SamePixels(LumaOf(expected)));
  EXPECT_THAT(LumaOf(Read(lent)), Not(SamePixels(LumaOf(Backdrop(Format::Nv12, 64, 32)))));

  const Picture lentAfter = Read(lent);
  ASSERT_EQ(Run(out, out, in, in, rect, both), Status::Ok);
  EXPECT_THAT(Read(lent), SamePixels(lentAfter));
}

TEST_P(CompressionArtifacts, AFailureLeavesNothingBehindAndTheNextFrameWorks) {
  AllowAssertions();
  const Picture picture = Blocky(64, 32);
  const RectF rect = RectF::Of({64, 32});
  const Wanted both = {.blocking = true, .mosquitoNoise = true, .falseContours = true};
  const Picture expected = ByHand(picture, rect, both);
  for (Failing failing : {Failing::Allocations, Failing::Callbacks}) {
    for (FailureSweep sweep(failing); sweep.Next();) {
      Surface &in = Upload(picture), &out = Blank(Format::Nv12, 64, 32);
      static_cast<void>(sweep.Run(kernel(), [&] { return Run(out, out, in, in, rect, both); }));
      Surface& again = Blank(Format::Nv12, 64, 32);
      ASSERT_EQ(Run(again, again, in, in, rect, both), Status::Ok);
      EXPECT_THAT(LumaOf(Read(again)), SamePixels(LumaOf(expected)));
      m_filter.ReleaseResources(device());
    }
  }
}

// The deblocking veto takes the stage away whatever is wanted; the force switch gives the mosquito stage the fixed
// strength 2 / (1 + sqrt 5) in place of the panel's.
TEST_P(CompressionArtifacts, TheVetoAndTheForceSwitchOverrideWhatIsWanted) {
  AllowAssertions();
  const Picture picture = Blocky(64, 32);
  const RectF rect = RectF::Of({64, 32});
  const auto run = [&](Wanted wanted) {
    Surface &in = Upload(picture), &out = Blank(Format::Nv12, 64, 32);
    const Status status = Run(out, out, in, in, rect, wanted);
    m_filter.ReleaseResources(device());
    return std::pair{status, LumaOf(Read(out))};
  };
  m_tool.Set({{"CarDeblockingVeto", 1}});
  EXPECT_EQ(run({.blocking = true}).first, Status::Fail);
  EXPECT_THAT(run({.blocking = true, .falseContours = true}).second,
              SamePixels(LumaOf(ByHand(picture, rect, {.falseContours = true}))));

  const Wanted mosquito = {.mosquitoNoise = true};
  m_tool.Set({});
  const Picture byPanel = run(mosquito).second;
  m_tool.Set({{"CarMosquitoStrength", 0.618034f}});
  const Picture atFixed = run(mosquito).second;
  ASSERT_THAT(atFixed, Not(SamePixels(byPanel)));
  m_tool.Set({{"DeblockingForceBlockiness", 1}});
  EXPECT_THAT(run(mosquito).second, SamePixels(atFixed));
}

// The deblocking stage takes the chroma with the luma: chroma in steps of 16 pixels, as its blocks lie, comes out as
// the deblocker leaves it, not as it went in.
TEST_P(CompressionArtifacts, DeblockingTakesTheChromaToo) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const Picture picture = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
    const float step = static_cast<float>(((x / 16) * 7 + (y / 16) * 3) % 5) - 2;
    return Pixel{4 * std::floor((60 + 0.5f * static_cast<float>(x) + 1.5f * step) / 4), 128 + 3 * step, 128 - 3 * step,
                 255};
  });
  const RectF rect = RectF::Of({kWidth, kHeight});
  const Picture expected = ByHand(picture, rect, {.blocking = true});
  Surface &in = Upload(picture), &out = Blank(Format::Nv12, kWidth, kHeight);
  ASSERT_EQ(Run(out, out, in, in, rect, {.blocking = true}), Status::Ok);
  const Picture shown = Read(out);
  bool changed = false;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 1; c <= 2; ++c) {
        ASSERT_EQ(shown.Get(x, y)[c], expected.Get(x, y)[c]) << x << "," << y;
        changed = changed || shown.Get(x, y)[c] != picture.Get(x, y)[c];
      }
  EXPECT_TRUE(changed);
}

// Dropped while it still holds its three stages and its intermediate picture, the stage says so once for each, and so
// does each stage for each resource it holds: in the plain words of the destructor, which name it.
TEST_P(CompressionArtifacts, ADestructorReportsWhatIsStillHeldInItsOwnName) {
  const Picture picture = Blocky(64, 32);
  const RectF rect = RectF::Of({64, 32});
  Surface &in = Upload(picture), &out = Blank(Format::Nv12, 64, 32);
  auto pFilter = std::make_unique<MoravelCompressionArtifactsFilter>();
  const Wanted all = {.blocking = true, .mosquitoNoise = true, .falseContours = true};
  ASSERT_EQ(pFilter->ExecuteDetectors(device(), in, rect, {}, all), Status::Ok);
  ASSERT_EQ(pFilter->ExecuteRemovers(device(), out, out, in, in, rect, {}), Status::Ok);
  static_cast<void>(kernel().GetLogDevice().TakeAssertions());

  pFilter.reset();
  std::map<std::string, uint32_t> reports;  // by destructor
  for (const std::string& text : kernel().GetLogDevice().TakeAssertions()) {
    const size_t end = text.find(" : ");
    if (text.find("Filter::~") >= end) continue;
    ++reports[text.substr(0, end)];
    EXPECT_TRUE(text.ends_with("Assertion failed")) << text;
  }
  // The spectral filter of this small picture holds no low-resolution surfaces: its two work buffers, seven constant
  // buffers, the read-back pair and the pixel filter. That holds its flag, seven maps and eleven constant buffers.
  EXPECT_EQ(reports["MoravelCompressionArtifactsFilter::~MoravelCompressionArtifactsFilter"], 4u);
  EXPECT_EQ(reports["MoravelUCAMosquitoNRFilter::~MoravelUCAMosquitoNRFilter"], 11u);
  EXPECT_EQ(reports["MoravelMosquitoNRFilter::~MoravelMosquitoNRFilter"], 19u);
  EXPECT_NE(reports["MoravelDeblockingFilter::~MoravelDeblockingFilter"], 0u);
  EXPECT_NE(reports["MoravelFalseContourYFilter::~MoravelFalseContourYFilter"], 0u);
}

class CompressionArtifactsBeforeManagedChips : public CompressionArtifacts {};
INSTANTIATE_CHIPS(CompressionArtifactsBeforeManagedChips, (std::vector<ChipId>{{110, 20}}));

TEST_P(CompressionArtifactsBeforeManagedChips, OnlyTheFalseContourStageRuns) {
  const Picture picture = Blocky(64, 32);
  const RectF rect = RectF::Of({64, 32});
  Surface &in = Upload(picture), &out = Blank(Format::Nv12, 64, 32);
  EXPECT_EQ(Run(out, out, in, in, rect, {.blocking = true}), Status::Fail);
  ASSERT_EQ(Run(out, out, in, in, rect, {.blocking = true, .falseContours = true}), Status::Ok);
  EXPECT_THAT(LumaOf(Read(out)), SamePixels(LumaOf(ByHand(picture, rect, {.falseContours = true}))));
}

}  // namespace
}  // namespace zyl::test
