// Super resolution, the image pyramid and the search on its levels.
#include <functional>

#include "host/common/adapter/tweaking_params_vista.h"
#include "platform/control.h"
#include "runtime/bytes.h"
#include "shaders/block_search_records.h"
#include "support/clips.h"
#include "support/filter_rig.h"
#include "support/surfaces.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/pyramid.h"
#include "vp/filters/passes/block_search_shader.h"
#include "vp/filters/scaling/super_resolution_filter.h"

namespace zyl::test {
namespace {

class SuperResolution : public FilterRig {
 protected:
  void TearDown() override { m_filter.ReleaseResources(device()); }

  Picture Sharpen(const Picture& picture, float scale, NominalRange range) {
    Surface& surface = Upload(picture);
    EXPECT_EQ(m_filter.Execute(device(), surface, scale, range), Status::Ok);
    return Read(surface);
  }

  OldivarSuperResolutionFilter m_filter;
};
INSTANTIATE_CHIPS(SuperResolution, PixelShaderChips());

// The wide picture takes more than one group for a row, and outgrows the buffers of the narrow ones.
TEST_P(SuperResolution, SteepensEveryEdgeAlikeAndLeavesTheRest) {
  constexpr float kSoftEdges[] = {60, 60, 60, 60, 70, 105, 155, 190, 200, 200, 200, 200, 190, 155, 105, 70, 60, 60};
  const auto edges = [&](uint32_t width) {
    return Picture::Paint(Format::Nv12, width, 6, [&](uint32_t x, uint32_t) {
      return Pixel{kSoftEdges[x % 18], 90, 170};
    });
  };
  const Picture mild = Sharpen(edges(18), 2, NominalRange::Full);
  const Picture strong = Sharpen(edges(18), 2.5f, NominalRange::Full);
  EXPECT_GT(mild.Get(6, 3)[0], 156);
  EXPECT_GT(strong.Get(6, 3)[0], mild.Get(6, 3)[0]);
  EXPECT_THAT(strong.Get(1, 5), ColorNear({60, 90, 170}, 0));
  EXPECT_LE(strong.Get(8, 3)[0], 203);

  const Picture repeated =
      Picture::Paint(Format::Nv12, 1026, 6, [&](uint32_t x, uint32_t y) { return mild.Get(x % 18, y); });
  EXPECT_THAT(Sharpen(edges(1026), 2.5f, NominalRange::Full), SamePixels(repeated));
}

TEST_P(SuperResolution, StaysInTheNominalRange) {
  const Picture white = Picture::Solid(Format::Nv12, 8, 4, {250, 128, 128});
  for (auto [range, limit] :
       {std::pair{NominalRange::Full, 250}, {NominalRange::Unspecified, 235}, {NominalRange::Reduced, 208}})
    EXPECT_EQ(Sharpen(white, 2, range).Get(7, 3)[0], limit);

  // An edge from black to white overshoots on both sides, as far as each range's ends.
  const Picture edge = Picture::Paint(Format::Nv12, 16, 4, [](uint32_t x, uint32_t) {
    return Pixel{x < 8 ? 1.0f : 254.0f, 128, 128};
  });
  const struct {
    NominalRange range;
    float low, high;
  } kRanges[] = {{NominalRange::Full, 0, 255}, {NominalRange::Unspecified, 16, 235}, {NominalRange::Reduced, 48, 208}};
  for (const auto& [range, low, high] : kRanges) {
    const Picture shown = Sharpen(edge, 2, range);
    EXPECT_EQ(shown.Get(7, 2)[0], low) << static_cast<int>(range);
    EXPECT_EQ(shown.Get(8, 2)[0], high) << static_cast<int>(range);
  }
}

// Each strength level of the control centre takes its row of gains, one for each stage, from one of two tables: the
// first for most pictures, the second for pictures up to 720 wide enlarged more than twice. A picture at a level looks
// as it does with the row's gains, its overshoot of a quarter and its largest change given outright through the tuning
// tool.
class SuperResolutionLevels : public DeviceTest {
 protected:
  SuperResolutionLevels() {
    options.chip = {110, 20};
    options.settings = {{Setting::TPActive, 1}, {Setting::PAVONextVideoSettings_NA, 1}};
  }

  Picture Sharpen(const Picture& picture, float scale) {
    const SurfacePtr surface = ToSurface(device(), picture, SurfaceFormatId::Nv12);
    OldivarSuperResolutionFilter filter;
    EXPECT_EQ(filter.Execute(device(), *surface, scale, NominalRange::Full), Status::Ok);
    filter.ReleaseResources(device());
    return FromSurface(device(), *surface, Format::Nv12);
  }
};

TEST_F(SuperResolutionLevels, EachLevelTakesItsRowOfGains) {
  using Gains = std::array<float, 3>;
  constexpr Gains kMost[] = {{1, 1, 0},       {1.5f, 1, 0}, {2, 1, 0},       {2.2f, 1.2f, 0}, {2.5f, 1.5f, 0},
                             {2.7f, 1.7f, 0}, {3, 2, 0},    {3.3f, 2.3f, 0}, {3.6f, 2.6f, 0}, {4, 3, 0}};
  constexpr Gains kSmallEnlarged[] = {{2, 2, 2}, {2, 3, 3}, {2, 4, 4}, {2, 5, 5},   {2, 6, 6},
                                      {2, 7, 7}, {2, 8, 8}, {4, 9, 9}, {6, 10, 10}, {8, 12, 12}};
  // Soft edges, and in the lower rows faint ones that the strongest gains do not yet push to the largest change.
  constexpr float kSoftEdges[] = {60, 60, 60, 70, 105, 155, 190, 200, 200, 200, 190, 155, 105, 70, 60, 60};
  const auto edges = [&](uint32_t width) {
    return Picture::Paint(Format::Nv12, width, 8, [&](uint32_t x, uint32_t y) {
      const float level = kSoftEdges[(x + 3 * y) % 16];
      return Pixel{y < 4 ? level : 100 + (level - 60) / 20, 90, 170};
    });
  };
  const struct {
    const Gains* pRows;
    float scale;
    uint32_t width;
    float maxChange;
  } kTables[] = {{kMost, 2, 720, 12}, {kSmallEnlarged, 2.5f, 720, 64}, {kMost, 2.5f, 721, 12}};
  const auto entry = [](const std::string& name, float value) {
    TweakingParamsVista::Entry e{{}, value};
    std::ranges::copy(name, e.name.begin());
    return e;
  };

  host();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  for (int level = 1; level <= 10; ++level) {
    kernel().GetControlCentre().Choose("SuperResolution", 1);
    kernel().GetControlCentre().Choose("SRDEStrength", level);
    kernel().AnnounceVideoSettings();
    for (const auto& table : kTables) {
      SCOPED_TRACE(testing::Message() << table.width << " wide enlarged by " << table.scale << " at level " << level);
      std::ranges::fill(pTool->Bytes(), std::byte{0});
      const Picture atTheLevel = Sharpen(edges(table.width), table.scale);
      for (size_t stage = 0; stage < 3; ++stage) {
        const std::string number = std::to_string(stage + 1);
        const std::pair<std::string, float> values[] = {{"SuperResGain" + number, table.pRows[level - 1][stage]},
                                                        {"SuperResOvershoot" + number, 0.25f},
                                                        {"SuperResMaxChange" + number, table.maxChange}};
        for (size_t k = 0; k < 3; ++k)
          WriteRecord(pTool->Bytes().subspan((3 * stage + k) * sizeof(TweakingParamsVista::Entry)),
                      entry(values[k].first, values[k].second));
      }
      EXPECT_THAT(atTheLevel, SamePixels(Sharpen(edges(table.width), table.scale)));
    }
  }
}

// The tuning tool sets the number of stages from none to all three: none leaves the picture as it was, and more than
// three are three.
TEST_F(SuperResolutionLevels, TheTuningToolSetsTheStageCountFromNoneToThree) {
  constexpr float kSoftEdges[] = {60, 60, 60, 70, 105, 155, 190, 200, 200, 200, 190, 155, 105, 70, 60, 60};
  const Picture edges = Picture::Paint(Format::Nv12, 64, 8, [&](uint32_t x, uint32_t y) {
    const float level = kSoftEdges[(x + 3 * y) % 16];
    return Pixel{y < 4 ? level : 100 + (level - 60) / 20, 90, 170};
  });
  host();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  const auto withStages = [&](float stages) {
    TweakingParamsVista::Entry entry{{}, stages};
    std::ranges::copy(std::string_view("SuperResStages"), entry.name.begin());
    std::ranges::fill(pTool->Bytes(), std::byte{0});
    WriteRecord(pTool->Bytes(), entry);
    return Sharpen(edges, 2.5f);
  };
  EXPECT_THAT(withStages(0), SamePixels(edges));
  EXPECT_THAT(withStages(-1), SamePixels(edges));
  const Picture one = withStages(1), two = withStages(2), three = withStages(3);
  EXPECT_THAT(one, testing::Not(SamePixels(edges)));
  EXPECT_THAT(two, testing::Not(SamePixels(one)));
  EXPECT_THAT(three, testing::Not(SamePixels(two)));
  EXPECT_THAT(withStages(4), SamePixels(three));
}

// The comparison displays put the picture as it came beside the result, by halves of the luma plane; those that
// show the same half twice copy its chroma too. A mode beyond them leaves the picture as it came.
TEST_F(SuperResolutionLevels, TheComparisonDisplaysShowThePictureBesideTheResult) {
  constexpr float kSoftEdges[] = {60, 60, 60, 70, 105, 155, 190, 200, 200, 200, 190, 155, 105, 70, 60, 60};
  const Picture edges = Picture::Paint(Format::Nv12, 64, 8, [&](uint32_t x, uint32_t y) {
    return Pixel{kSoftEdges[(x + 3 * y) % 16], 40 + 3.0f * static_cast<float>(x), 170 - 2.0f * static_cast<float>(x)};
  });
  host();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  const auto shown = [&](float display) {
    std::ranges::fill(pTool->Bytes(), std::byte{0});
    const std::pair<std::string_view, float> values[] = {{"SuperResStages", 3}, {"SuperResDisplay", display}};
    for (size_t k = 0; k < std::size(values); ++k) {
      TweakingParamsVista::Entry entry{{}, values[k].second};
      std::ranges::copy(values[k].first, entry.name.begin());
      WriteRecord(pTool->Bytes().subspan(k * sizeof entry), entry);
    }
    return Sharpen(edges, 2.5f);
  };
  const Picture result = shown(0);
  ASSERT_THAT(result, testing::Not(SamePixels(edges)));
  const sim::Rect left{0, 0, 32, 8}, right{32, 0, 64, 8};
  EXPECT_THAT(shown(1), SamePixels(Pasted(edges, result.Crop(right), 32, 0))) << "the right half processed";
  EXPECT_THAT(shown(2), SamePixels(Pasted(edges, result.Crop(left), 32, 0))) << "the left half beside itself";
  EXPECT_THAT(shown(3), SamePixels(Pasted(result, edges.Crop(right), 0, 0))) << "the right half beside itself";
  const Picture centre = shown(4);
  EXPECT_THAT(centre.Crop(left), SamePixels(edges.Crop({16, 0, 48, 8}))) << "the centre beside itself";
  EXPECT_THAT(shown(5), SamePixels(edges));
}

class Pyramid : public FilterRig {};
INSTANTIATE_CHIPS(Pyramid, OnePerGeneration());

TEST_P(Pyramid, EachLevelIsTheMeanOfTheOneBefore) {
  Picture above = Noise(Format::Nv12, 80, 40);
  std::vector<Surface*> levels = {&Upload(above), &Blank(Format::Nv12, 40, 20), &Blank(Format::Nv12, 20, 10)};
  PyramidStorage pyramid;
  for (Surface* pLevel : levels) ASSERT_EQ(pyramid.Add(pLevel), Status::Ok);
  const Status status = device().GetFactory().CreatePyramidScalerFilter()->Execute(device(), pyramid);
  for (uint32_t level = 0; level < levels.size(); ++level) pyramid.Set(level, nullptr);
  ASSERT_EQ(status, GetParam().family < 143 ? Status::Ok : Status::Fail);
  if (status != Status::Ok) return;

  for (Surface* pLevel : std::span(levels).subspan(1)) {
    const Picture level = Read(*pLevel);
    const auto mean = [&](uint32_t x, uint32_t y) {
      Pixel pixel = Backdrop(Format::Nv12, 2, 2).Get(0, 0);
      pixel[0] = 0;
      for (uint32_t k = 0; k < 4; ++k) pixel[0] += above.Get(2 * x + k % 2, 2 * y + k / 2)[0] / 4;
      return pixel;
    };
    EXPECT_THAT(level, SamePixels(Picture::Paint(Format::Nv12, level.Width(), level.Height(), mean)));
    above = level;
  }
}

class BlockSearch : public FilterRig {
 protected:
  // The search's result for each candidate block of `image`, matched in `reference`.
  std::vector<MotionSearchBlockResult> Search(const Picture& image, const Picture& reference,
                                              std::span<const MotionCandidate> blocks,
                                              const MotionSearchDataArgs& args) {
    ConstantBuffer results, candidates, constants;
    std::vector<MotionSearchBlockResult> found;
    if (results.Write(device(), 0) != Status::Ok ||
        candidates.WriteBytes(device(), std::as_bytes(blocks)) != Status::Ok ||
        constants.Write(device(), args) != Status::Ok) {
      ADD_FAILURE() << "the search's buffers could not be written";
      ReleaseAll(device(), results, candidates, constants);
      return found;
    }
    EXPECT_EQ(device().GetFactory().CreateBlockSearchShader()->Run(
                  device(),
                  {results.GetPlane(), Upload(image), Upload(reference), candidates.GetPlane(), constants.GetPlane(),
                   constants.GetPlane()},
                  {static_cast<uint32_t>(blocks.size())}),
              Status::Ok);
    {
      const SurfaceLock lock(device(), results.GetPlane().GetSurface());
      const auto* pResults = lock.Data<MotionSearchBlockResult>();
      found.assign(pResults, pResults + blocks.size());
    }
    ReleaseAll(device(), results, candidates, constants);
    return found;
  }
};
INSTANTIATE_CHIPS(BlockSearch, PixelShaderChips());

TEST_P(BlockSearch, FindsABlockBeyondTheRangeByItsPrediction) {
  const Picture noise = Noise(Format::Nv12, 64, 48);
  const MotionCandidate kCandidates[] = {{{16, 16}, {8, 0}}, {{16, 16}, {0, 0}}};
  const std::vector<MotionSearchBlockResult> results =
      Search(noise.Crop({10, 2, 58, 34}), noise, kCandidates,
             {.imageSize = {48, 32}, .referenceSize = {64, 48}, .blockLeft = {-4}, .blockTop = {-4}, .range = {8}});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].motion, (Int2{20, 4})) << "in half pixels";
  EXPECT_EQ(results[0].bestSAD, 0u);
  EXPECT_GT(results[0].nextBestSAD, 0u);
  EXPECT_GT(results[1].bestSAD, 0u);
}

// Between whole pixels, the costs on either side of the best match tell where it lies; noise, which an interpolated
// reference would average away, does not draw it there.
TEST_P(BlockSearch, RefinesToHalfPixelsByTheCostsAroundTheMatch) {
  // Random texture, softened by a 3 x 3 mean.
  const Picture grain = Noise(Format::Nv12, 130, 98);
  const Picture texture = Picture::Paint(Format::Nv12, 128, 96, [&](uint32_t x, uint32_t y) {
    Pixel pixel = grain.Get(x + 1, y + 1);
    pixel[0] = 0;
    for (uint32_t k = 0; k < 9; ++k) pixel[0] += grain.Get(x + k % 3, y + k / 3)[0] / 9;
    return pixel;
  });
  const MotionCandidate kCandidates[] = {{{24, 24}, {}}, {{56, 24}, {}}, {{24, 48}, {}}, {{56, 48}, {}}};
  for (const int32_t halves : {6, 7}) {  // the move to the right, in half pixels
    const Picture moved = Picture::Paint(Format::Nv12, 96, 72, [&](uint32_t x, uint32_t y) {
      Pixel pixel = texture.Get(x + halves / 2, y + 1);
      pixel[0] = (pixel[0] + texture.Get(x + (halves + 1) / 2, y + 1)[0]) / 2;
      return pixel;
    });
    const Clip noisy = WithNoise({texture.Crop({0, 0, 96, 72}), moved}, 16);
    for (const MotionSearchBlockResult& result :
         Search(noisy[1], noisy[0], kCandidates,
                {.imageSize = {96, 72}, .referenceSize = {96, 72}, .blockLeft = {-8}, .blockTop = {-8}, .range = {12}}))
      EXPECT_EQ(result.motion, (Int2{halves, 2})) << "block at " << result.position.x << ", " << result.position.y;
  }
}

// How sure a match is: the margin from the best cost to the runner-up, against the spread of the costs. The places
// around the best are the same match a pixel off, so a match half-way between pixels is as sure as one on a pixel;
// stripes that repeat every four pixels, and a flat block, leave no margin.
TEST_P(BlockSearch, AMatchIsAsSureBetweenPixelsAsOnThemAndRepeatedTextureIsNot) {
  const Picture grain = Noise(Format::Nv12, 104, 76);
  const auto softened = [&](uint32_t x, uint32_t y) {
    float sum = 0;
    for (uint32_t k = 0; k < 9; ++k) sum += grain.Get(x + k % 3, y + k / 3)[0];
    return std::round(sum / 9);
  };
  const auto stripes = [](uint32_t x, uint32_t) { return x % 4 < 2 ? 60.0f : 190.0f; };
  const auto flat = [](uint32_t, uint32_t) { return 128.0f; };
  struct Case {
    const char* name;
    std::function<float(uint32_t, uint32_t)> luma;
    int32_t halves;  // the move to the right, in half pixels
    bool sure;
  };
  const Case kCases[] = {{"texture, whole pixels", softened, 6, true},
                         {"texture, half-way", softened, 7, true},
                         {"stripes", stripes, 6, false},
                         {"flat", flat, 6, false}};
  const MotionCandidate kCandidates[] = {{{24, 24}, {}}, {{56, 24}, {}}, {{24, 48}, {}}, {{56, 48}, {}}};
  for (const Case& c : kCases) {
    const auto paint = [&](int32_t halves) {
      return Picture::Paint(Format::Nv12, 96, 72, [&](uint32_t x, uint32_t y) {
        return Pixel{std::floor((c.luma(x + halves / 2, y) + c.luma(x + (halves + 1) / 2, y)) / 2), 128, 128, 255};
      });
    };
    for (const MotionSearchBlockResult& result : Search(
             paint(c.halves), paint(0), kCandidates,
             {.imageSize = {96, 72}, .referenceSize = {96, 72}, .blockLeft = {-8}, .blockTop = {-8}, .range = {12}})) {
      const double margin = double(result.nextBestSAD - result.bestSAD) / std::max(result.maxSAD - result.bestSAD, 1u);
      if (c.sure)
        EXPECT_GT(margin, 0.2) << c.name;
      else
        EXPECT_LT(margin, 0.05) << c.name;
    }
  }
}

}  // namespace
}  // namespace zyl::test
