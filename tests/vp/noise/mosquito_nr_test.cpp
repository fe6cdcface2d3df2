// The mosquito-noise filters: the pixel filter's presets and weights, what it does to ringing beside edges and to
// pictures without, and the spectral test that tells compressed video from clean.
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

#include "gpu/launch.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "runtime/bytes.h"
#include "sim/media/reference_codec.h"
#include "support/clips.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/tuned_filter_rig.h"
#include "support/tuning_tool.h"
#include "vp/filters/noise/noise_passes.h"
#include "vp/filters/noise/spectral_mosquito_filter.h"
#include "vp/noise/artefacts.h"
#include "vp/qad_visualizer.h"

namespace zyl::test {
namespace {

// Each 8 x 8 block of the luma through a DCT whose coefficients are quantised by `step`, as block-transform
// compression does: flat blocks stay flat, and blocks with an edge ring.
Picture Compressed(const Picture& picture, float step) {
  constexpr int kBlock = 8;
  const auto basis = [](int k, int n) {
    const double scale = k == 0 ? std::sqrt(0.125) : 0.5;
    return scale * std::cos((2 * n + 1) * k * std::numbers::pi / 16);
  };
  Picture out = picture;
  for (uint32_t by = 0; by + kBlock <= picture.Height(); by += kBlock) {
    for (uint32_t bx = 0; bx + kBlock <= picture.Width(); bx += kBlock) {
      double coefficients[kBlock][kBlock] = {};
      for (int v = 0; v < kBlock; ++v)
        for (int u = 0; u < kBlock; ++u) {
          double sum = 0;
          for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x) sum += basis(u, x) * basis(v, y) * picture.Get(bx + x, by + y)[0];
          // The DC term keeps a fine step, as encoders give it.
          const double q = u + v == 0 ? 2 : step * (1 + (u + v) / 4.0);
          coefficients[v][u] = std::round(sum / q) * q;
        }
      for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) {
          double sum = 0;
          for (int v = 0; v < kBlock; ++v)
            for (int u = 0; u < kBlock; ++u) sum += basis(u, x) * basis(v, y) * coefficients[v][u];
          Pixel pixel = picture.Get(bx + x, by + y);
          pixel[0] = static_cast<float>(std::clamp(std::round(sum), 0.0, 255.0));
          out.Set(bx + x, by + y, pixel);
        }
    }
  }
  return out;
}

// Bright and dark shapes with sharp edges on grey.
Picture Shapes(uint32_t width, uint32_t height) {
  return Picture::Paint(Format::Nv12, width, height, [](uint32_t x, uint32_t y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float level = 110;
    if (fx > 10 && fx < 45 && fy > 9 && fy < 37) level = 220;
    if (std::hypot(fx - 70, fy - 40) < 17) level = 30;
    if (fy > 50 && fx + fy > 90 && fx + fy < 120) level = 200;
    return Pixel{level, 128, 128, 255};
  });
}

// An integer hash, for noise that is the same on every run.
uint32_t Scramble(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352Du;
  value ^= value >> 15;
  value *= 0x846CA68Bu;
  return value ^ (value >> 16);
}

TEST(MosquitoDetectorParams, BlendThreePresetsByStrengthAndSize) {
  const auto params = [](float strength, uint32_t width = 720, uint32_t height = 480) {
    MosquitoDetectorParams p{.edgeLevel = 99, .lutStrengthPercent = 99, .twoPassRemove = 99};
    MoravelMosquitoNRFilter::ComputeDetectorParams(strength, width, height, p);
    return p;
  };
  // The middle preset, and halfway to it from the first, integers rounded half up.
  const MosquitoDetectorParams medium = params(0.5f), quarter = params(0.25f), strong = params(1);
  EXPECT_EQ(medium.edgeLevel, 30);
  EXPECT_EQ(medium.activeLevel, 7);
  EXPECT_EQ(medium.removeGainPercent, 30);
  EXPECT_EQ(medium.twoPassRemove, 0);
  EXPECT_EQ(quarter.edgeLevel, 25);
  EXPECT_EQ(quarter.activeLevel, 6);  // 5.5
  EXPECT_EQ(quarter.lutStrengthPercent, 4);
  EXPECT_EQ(quarter.removeGainPercent, 15);
  EXPECT_FLOAT_EQ(quarter.lutCoeff[3], 0.35f * 0.8f + 3.0f);
  EXPECT_EQ(strong.edgeLevel, 55);
  EXPECT_EQ(strong.strongLevel, 30);
  EXPECT_EQ(strong.activeLevel, 9);  // 11 - trunc(2.4)
  EXPECT_EQ(strong.lutStrengthPercent, 10);
  EXPECT_EQ(strong.removeGainPercent, 66);
  EXPECT_EQ(strong.sectorClassify, (std::array<int32_t, 4>{1, 7, 35, 78}));
  EXPECT_EQ(params(1, 640, 360), strong) << "both sizes give r = 0.8";
  EXPECT_EQ(params(1, 3840, 2160).activeLevel, 6);

  EXPECT_EQ(params(0.74f).twoPassRemove, 0);
  EXPECT_EQ(params(0.75f).twoPassRemove, 1);
  for (float outside : {0.0f, 1.5f, NAN}) {
    const MosquitoDetectorParams kept = params(outside);
    EXPECT_EQ(kept.edgeLevel, 99) << outside;
    EXPECT_EQ(kept.lutStrengthPercent, 0) << outside;
    EXPECT_EQ(kept.twoPassRemove, 0) << outside;
  }
}

TEST(MosquitoRemoveLut, WeightsFallFromOneToNothingOverThirtyOneLevels) {
  MosquitoDetectorParams params;
  MoravelMosquitoNRFilter::ComputeDetectorParams(1, 720, 480, params);
  MosquitoRemoveLut table;
  MoravelMosquitoNRFilter::ComputeRemoveLut(table, 0.05f, params);
  EXPECT_FLOAT_EQ(table[0], 1);
  EXPECT_NEAR(table[1], 0.91729f, 5e-6f);
  EXPECT_NEAR(table[8], 0.48903f, 5e-6f);
  EXPECT_NEAR(table[16], 0.21619f, 5e-6f);
  EXPECT_NEAR(table[31], 0, 1e-7f);
  EXPECT_EQ(table[32], 1);
  EXPECT_EQ(table[36], params.lutCoeff[0]);
  EXPECT_EQ(table[59], params.lutCoeff[7]);

  MoravelMosquitoNRFilter::ComputeRemoveLut(table, 0.01f, params);
  for (uint32_t i = 0; i < kMosquitoWeights; ++i) EXPECT_EQ(table[i], 0) << i;
}

// The shape rows of the table carry the presets' numbers as the size sets them: strength 1 on a 1920 x 1080 frame
// (r = 1.8) is the strongest preset's row, and 0.25 on 720 x 480 (r = 0.8) lies halfway between the first two.
TEST(MosquitoRemoveLut, ShapeRowsHoldThePresetsForTheFrameSize) {
  const auto tableOf = [](float strength, uint32_t width, uint32_t height) {
    MosquitoDetectorParams params;
    MoravelMosquitoNRFilter::ComputeDetectorParams(strength, width, height, params);
    MosquitoRemoveLut table;
    MoravelMosquitoNRFilter::ComputeRemoveLut(table, 0.05f, params);
    return table;
  };
  const auto rowsOf = [](const MosquitoRemoveLut& table) {
    return std::vector<float>(table.begin() + kMosquitoFirstPassShapes, table.end());
  };
  const float r = 1.8f;
  const std::vector<float> strongest = {1,
                                        0,
                                        0,
                                        1,
                                        1.0f,
                                        0,
                                        1,
                                        0.4f,
                                        0.35f * r + 0.25f,
                                        1,
                                        0.4f * r + 0.4f,
                                        std::min(0.75f * r + 0.25f, 0.4f * r + 0.4f),
                                        0,
                                        0,
                                        0,
                                        0,
                                        1,
                                        0,
                                        0,
                                        1,
                                        0,
                                        0,
                                        1,
                                        0,
                                        0,
                                        1,
                                        0.4f * r + 0.4f,
                                        std::min(r, 0.4f * r + 0.4f),
                                        0,
                                        0,
                                        0,
                                        0};
  EXPECT_THAT(rowsOf(tableOf(1, 1920, 1080)), testing::Pointwise(testing::FloatEq(), strongest));
  const float small = 0.8f;
  const std::vector<float> between = {1,
                                      0,
                                      0,
                                      1,
                                      0.8f,
                                      0,
                                      1,
                                      1.0f,
                                      0.35f * small + 3.0f,
                                      1,
                                      0.3f * small + 0.6f,
                                      std::min(0.25f * small + 0.3f, 0.3f * small + 0.6f),
                                      0,
                                      0,
                                      0,
                                      0,
                                      1,
                                      0,
                                      0,
                                      1,
                                      0,
                                      0,
                                      1,
                                      0,
                                      0,
                                      1,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0};
  EXPECT_THAT(rowsOf(tableOf(0.25f, 720, 480)), testing::Pointwise(testing::FloatEq(), between));
}

// The remover as the filter launches it, by default on a picture of 16 x 8 whose gain is everywhere full, so that
// each pixel takes the last row of the pass's shapes.
class MosquitoRemoveProgram : public FilterRig {
 protected:
  static constexpr uint32_t kWidth = 16, kHeight = 8;

  MosquitoRemoveProgram() { options.settings = {{Setting::TPActive, 1}}; }
  void TearDown() override {
    ReleaseAll(device(), m_grid, m_constants, m_table, m_input, m_gains, m_output);
    m_tool.Set({});
  }

  std::vector<uint8_t> Remove(const std::vector<uint8_t>& picture, const MosquitoRemoveLut& table, uint32_t shapes,
                              RectF rect = RectF::Of({kWidth, kHeight})) {
    return RemoveWith(Size{kWidth, kHeight}, picture, std::vector<uint8_t>(kWidth * kHeight, 255), 1, table, shapes,
                      rect);
  }

  // One pass over a picture of `size` bytes a row, with the given gain map and gain.
  std::vector<uint8_t> RemoveWith(Size size, const std::vector<uint8_t>& picture, const std::vector<uint8_t>& gains,
                                  float gain, const MosquitoRemoveLut& table, uint32_t shapes, RectF rect) {
    const auto left = static_cast<uint32_t>(rect.left), top = static_cast<uint32_t>(rect.top);
    const auto width = static_cast<uint32_t>(rect.Width()), height = static_cast<uint32_t>(rect.Height());
    EXPECT_EQ(WriteDispatchConstants(device(), m_grid, (width / 4 + 61) / 62, height, 64, 1), Status::Ok);
    EXPECT_EQ(m_constants.Write(device(), MosquitoRemoveConstants{.sourceOffset = (size.width * top + left) / 4,
                                                                  .gainOffset = (size.width * top + left) / 4,
                                                                  .outputOffset = (size.width * top + left) / 4,
                                                                  .words = width / 4,
                                                                  .height = height,
                                                                  .sourcePitch = size.width / 4,
                                                                  .gainPitch = size.width / 4,
                                                                  .outputPitch = size.width / 4,
                                                                  .gain = gain,
                                                                  .shapes = shapes,
                                                                  .left = left / 4,
                                                                  .top = top}),
              Status::Ok);
    EXPECT_EQ(m_table.Write(device(), table), Status::Ok);
    const auto fill = [&](WorkSurface& surface, const std::vector<uint8_t>& bytes) {
      EXPECT_TRUE(surface.Ensure(device(), {size.width * size.height / 4, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible));
      const SurfaceLock lock(device(), *surface);
      std::memcpy(lock.Data(), bytes.data(), bytes.size());
    };
    fill(m_input, picture);
    fill(m_gains, gains);
    fill(m_output, picture);
    EXPECT_EQ(Dispatch(device(), ShaderId::MosquitoRemove,
                       {.constants = {m_grid.GetPlane(), m_constants.GetPlane()},
                        .buffers = {ReadsBytes(m_input), ReadsBytes(m_gains),
                                    Reads(m_table.GetPlane(), 1, sizeof(MosquitoRemoveLut)), WritesBytes(m_output)},
                        .groups = {(width / 4 + 61) / 62, height},
                        .threads = {64, 1}}),
              Status::Ok);
    std::vector<uint8_t> result(size.width * size.height);
    const SurfaceLock lock(device(), *m_output);
    std::memcpy(result.data(), lock.Data(), result.size());
    return result;
  }

  ConstantBuffer m_grid, m_constants, m_table{sizeof(MosquitoRemoveLut)};
  WorkSurface m_input, m_gains, m_output;
  TuningTool m_tool;
};
INSTANTIATE_CHIPS(MosquitoRemoveProgram, (std::vector<ChipId>{{130, 80}}));

// A dot of 20 levels on grey, each pixel weighted alike by level: the shape row says how far it spreads. Its base
// alone spreads it over 5 x 5; an outer ring nine times as heavy takes it from the ring of 3 x 3 and gives it to that
// of 5 x 5. Each pass reads its own rows, and the first takes the picture beyond the rectangle's left and top edges.
TEST_P(MosquitoRemoveProgram, TheShapeRowOfThePassSpreadsTheFilter) {
  std::vector<uint8_t> dot(kWidth * kHeight, 100);
  dot[3 * kWidth + 8] = 120;
  MosquitoRemoveLut plain{}, outer{};
  for (uint32_t i = 0; i < kMosquitoWeights; ++i) plain[i] = outer[i] = 1;
  for (uint32_t shapes : {kMosquitoFirstPassShapes, kMosquitoSecondPassShapes})
    for (int row = 0; row < kMosquitoShapeRows; ++row) plain[shapes + 3 * row] = outer[shapes + 3 * row] = 1;
  const uint32_t last = kMosquitoFirstPassShapes + 3 * (kMosquitoShapeRows - 1);
  outer[last + 2] = 9;

  const std::vector<uint8_t> spread = Remove(dot, plain, kMosquitoFirstPassShapes);
  EXPECT_EQ(spread[3 * kWidth + 8], 101);  // 100 + 20 / 25, rounded
  EXPECT_EQ(spread[2 * kWidth + 7], 101);
  EXPECT_EQ(spread[1 * kWidth + 6], 101);

  const std::vector<uint8_t> ringed = Remove(dot, outer, kMosquitoFirstPassShapes);
  EXPECT_EQ(ringed[3 * kWidth + 8], 100);  // 20 / (1 + 8 + 16 * 10)
  EXPECT_EQ(ringed[2 * kWidth + 7], 100);
  EXPECT_EQ(ringed[1 * kWidth + 6], 101);  // 20 * 10 / 169
  EXPECT_EQ(Remove(dot, outer, kMosquitoSecondPassShapes), spread) << "the second pass's rows are plain";

  // Within a rectangle from (4, 2), the dot one column left of its edge still reaches in, in the first pass only.
  std::vector<uint8_t> outside(kWidth * kHeight, 100);
  outside[4 * kWidth + 3] = 120;
  const RectF rect = {4, 2, 16, 8};
  EXPECT_EQ(Remove(outside, plain, kMosquitoFirstPassShapes, rect)[4 * kWidth + 4], 101);
  EXPECT_EQ(Remove(outside, plain, kMosquitoSecondPassShapes, rect)[4 * kWidth + 4], 100);
}

// At full strength the remover runs twice over the filter's own gain map, which the remover's mode 1 shows: first at
// the gain 1 + 66 / 100, then at half of it. The filter gives what the program gives for those two passes.
TEST_P(MosquitoRemoveProgram, FullStrengthRunsTheSecondPassAtHalfTheGain) {
  constexpr Size kSize = {128, 96};
  // Grain under the shapes puts many small differences in the filter's reach, where its weights show.
  const Picture shapes = Shapes(kSize.width, kSize.height);
  const Picture grainy = Picture::Paint(Format::Nv12, kSize.width, kSize.height, [&](uint32_t x, uint32_t y) {
    return Pixel{shapes.Get(x, y)[0] + static_cast<float>(Scramble(y * kSize.width + x) % 9) - 4, 128, 128, 255};
  });
  const Picture ringing = Compressed(grainy, 24);
  const RectF rect = RectF::Of(kSize);
  const auto bytes = [&](const Picture& picture) {
    std::vector<uint8_t> luma;
    for (uint32_t y = 0; y < kSize.height; ++y)
      for (uint32_t x = 0; x < kSize.width; ++x) luma.push_back(static_cast<uint8_t>(picture.Get(x, y)[0]));
    return luma;
  };
  const auto filtered = [&](uint32_t mode) {
    m_tool.Set({{"MosquitoRemoveMode", static_cast<float>(mode)}});
    MoravelMosquitoNRFilter filter;
    Surface& src = Upload(ringing);
    Surface& dst = Blank(Format::Nv12, kSize.width, kSize.height);
    EXPECT_EQ(filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 1, 0, false, false), Status::Ok);
    EXPECT_EQ(filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
    const std::vector<uint8_t> shown = bytes(Read(dst));
    filter.ReleaseResources(device());
    return shown;
  };
  const std::vector<uint8_t> gains = filtered(kMosquitoRemoveShowGain);
  ASSERT_GT(std::ranges::count_if(gains, [](uint8_t level) { return level > 0; }), 0);

  MosquitoDetectorParams params;
  MoravelMosquitoNRFilter::ComputeDetectorParams(1, kSize.width, kSize.height, params);
  MosquitoRemoveLut table;
  MoravelMosquitoNRFilter::ComputeRemoveLut(table, 0.10f, params);
  const float gain = 1 + 66 / 100.0f;
  const std::vector<uint8_t> first =
      RemoveWith(kSize, bytes(ringing), gains, gain, table, kMosquitoFirstPassShapes, rect);
  EXPECT_EQ(filtered(0), RemoveWith(kSize, first, gains, gain * 0.5f, table, kMosquitoSecondPassShapes, rect));
}

// The detectors treat every column alike across the groups of their launch: on a frame of 320 whose ringing repeats
// every 64 columns, the gain map repeats too (the first period meets the frame's edge). Below the ringing lies a
// texture whose range is 34 everywhere, short of an edge and past the 8 x 4 at which a block's gain reaches 0.
TEST_P(MosquitoRemoveProgram, TheGainMapRepeatsWithThePictureAndSparesTexture) {
  constexpr Size kSize = {320, 80};
  constexpr uint32_t kPeriod = 64, kTextureFrom = 48;
  const Picture tile = Compressed(Shapes(kPeriod, kTextureFrom), 24);
  const Picture picture = Picture::Paint(Format::Nv12, kSize.width, kSize.height, [&](uint32_t x, uint32_t y) {
    if (y < kTextureFrom) return tile.Get(x % kPeriod, y);
    return Pixel{(x + y) % 2 == 0 ? 128.0f : 162.0f, 128, 128, 255};
  });
  const RectF rect = RectF::Of(kSize);
  m_tool.Set({{"MosquitoRemoveMode", static_cast<float>(kMosquitoRemoveShowGain)}});
  MoravelMosquitoNRFilter filter;
  Surface& src = Upload(picture);
  Surface& dst = Blank(Format::Nv12, kSize.width, kSize.height);
  ASSERT_EQ(filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 1, 0, false, false), Status::Ok);
  ASSERT_EQ(filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
  const Picture gains = Read(dst);
  filter.ReleaseResources(device());
  int ringing = 0;
  for (uint32_t y = 0; y < kSize.height; ++y)
    for (uint32_t x = 2 * kPeriod; x < kSize.width - kPeriod; ++x) {
      ASSERT_EQ(gains.Get(x, y)[0], gains.Get(x - kPeriod, y)[0]) << x << "," << y;
      ringing += y < kTextureFrom && gains.Get(x, y)[0] > 0;
    }
  EXPECT_GT(ringing, 0);
  for (uint32_t y = kTextureFrom + 8; y < kSize.height; ++y)
    for (uint32_t x = 0; x < kSize.width; ++x) ASSERT_EQ(gains.Get(x, y)[0], 0) << x << "," << y;
}

// Down the rows as well: the same ringing 16 rows lower gives the same gain map 16 rows lower. At a low strength the
// edge level lies below the weights' reach, so that the edge map decides which pixels are spared.
TEST_P(MosquitoRemoveProgram, TheGainMapMovesDownWithThePicture) {
  constexpr Size kSize = {128, 112};
  constexpr uint32_t kShift = 16;
  const Picture tile = Compressed(Shapes(kSize.width, 64), 24);
  const auto gainsAt = [&](uint32_t top) {
    const Picture picture = Picture::Paint(Format::Nv12, kSize.width, kSize.height, [&](uint32_t x, uint32_t y) {
      return y >= top && y < top + tile.Height() ? tile.Get(x, y - top) : Pixel{110, 128, 128, 255};
    });
    const RectF rect = RectF::Of(kSize);
    MoravelMosquitoNRFilter filter;
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, kSize.width, kSize.height);
    EXPECT_EQ(filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0.1f, 0, false, false), Status::Ok);
    EXPECT_EQ(filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
    filter.ReleaseResources(device());
    return LumaOf(Read(dst));
  };
  m_tool.Set({{"MosquitoRemoveMode", static_cast<float>(kMosquitoRemoveShowGain)}});
  const Picture high = gainsAt(kShift), low = gainsAt(2 * kShift);
  int ringing = 0;
  for (uint32_t y = 0; y + kShift < kSize.height; ++y)
    for (uint32_t x = 0; x < kSize.width; ++x) {
      ASSERT_EQ(low.Get(x, y + kShift)[0], high.Get(x, y)[0]) << x << "," << y;
      ringing += high.Get(x, y)[0] > 0;
    }
  EXPECT_GT(ringing, 0);
  // A single pass shows the map too, and the flat rows above the ringing have no gain.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < kSize.width; ++x) ASSERT_EQ(high.Get(x, y)[0], 0) << x << "," << y;
}

class MosquitoNR : public FilterRig {
 protected:
  void TearDown() override { m_filter.ReleaseResources(device()); }

  Picture Run(const Picture& picture, float strength, RectF rect = {}) {
    if (rect.Width() == 0) rect = RectF::Of({picture.Width(), picture.Height()});
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    EXPECT_EQ(m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), strength, 0, false, false), Status::Ok);
    EXPECT_EQ(m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
    return Read(dst);
  }

  MoravelMosquitoNRFilter m_filter;
};
INSTANTIATE_CHIPS(MosquitoNR, (std::vector<ChipId>{{110, 20}, {130, 80}}));

// Ringing from a coarse quantiser, in one pass and in two: closer to the clean shapes, their edges as sharp.
TEST_P(MosquitoNR, SmoothsRingingBesideEdgesAndKeepsTheEdges) {
  constexpr uint32_t kWidth = 100, kHeight = 72;  // 100 is no multiple of 8
  const Picture clean = Shapes(kWidth, kHeight), ringing = Compressed(clean, 24);
  for (auto [strength, gain] : {std::pair{0.5f, 0.75}, {1.0f, 2.0}}) {
    const Picture result = Run(ringing, strength);
    EXPECT_GT(LumaPsnr(result, clean), LumaPsnr(ringing, clean) + gain) << strength;
    for (uint32_t y = 15; y < 30; ++y) EXPECT_GT(result.Get(30, y)[0] - result.Get(3, y)[0], 90) << strength;
    m_filter.ReleaseResources(device());
  }
  const Picture detail = Scene(Format::Nv12, kWidth, kHeight, 20);
  EXPECT_GT(LumaPsnr(Run(detail, 1), detail), 40);
}

// Only the interior whose edges lie on multiples of 4 is filtered; the strips around it are copied, and a rectangle
// without a whole aligned column is copied whole.
TEST_P(MosquitoNR, CopiesTheStripsAroundTheAlignedInterior) {
  const Picture ringing = Compressed(Shapes(64, 48), 24);
  const Picture result = Run(ringing, 1, {2, 3, 62, 45});
  for (uint32_t y = 3; y < 45; ++y)
    for (uint32_t x : {2u, 3u, 60u, 61u}) ASSERT_EQ(result.Get(x, y)[0], ringing.Get(x, y)[0]) << x << "," << y;
  EXPECT_THAT(LumaOf(result), Not(SamePixels(LumaOf(ringing))));

  m_filter.ReleaseResources(device());
  const Picture narrow = Run(ringing, 1, {5, 0, 7, 48});
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 5; x < 7; ++x) ASSERT_EQ(narrow.Get(x, y)[0], ringing.Get(x, y)[0]) << x << "," << y;
}

// The fixed strength is 2 / (1 + sqrt 5), whatever strength is given: between the middle and the strong preset at
// 0.236068 of the way, for a picture of r = 0.8.
TEST_P(MosquitoNR, TheFixedStrengthIsTheGoldenSection) {
  const Picture picture = Shapes(64, 48);
  const RectF rect = RectF::Of({64, 48});
  for (float given : {0.2f, 0.9f}) {
    Surface& src = Upload(picture);
    ASSERT_EQ(m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), given, 0, true, false), Status::Ok);
    const MosquitoDetectorParams& p = m_filter.GetParams();
    EXPECT_EQ(p.edgeLevel, 36) << given;          // 30 + 25 t, rounded
    EXPECT_EQ(p.strongLevel, 41) << given;        // 45 - 15 t
    EXPECT_EQ(p.activeLevel, 7) << given;         // 7 + 2 t
    EXPECT_EQ(p.lutStrengthPercent, 6) << given;  // 5 + 5 t
    EXPECT_EQ(p.removeGainPercent, 38) << given;  // 30 + 36 t
    EXPECT_EQ(p.twoPassRemove, 0) << given;
    EXPECT_EQ(p.fixedStrength, 1u) << given;
  }
}

// The passes' groups reach the last blocks of widths just past a group's edge: in a picture that repeats every 64
// pixels across, the last block column comes out within a level of the same column one period to the left, but for
// the pixels whose neighbours lie past the edge.
TEST_P(MosquitoNR, FiltersTheLastBlockColumnOfEveryWidth) {
  for (const uint32_t width : {520u, 488u}) {
    const Picture clean = Picture::Paint(Format::Nv12, width, 48, [](uint32_t x, uint32_t y) {
      const bool bright = x % 64 >= 4 && x % 64 < 36 && y >= 12 && y < 36;
      return Pixel{bright ? 200.0f : 90.0f, 128, 128, 255};
    });
    const Picture ringing = Compressed(clean, 24);
    const Picture result = Run(ringing, 1);
    const uint32_t last = width - 8;
    bool filtered = false;
    for (uint32_t y = 0; y < 48; ++y) {
      for (uint32_t x = last; x < last + 3; ++x) {
        ASSERT_NEAR(result.Get(x, y)[0], result.Get(x - 64, y)[0], 1) << width << ": " << x << "," << y;
        filtered = filtered || result.Get(x, y)[0] != ringing.Get(x, y)[0];
      }
    }
    EXPECT_TRUE(filtered) << width;
    m_filter.ReleaseResources(device());
  }
}

// A new height alone remakes the maps: the second picture comes out as it does from a fresh filter.
TEST_P(MosquitoNR, ANewHeightAloneRemakesTheMaps) {
  const Picture taller = Compressed(Shapes(64, 72), 24);
  static_cast<void>(Run(Compressed(Shapes(64, 48), 24), 1));
  const Picture after = Run(taller, 1);
  m_filter.ReleaseResources(device());
  EXPECT_THAT(LumaOf(after), SamePixels(LumaOf(Run(taller, 1))));
}

// With the debug text on, the strength that the GPU settled on is printed six columns in at row 44, white on black:
// a flat picture rings nowhere, so its largest gain is 0.
TEST_P(MosquitoNR, TheDebugTextShowsTheStrengthTheGpuSettledOn) {
  options.settings.push_back({Setting::TPActive, 1});
  options.settings.push_back({Setting::EnableVisualizer, 1});
  TuningTool tool;
  const Picture flat = Picture::Paint(Format::Nv12, 64, 64, [](uint32_t, uint32_t) {
    return Pixel{100, 128, 128, 255};
  });
  const Picture plain = Run(flat, 1);
  m_filter.ReleaseResources(device());
  tool.Set({{"MosquitoShowStrength", 1}});
  const Picture shown = Run(flat, 1);
  tool.Set({});
  Surface& expected = Upload(plain);
  ASSERT_EQ(QADVisualizer::PrintOnPlane(device(), *expected.GetPlane(), "mnr strength = 0.00", 6, 44, 255, 0),
            Status::Ok);
  EXPECT_THAT(LumaOf(shown), Not(SamePixels(LumaOf(plain))));
  EXPECT_THAT(LumaOf(shown), SamePixels(LumaOf(Read(expected))));
}

TEST_P(MosquitoNR, AFailureLeavesNothingBehindAndTheNextFrameWorks) {
  AllowAssertions();
  const Picture ringing = Compressed(Shapes(64, 48), 24);
  const RectF rect = RectF::Of({64, 48});
  const Picture expected = Run(ringing, 1);
  m_filter.ReleaseResources(device());
  SweepFailures(
      ringing,
      [&](Surface& dst, Surface& src) {
        const Status status = m_filter.ExecuteDetectors(device(), src, rect, {}, 1, 0, false, false);
        return status == Status::Ok ? m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, {}, false) : status;
      },
      [&] {
        EXPECT_THAT(LumaOf(Run(ringing, 1)), SamePixels(LumaOf(expected)));
        m_filter.ReleaseResources(device());
      });
}

// The tuning tool says that the frames carry mosquito noise: a full-HD frame is filtered at low resolution, and the
// correction brought back up over the rectangle.
class SpectralMosquitoFullHd : public FilterRig {
 protected:
  SpectralMosquitoFullHd() { options.settings = {{Setting::TPActive, 1}}; }
  void SetUp() override {
    FilterRig::SetUp();
    TweakingParamsVista::Entry entries[3] = {{.name = {}, .value = 1}, {.name = {}, .value = 1}};
    std::string_view("CarSpectralTest").copy(entries[0].name.data(), entries[0].name.size());
    std::string_view("UcaDetectionOverride").copy(entries[1].name.data(), entries[1].name.size());
    m_pTool = platform::SharedMemory::Open(TweakingParamsVista::kMemoryName,
                                           TweakingParamsVista::kEntryCount * sizeof(entries[0]));
    WriteRecord(m_pTool->Bytes(), entries);
  }
  void TearDown() override {
    m_filter.ReleaseResources(device());
    const TweakingParamsVista::Entry none[1] = {};
    WriteRecord(m_pTool->Bytes(), none);
  }

  MoravelUCAMosquitoNRFilter m_filter;
  std::unique_ptr<platform::SharedMemory> m_pTool;
};
INSTANTIATE_CHIPS(SpectralMosquitoFullHd, (std::vector<ChipId>{{130, 80}}));

TEST_P(SpectralMosquitoFullHd, FiltersAtLowResolutionAndBringsTheCorrectionBack) {
  constexpr uint32_t kWidth = 1920, kHeight = 1080;
  const auto inside = [](uint32_t x, uint32_t y) { return x >= 640 && x < 1280 && y >= 360 && y < 720; };
  const Picture clean = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
    return Pixel{inside(x, y) ? 200.0f : 90.0f, 128, 128, 255};
  });
  // Ringing of a few levels in the flat blocks along the square's edges, a ripple of 4 pixels, finer than the
  // low-resolution copy shows.
  const Picture ringing = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
    const bool near = !inside(x, y) && x >= 624 && x < 1296 && y >= 344 && y < 736;
    const float ring = near ? ((x / 2 + y / 2) % 2 == 0 ? 6.0f : -6.0f) : 0;
    return Pixel{clean.Get(x, y)[0] + ring, 128, 128, 255};
  });
  const RectF rect = RectF::Of({kWidth, kHeight});
  Surface& src = Upload(ringing);
  Surface& dst = Blank(Format::Nv12, kWidth, kHeight);
  ASSERT_EQ(m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false), Status::Ok);
  EXPECT_TRUE(m_filter.IsDetected());
  ASSERT_EQ(m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
  const Picture result = Read(dst);
  // Over the band of ringing, how far the picture lies from the clean one.
  const auto ringingLeft = [&](const Picture& picture) {
    double sum = 0;
    uint32_t count = 0;
    for (uint32_t y = 344; y < 736; ++y)
      for (uint32_t x = 624; x < 1296; ++x)
        if (!inside(x, y)) sum += std::abs(picture.Get(x, y)[0] - clean.Get(x, y)[0]), ++count;
    return sum / count;
  };
  EXPECT_LT(ringingLeft(result), 0.8 * ringingLeft(ringing));
  EXPECT_NEAR(result.Get(960, 540)[0], 200, 2);
  EXPECT_NEAR(result.Get(100, 100)[0], 90, 2);
}

// The correction made at low resolution comes back 2.2 times: giving that gain through the tuning tool changes no
// pixel, and 2.0 does.
TEST_P(SpectralMosquitoFullHd, TheCorrectionComesBackTwoPointTwoTimes) {
  constexpr uint32_t kWidth = 1920, kHeight = 1080;
  const Picture ringing = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
    const bool inside = x >= 640 && x < 1280 && y >= 360 && y < 720;
    const bool near = !inside && x >= 624 && x < 1296 && y >= 344 && y < 736;
    return Pixel{(inside ? 200.0f : 90.0f) + (near ? ((x / 2 + y / 2) % 2 == 0 ? 6.0f : -6.0f) : 0), 128, 128, 255};
  });
  const RectF rect = RectF::Of({kWidth, kHeight});
  const auto run = [&](float gain) {
    TweakingParamsVista::Entry entries[4] = {
        {.name = {}, .value = 1}, {.name = {}, .value = 1}, {.name = {}, .value = gain}};
    std::string_view("CarSpectralTest").copy(entries[0].name.data(), entries[0].name.size());
    std::string_view("UcaDetectionOverride").copy(entries[1].name.data(), entries[1].name.size());
    if (gain > 0) std::string_view("UcaCorrectionGain").copy(entries[2].name.data(), entries[2].name.size());
    WriteRecord(m_pTool->Bytes(), entries);
    Surface& src = Upload(ringing);
    Surface& dst = Blank(Format::Nv12, kWidth, kHeight);
    EXPECT_EQ(m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false), Status::Ok);
    EXPECT_EQ(m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
    const Picture shown = LumaOf(Read(dst));
    m_filter.ReleaseResources(device());
    return shown;
  };
  const Picture byDefault = run(0);
  EXPECT_THAT(run(2.2f), SamePixels(byDefault));
  EXPECT_THAT(run(2.0f), Not(SamePixels(byDefault)));
}

class SpectralMosquitoTags : public SpectralMosquitoFullHd {
 protected:
  SpectralMosquitoTags() {
    options.host = sim::HostKind::D3d9;
    options.settings.push_back({Setting::JobTagging, 1});
  }
};
INSTANTIATE_CHIPS(SpectralMosquitoTags, (std::vector<ChipId>{{130, 80}}));

// The copies down to the low resolution and back are filtered scaling, which the kernel driver hears of as bicubic
// work (job tag 21). A frame below full HD is filtered where it is, and none of its work is bicubic.
TEST_P(SpectralMosquitoTags, TheCopiesBetweenTheResolutionsAreFiltered) {
  for (const auto& [width, height] : {std::pair{1920u, 1080u}, {640u, 480u}}) {
    const RectF rect = RectF::Of({width, height});
    Surface& src = Upload(Noise(Format::Nv12, width, height));
    Surface& dst = Blank(Format::Nv12, width, height);
    const bool reduced = width == 1920;
    EXPECT_EQ(
        JobTagsOf(*this,
                  [&] { return m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false); })
            .contains(job_tag::kBicubicScaling),
        reduced)
        << width;
    EXPECT_EQ(
        JobTagsOf(*this,
                  [&] { return m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false); })
            .contains(job_tag::kBicubicScaling),
        reduced)
        << width;
  }
}

// Footage made by FFmpeg, grain blurred at three scales with shapes of sharp edges over it, through MPEG-2 at q 20:
// at full HD the ringing is finer than the reduced copy's pixels, and what the remover takes away there is mostly the
// picture's own detail. The road must still leave the coded frame no further from the footage than it came. The two
// come within a few hundredths of a decibel, so the blurs are box filters, whose integer sums are the same on every
// processor (a Gaussian blur's float paths are not).
TEST_P(SpectralMosquitoFullHd, LosesNothingOfCodedFootage) {
  constexpr uint32_t kWidth = 1920, kHeight = 1080;
  constexpr int kQuantiser = 20, kLambdaPerQuantiser = 118;
  const Clip footage = Generated(
      "color=c=gray:s=1920x1080:r=25,noise=alls=100:allf=t,split=3[a][b][c];[a]boxblur=1:1[fine];"
      "[b]boxblur=2:3[middle];[c]boxblur=9:2[coarse];[middle][coarse]blend=all_mode=average[lower];"
      "[fine][lower]blend=all_mode=average,drawbox=x=400:y=300:w=500:h=300:c=white:t=fill,"
      "drawbox=x=1100:y=500:w=400:h=350:c=black:t=fill",
      1);
  const Clip coded =
      sim::Recoded({.encoder = "mpeg2video",
                    .options = "flags=+qscale global_quality=" + std::to_string(kQuantiser * kLambdaPerQuantiser),
                    .width = kWidth,
                    .height = kHeight},
                   footage);
  ASSERT_EQ(coded.size(), 1u);
  const RectF rect = RectF::Of({kWidth, kHeight});
  Surface& src = Upload(coded[0]);
  Surface& dst = Blank(Format::Nv12, kWidth, kHeight);
  ASSERT_EQ(m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false), Status::Ok);
  ASSERT_TRUE(m_filter.IsDetected());
  ASSERT_EQ(m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
  EXPECT_GE(LumaPsnr(Read(dst), footage[0]), LumaPsnr(coded[0], footage[0]));
}

// The spectral test over scripted runs of frames. Sines across the rows between 20 and 40 cycles a window fill the
// lower band and fall off at once, as compressed video does; noise raises the upper band evenly. With little noise
// the energy above the cut-off is a tenth of that below it, which counts as compressed; with more, a fifth, which does
// not, and the step from one to the other is no scene change.
class SpectralDetection : public TunedFilterRig<MoravelUCAMosquitoNRFilter> {
 protected:
  static constexpr uint32_t kWidth = 320, kHeight = 288;

  SpectralDetection() : TunedFilterRig({{"CarSpectralTest", 1}}) {}

  static Picture Band(float noise, uint32_t frame, uint32_t width = kWidth, uint32_t height = kHeight) {
    return Picture::Paint(Format::Nv12, width, height, [=](uint32_t x, uint32_t y) {
      float level = 128;
      for (uint32_t j = 0; j < 6; ++j) {
        const float cycles = 20.0f + 4.0f * static_cast<float>(j);
        level += 12 * std::sin(2 * std::numbers::pi_v<float> * cycles * static_cast<float>(x) / 256 +
                               0.7f * static_cast<float>(j * y + frame));
      }
      // Four uniform draws make a bell of unit deviation.
      float draw = 0;
      for (uint32_t k = 0; k < 4; ++k)
        draw += static_cast<float>(Scramble(((frame * height + y) * width + x) * 4 + k) % 1000) / 1000.0f - 0.5f;
      return Pixel{std::clamp(std::round(level + noise * std::sqrt(3.0f) * draw), 0.0f, 255.0f), 128, 128, 255};
    });
  }

  static Picture Black() { return Picture::Solid(Format::Nv12, kWidth, kHeight, {16, 128, 128, 255}); }

  static std::vector<Picture> Concatenated(std::initializer_list<std::vector<Picture>> runs) {
    std::vector<Picture> frames;
    for (const std::vector<Picture>& run : runs) frames.insert(frames.end(), run.begin(), run.end());
    return frames;
  }

  // Runs the frames, and gives what the test said after each.
  std::vector<bool> Run(MoravelUCAMosquitoNRFilter& filter, const std::vector<Picture>& frames) {
    std::vector<bool> detected;
    for (const Picture& frame : frames) {
      const RectF rect = RectF::Of({frame.Width(), frame.Height()});
      Surface& src = Upload(frame);
      EXPECT_EQ(filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false), Status::Ok);
      detected.push_back(filter.IsDetected());
    }
    return detected;
  }

  static std::vector<Picture> Frames(float noise, uint32_t count, uint32_t first = 0, Size size = {kWidth, kHeight}) {
    std::vector<Picture> frames;
    for (uint32_t i = 0; i < count; ++i) frames.push_back(Band(noise, first + i, size.width, size.height));
    return frames;
  }
};
INSTANTIATE_CHIPS(SpectralDetection, (std::vector<ChipId>{{130, 80}}));

// A start opens a window of 15 frames for switching on; so does a scene change, such as a black frame. Outside it,
// frames that would count as compressed leave the test off.
TEST_P(SpectralDetection, SwitchesOnOnlyWithinFifteenFramesOfAStartOrASceneChange) {
  const std::vector<bool> fromStart = Run(m_filter, Frames(10, 16));
  EXPECT_THAT(std::vector(fromStart.begin() + 1, fromStart.end()), testing::Each(true));

  MoravelUCAMosquitoNRFilter late;
  EXPECT_THAT(Run(late, Frames(15, 20)), testing::Each(false));
  EXPECT_THAT(Run(late, Frames(10, 20, 20)), testing::Each(false));
  const std::vector<bool> afterCut = Run(late, Concatenated({{Black()}, Frames(10, 15, 40)}));
  const auto first = std::ranges::find(afterCut, true);
  EXPECT_NE(first, afterCut.end());
  EXPECT_THAT(std::vector(first, afterCut.end()), testing::Each(true));
  late.ReleaseResources(device());
}

// A new width alone starts the run over: frames that count as compressed switch the test on from the second.
TEST_P(SpectralDetection, ANewWidthOpensTheWindowAgain) {
  EXPECT_THAT(Run(m_filter, Frames(15, 20, 0, {260, 288})), testing::Each(false));
  const std::vector<bool> after = Run(m_filter, Frames(10, 16));
  EXPECT_THAT(std::vector(after.begin() + 1, after.end()), testing::Each(true));
}

// The test looks only at pictures larger than 256 pixels both ways; at 256 it stays off whatever they hold.
TEST_P(SpectralDetection, NeedsMoreThan256PixelsEachWay) {
  for (const auto& [size, on] : {std::pair{Size{260, 288}, true}, {Size{256, 288}, false}, {Size{320, 256}, false}}) {
    MoravelUCAMosquitoNRFilter filter;
    const std::vector<bool> detected = Run(filter, Frames(10, 4, 0, size));
    EXPECT_EQ(detected.back(), on) << size.width << " x " << size.height;
    filter.ReleaseResources(device());
  }
}

TEST_P(SpectralDetection, StaysOnThroughABlackFrame) {
  const std::vector<bool> detected = Run(m_filter, Concatenated({Frames(10, 8), {Black()}, Frames(10, 8, 8)}));
  EXPECT_FALSE(detected[0]) << "the first frame is measured, not judged";
  EXPECT_THAT(std::vector(detected.begin() + 1, detected.end()), testing::Each(true));
}

// Footage made by FFmpeg: grain blurred at three scales, whose spectrum falls with frequency, under fresh grain; then
// the same through MPEG-2 at q 20, whose upper band comes out near empty. Only the coded clip switches the test on,
// within 15 frames of the start, and it stays on.
TEST_P(SpectralDetection, FindsMpeg2AtQuantiserTwentyAndNotTheFootageItCameFrom) {
  constexpr int kFrames = 24, kQuantiser = 20, kLambdaPerQuantiser = 118;
  const Clip footage = Generated(
      "color=c=gray:s=640x360:r=25,noise=alls=100:allf=t,split=3[a][b][c];[a]gblur=sigma=0.7[fine];"
      "[b]gblur=sigma=2.5[middle];[c]gblur=sigma=8[coarse];[middle][coarse]blend=all_mode=average[lower];"
      "[fine][lower]blend=all_mode=average,noise=c0s=4:c0f=t",
      kFrames);
  const Clip coded =
      sim::Recoded({.encoder = "mpeg2video",
                    .options = "flags=+qscale global_quality=" + std::to_string(kQuantiser * kLambdaPerQuantiser),
                    .width = 640,
                    .height = 360},
                   footage);
  ASSERT_EQ(coded.size(), footage.size());
  EXPECT_THAT(Run(m_filter, footage), testing::Each(false));

  MoravelUCAMosquitoNRFilter filter;
  const std::vector<bool> detected = Run(filter, coded);
  const auto first = std::ranges::find(detected, true);
  EXPECT_LE(first - detected.begin(), 15);
  EXPECT_THAT(std::vector(first, detected.end()), testing::Each(true));
  filter.ReleaseResources(device());
}

// A detected frame is filtered as the pixel filter filters it at full strength, whatever strength the caller gives.
TEST_P(SpectralDetection, ADetectedFrameIsFilteredAtFullStrength) {
  m_tool.Set({{"CarSpectralTest", 1}, {"UcaDetectionOverride", 1}});
  const Picture ringing = Compressed(Shapes(kWidth, kHeight), 24);
  const RectF rect = RectF::Of({kWidth, kHeight});
  const auto filtered = [&](auto& filter, float strength) {
    Surface& src = Upload(ringing);
    Surface& dst = Blank(Format::Nv12, kWidth, kHeight);
    EXPECT_EQ(filter.ExecuteDetectors(device(), src, rect, rect.Origin(), strength, 0, false, false), Status::Ok);
    EXPECT_EQ(filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
    return Read(dst);
  };
  const Picture result = filtered(m_filter, 0.2f);
  EXPECT_TRUE(m_filter.IsDetected());
  MoravelMosquitoNRFilter pixelFilter;
  const Picture expected = filtered(pixelFilter, 1);
  pixelFilter.ReleaseResources(device());
  EXPECT_THAT(LumaOf(expected), Not(SamePixels(LumaOf(ringing))));
  EXPECT_THAT(LumaOf(result), SamePixels(LumaOf(expected)));
}

// With the test off and the pixel filter switched off, the picture passes through: the luma always, the chroma only
// when asked for and both surfaces have it. A chroma surface that has none leaves the luma's copy standing.
TEST_P(SpectralDetection, PassesThroughWithTheChromaWhereBothSurfacesHaveIt) {
  m_tool.Set({{"CarSpectralTest", 0}, {"CarMosquito", 0}});
  const Picture picture = Band(10, 0);
  const RectF rect = RectF::Of({kWidth, kHeight});
  Surface& lumaIn = Upload(picture);
  Surface& chromaIn = Upload(Picture::Solid(Format::Nv12, kWidth, kHeight, {60, 90, 170, 255}));

  Surface& lumaOut = Blank(Format::Nv12, kWidth, kHeight);
  Surface& chromaOut = Blank(Format::Nv12, kWidth, kHeight);
  ASSERT_EQ(m_filter.ExecuteRemovers(device(), lumaOut, chromaOut, lumaIn, chromaIn, rect, rect.Origin(), true),
            Status::Ok);
  EXPECT_EQ(Read(lumaOut).Get(37, 41)[0], picture.Get(37, 41)[0]);
  EXPECT_EQ(Read(chromaOut).Get(37, 41)[1], 90);
  EXPECT_EQ(Read(chromaOut).Get(37, 41)[2], 170);

  // Without the chroma asked for, only the luma goes through.
  Surface& lumaOnly = Blank(Format::Nv12, kWidth, kHeight);
  Surface& chromaUntouched = Blank(Format::Nv12, kWidth, kHeight);
  const Picture blank = Read(chromaUntouched);
  ASSERT_EQ(m_filter.ExecuteRemovers(device(), lumaOnly, chromaUntouched, lumaIn, chromaIn, rect, rect.Origin(), false),
            Status::Ok);
  EXPECT_EQ(Read(lumaOnly).Get(37, 41)[0], picture.Get(37, 41)[0]);
  EXPECT_THAT(Read(chromaUntouched), SamePixels(blank));

  ExpectAssertion("Chroma destination and source planes are not valid");
  Surface& alone = Blank(Format::Nv12, kWidth, kHeight);
  Surface& noChroma = Blank(Format::Xrgb, kWidth, kHeight);
  EXPECT_EQ(m_filter.ExecuteRemovers(device(), alone, noChroma, lumaIn, chromaIn, rect, rect.Origin(), true),
            Status::Ok);
  EXPECT_EQ(Read(alone).Get(37, 41)[0], picture.Get(37, 41)[0]);
}

// Detected, with the marker asked for: a square of 224 from 128 to 160 each way, hollowed to 32 from 132 to 156.
TEST_P(SpectralDetection, TheMarkerShowsADetectionAsAFramedSquare) {
  m_tool.Set({{"CarSpectralTest", 1}, {"UcaDetectionOverride", 1}, {"UcaDetectionMarker", 1}});
  const RectF rect = RectF::Of({kWidth, kHeight});
  Surface& src = Upload(Band(10, 0));
  Surface& dst = Blank(Format::Nv12, kWidth, kHeight);
  ASSERT_EQ(m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false), Status::Ok);
  ASSERT_TRUE(m_filter.IsDetected());
  ASSERT_EQ(m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), false), Status::Ok);
  const Picture shown = Read(dst);
  for (uint32_t y = 120; y < 168; ++y)
    for (uint32_t x = 120; x < 168; ++x) {
      const bool outer = x >= 128 && x < 160 && y >= 128 && y < 160, inner = x >= 132 && x < 156 && y >= 132 && y < 156;
      if (inner) {
        ASSERT_EQ(shown.Get(x, y)[0], 32) << x << "," << y;
      } else if (outer) {
        ASSERT_EQ(shown.Get(x, y)[0], 224) << x << "," << y;
      } else {
        ASSERT_LT(shown.Get(x, y)[0], 224) << x << "," << y;
      }
    }
}

// A log profile that falls gently everywhere and by 3 nats around `centre`, on the first half of 256 bins.
SpectralProfile FallingProfile(double centre) {
  SpectralProfile profile{};
  for (uint32_t i = 0; i < 128; ++i) {
    const double x = static_cast<double>(i);
    profile[i] = static_cast<float>(std::exp(-0.01 * x - 3 / (1 + std::exp(-(x - centre) / 3))));
  }
  return profile;
}

// The dip's slopes count for more on wider pictures, whose spectrum falls further at the same bins: by
// (max(width, 720) - 720) / 1200 x 1.6 + 1. A log profile that falls gently everywhere and steeply near bin 50 keeps
// both slope terms on their linear branches, so its score grows by exactly that factor with the source's width.
TEST_P(SpectralDetection, TheDipWeighsTheSlopesByTheSourcesWidth) {
  const SpectralProfile profile = FallingProfile(50);
  const auto dipAt = [&](uint32_t width) {
    MoravelUCAMosquitoNRFilter filter;
    const RectF rect = RectF::Of({width, kHeight});
    Surface& src = Upload(Picture::Solid(Format::Nv12, width, kHeight, {128, 128, 128, 255}));
    EXPECT_EQ(filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false), Status::Ok);
    SpectralProfile copy = profile;
    const float dip = filter.AnalyzeProfileDip(copy);
    filter.ReleaseResources(device());
    return dip;
  };
  const float narrow = dipAt(640);
  ASSERT_GT(narrow, 0);
  for (const auto& [width, factor] : std::vector<std::pair<uint32_t, float>>{{720, 1.0f}, {1320, 1.8f}, {1920, 2.6f}})
    EXPECT_NEAR(dipAt(width) / narrow, factor, 1e-3f) << width;
}

// The score of a fall centred outside 0.27 to 0.53 of the half band is held to 0.3 (a dip of 1 / 0.3); one inside
// keeps its own, which for these falls is far above. The score of the frame before, times 1.18, takes 60 % of the next
// when the two are within a factor of 30 of each other.
TEST_P(SpectralDetection, TheDipFollowsWhereTheFallLiesAndTheFrameBefore) {
  const auto dipOf = [&](MoravelUCAMosquitoNRFilter& filter, double centre) {
    SpectralProfile profile = FallingProfile(centre);
    return filter.AnalyzeProfileDip(profile);
  };
  for (const auto& [centre, held] :
       std::vector<std::pair<double, bool>>{{30, true}, {38, false}, {64, false}, {72, true}}) {
    MoravelUCAMosquitoNRFilter filter;
    const float dip = dipOf(filter, centre);
    if (held) {
      EXPECT_NEAR(dip, 1 / 0.3f, 1e-4f) << centre;
    } else {
      EXPECT_LT(dip, 1.0f) << centre;
    }
  }
  MoravelUCAMosquitoNRFilter filter;
  const float first = dipOf(filter, 50);
  EXPECT_NEAR(dipOf(filter, 50), first / (0.4f + 0.6f * 1.18f), 1e-4f * first);
}

// The dip score worked out step by step from its definition, for a source no wider than 720: the log profile made
// symmetric, smoothed over 25 and then 17 bins, its slope, the deepest fall and the bins where it halves, the slopes
// at bins 102 and 89 against it, and the frame before's score.
float DipByDefinition(SpectralProfile p, float& previous) {
  constexpr double kTiny = 1.0 / 8388608;  // 2^-23
  p[0] = p[1];
  for (int i = 0; i < 128; ++i) p[255 - i] = p[i] = static_cast<float>(std::log(p[i] + kTiny));
  const auto mean = [](const SpectralProfile& in, int radius) {
    SpectralProfile out{};
    for (int k = 0; k < 256; ++k) {
      double sum = 0;
      for (int j = -radius; j <= radius; ++j) sum += in[static_cast<size_t>((k + j + 256) % 256)];
      out[static_cast<size_t>(k)] = static_cast<float>(sum / (2 * radius + 1));
    }
    return out;
  };
  const SpectralProfile smooth = mean(mean(p, 12), 8);
  std::array<float, 256> slope{};
  for (size_t i = 0; i < 255; ++i) slope[i] = smooth[i + 1] - smooth[i];
  slope[255] = slope[254];
  int deepest = 0;
  for (int i = 0; i < 128; ++i)
    if (slope[static_cast<size_t>(i)] <= slope[static_cast<size_t>(deepest)] && slope[static_cast<size_t>(i)] <= 0)
      deepest = i;
  const float fall = -std::min(slope[static_cast<size_t>(deepest)], 0.0f);
  const auto halved = [&](int i) { return -slope[static_cast<size_t>(i)] <= 0.5f * fall; };
  int left = deepest, right = deepest;
  while (left >= 0 && !halved(left)) --left;
  while (right <= 127 && !halved(right)) ++right;
  const float centre = static_cast<float>(std::max(left, 0) + std::min(right, 128)) / 256;
  const float e1 = std::min(slope[102], slope[103]), e2 = std::min(slope[89], slope[90]);
  const auto against = [&](float e) { return static_cast<float>(fall / (std::abs(e) + kTiny)); };
  const float r1 = against(e1), r2 = against(e2);
  const float t1 = e1 < 0 ? 0.05f * r1 : std::max(0.7f, 0.07f * r1);
  const float least = std::min(1.5f * r1, r2);
  const float t2 = e2 < 0 ? 0.2f * least : std::max(0.7f, 0.3f * least);
  float v = t1 + t2;
  if (centre < 0.27f || centre > 0.53f) v = std::min(v, 0.3f);
  const float q = static_cast<float>(v / (previous + kTiny));
  if (q >= 0.03f && q <= 30) v = 0.4f * v + 0.6f * previous;
  previous = 1.18f * v;
  return static_cast<float>(1 / (v + kTiny));
}

// A log profile that falls by `depth` nats around `centre`, with a bump of `bump` nats at bin `at`.
SpectralProfile ShapedProfile(double centre, double depth, double at, double bump) {
  SpectralProfile profile{};
  for (uint32_t i = 0; i < 128; ++i) {
    const double x = static_cast<double>(i);
    profile[i] = static_cast<float>(
        std::exp(-0.01 * x - depth / (1 + std::exp(-(x - centre) / 3)) + bump * std::exp(-std::pow((x - at) / 6, 2))));
  }
  return profile;
}

// Over a run of profiles of every kind, one after the other: falls inside and outside 0.27 to 0.53 of the half band,
// shallow and deep, with the slopes at bins 89 and 102 falling or rising, and scores that follow the frame before or
// lie too far from it.
TEST(SpectralMosquito, TheDipScoreFollowsItsDefinitionOverARunOfProfiles) {
  MoravelUCAMosquitoNRFilter filter;
  float previous = 0;
  struct Case {
    double centre, depth, at, bump;
  };
  const Case kCases[] = {{50, 3, 0, 0},   {50, 3, 0, 0},    {33.5, 3, 0, 0},  {36, 3, 0, 0},   {66, 3, 0, 0},
                         {70, 3, 0, 0},   {50, 0.2, 0, 0},  {50, 6, 0, 0},    {45, 3, 102, 2}, {45, 3, 102, 0.3},
                         {45, 3, 89, 2},  {45, 3, 89, 0.4}, {60, 2, 95, 1.5}, {50, 8, 0, 0},   {40, 0.05, 0, 0},
                         {40, 4, 102, 3}, {55, 3, 89, -2},  {50, 3, 102, -2}, {30, 3, 0, 0},   {50, 3, 0, 0}};
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  // Slopes at bins 89 and 102 that rise a little, and a sweep over every kind.
  for (double bump : {0.06, 0.07, 0.08, 0.09, 0.1, 0.12}) {
    cases.push_back({45, 3, 106, bump});
    cases.push_back({45, 3, 93, bump});
  }
  for (uint32_t k = 0; k < 60; ++k) {
    const auto draw = [&](uint32_t salt) { return static_cast<double>(Scramble(k * 4 + salt) % 1000) / 1000; };
    cases.push_back({20 + 80 * draw(0), 0.05 + 8 * draw(1), 85 + 25 * draw(2), -2 + 5 * draw(3)});
  }
  cases.push_back({45, 0.5, 95, 2});
  cases.push_back({60, 1, 96, 1.5});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SpectralProfile profile = ShapedProfile(c.centre, c.depth, c.at, c.bump);
    const float expected = DipByDefinition(profile, previous);
    EXPECT_NEAR(filter.AnalyzeProfileDip(profile), expected, 1e-3f * expected) << i;
  }
  // From a fresh start, a score of 0.3 then one 26.5 times its 1.18-fold, and one of 6.92 then 0.3, 0.037 times: both
  // within the factor of 30 of the frame before, and so taken 40 % to 60 %.
  for (const auto& run : {std::vector<Case>{{85.68, 5.538, 96.5, 0.225}, {62.08, 5.122, 98.5, -0.75}},
                          std::vector<Case>{{67.84, 2.922, 105.35, 2.095}, {85.68, 5.538, 96.5, 0.225}}}) {
    MoravelUCAMosquitoNRFilter fresh;
    float before = 0;
    for (const Case& c : run) {
      SpectralProfile profile = ShapedProfile(c.centre, c.depth, c.at, c.bump);
      const float expected = DipByDefinition(profile, before);
      EXPECT_NEAR(fresh.AnalyzeProfileDip(profile), expected, 1e-3f * expected) << c.centre;
    }
  }
}

// A full-HD source, of 2,073,600 to 2,088,960 pixels, counts its upper band from bin 49, any other from bin 65: a
// flat profile of bins 1 to 126 gives 78 / 48 or 62 / 64, whatever the DC bin holds. Fewer pixels than full HD are no
// full HD either.
TEST_P(SpectralDetection, TheUpperBandOfAFullHdSourceStartsLower) {
  SpectralProfile flat{};
  for (uint32_t i = 0; i < 127; ++i) flat[i] = 1;
  flat[0] = 40;
  for (const auto& [width, height, ratio] : std::vector<std::tuple<uint32_t, uint32_t, float>>{
           {1920, 1080, 78.0f / 48}, {1920, 1088, 78.0f / 48}, {1936, 1080, 62.0f / 64}, {1916, 1080, 62.0f / 64}}) {
    MoravelUCAMosquitoNRFilter filter;
    const RectF rect = RectF::Of({width, height});
    Surface& src = Upload(Picture::Solid(Format::Nv12, width, height, {128, 128, 128, 255}));
    EXPECT_EQ(filter.ExecuteDetectors(device(), src, rect, rect.Origin(), 0, 0, false, false), Status::Ok);
    EXPECT_FLOAT_EQ(filter.ComputeHighFrequencyRatio(flat), ratio) << width << " x " << height;
    filter.ReleaseResources(device());
  }
}

TEST(SpectralMosquito, TwiddlesAreTheRootsOfUnityOfEachStage) {
  const TwiddleTable& table = Twiddles();
  for (uint32_t span : {4u, 16u, 64u, 256u}) {
    for (uint32_t k = 0; k < span / 4; ++k) {
      for (uint32_t j = 1; j <= 3; ++j) {
        const double theta = 2 * std::numbers::pi * j * k / span;
        const Complex32 factor = table[TwiddleStart(span) + 3 * k + j - 1];
        EXPECT_FLOAT_EQ(factor.re, static_cast<float>(std::cos(theta))) << span << " " << k << " " << j;
        EXPECT_FLOAT_EQ(factor.im, static_cast<float>(-std::sin(theta))) << span << " " << k << " " << j;
      }
    }
  }
  EXPECT_EQ(TwiddleStart(256) + 3 * 64, kTwiddleFactors);
}

class SpectralPrograms : public FilterRig {
 protected:
  static constexpr uint32_t kBytes = 262144;

  void TearDown() override { ReleaseAll(device(), m_fftGrid, m_zeros, m_twiddles); }

  // The transform of each row of `window` into `spectrum`, launched as the filter launches it.
  Status Fft(const WorkSurface& window, const WorkSurface& spectrum) {
    ZYL_TRY(WriteDispatchConstants(device(), m_fftGrid, 128, 1, 64, 1));
    ZYL_TRY(m_zeros.Write(device(), std::array<uint32_t, 4>{}));
    ZYL_TRY(m_twiddles.Write(device(), Twiddles()));
    return Dispatch(device(), ShaderId::MosquitoFft,
                    {.constants = {m_fftGrid.GetPlane(), m_zeros.GetPlane()},
                     .buffers = {Reads(*window, 1, kBytes), Writes(*spectrum, 1, kBytes),
                                 Reads(m_twiddles.GetPlane(), 1, kTwiddleFactors * sizeof(Complex32))},
                     .groups = {128, 1},
                     .threads = {64, 1}});
  }

  ConstantBuffer m_fftGrid, m_zeros, m_twiddles{kTwiddleFactors * sizeof(Complex32)};
};
INSTANTIATE_CHIPS(SpectralPrograms, (std::vector<ChipId>{{130, 80}}));

// Two rows go through one complex FFT; each must come out as its own transform, bin 128 in bin 0's imaginary part.
TEST_P(SpectralPrograms, TheFftOfEachRowIsItsDiscreteFourierTransform) {
  constexpr uint32_t kPoints = kSpectralWindow;
  WorkSurface window, spectrum;
  ASSERT_TRUE(window.Ensure(device(), {kBytes, 1}, SurfaceFormatId::X8, kCpuVisible));
  ASSERT_TRUE(spectrum.Ensure(device(), {kBytes, 1}, SurfaceFormatId::X8, kCpuVisible));
  std::vector<float> rows(kPoints * kPoints);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>((i * 7919 + i / 97) % 255) - 127;
  {
    const SurfaceLock lock(device(), *window);
    ASSERT_TRUE(lock);
    std::memcpy(lock.Data(), rows.data(), kBytes);
  }
  ASSERT_EQ(Fft(window, spectrum), Status::Ok);
  {
    const SurfaceLock lock(device(), *spectrum);
    ASSERT_TRUE(lock);
    const auto* pBins = lock.Data<Complex32>();
    for (uint32_t row : {0u, 1u, 76u, 255u}) {
      for (uint32_t k = 0; k <= kSpectralBins; ++k) {
        double re = 0, im = 0;
        for (uint32_t n = 0; n < kPoints; ++n) {
          const double theta = -2 * std::numbers::pi * k * n / kPoints;
          re += rows[row * kPoints + n] * std::cos(theta);
          im += rows[row * kPoints + n] * std::sin(theta);
        }
        const Complex32 bin = pBins[row * kSpectralBins + k % kSpectralBins];
        if (k == kSpectralBins) {
          EXPECT_NEAR(bin.im, re, 0.05) << row << " " << k;
        } else {
          EXPECT_NEAR(bin.re, re, 0.05) << row << " " << k;
          if (k > 0) EXPECT_NEAR(bin.im, im, 0.05) << row << " " << k;
        }
      }
    }
  }
  ReleaseAll(device(), window, spectrum);
}

// The profile's unit places the analysis' floor: a sine of amplitude 2 levels, which the high pass leaves whole, must
// come out at 2^-23 in its bin, and a quarter of the amplitude in each neighbour (the Hann taper's spread).
TEST_P(SpectralPrograms, TheProfileHoldsASineOfTwoLevelsAtTheFloor) {
  constexpr uint32_t kWidth = 320, kHeight = 288, kCycles = 64;
  constexpr float kFloor = 0x1p-23f;
  const Picture sine = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t) {
    return Pixel{128 + 2 * std::round(std::cos(std::numbers::pi_v<float> * static_cast<float>(x) / 2)), 128, 128, 255};
  });
  const Plane& luma = *Upload(sine).GetPlane();
  const uint32_t pitch = luma.GetPitchInFormat(PlaneFormat::R8);
  WorkSurface window, spectrum, profile;
  ConstantBuffer highPassGrid, reduceGrid, highPass;
  ASSERT_TRUE(window.Ensure(device(), {kBytes, 1}, SurfaceFormatId::X8));
  ASSERT_TRUE(spectrum.Ensure(device(), {kBytes, 1}, SurfaceFormatId::X8));
  ASSERT_TRUE(profile.Ensure(device(), {sizeof(SpectralProfile), 1}, SurfaceFormatId::X8, kCpuVisible));
  ASSERT_EQ(WriteDispatchConstants(device(), highPassGrid, 4, 16, 16, 16), Status::Ok);
  ASSERT_EQ(WriteDispatchConstants(device(), reduceGrid, 128, 1, 1, 128), Status::Ok);
  ASSERT_EQ(highPass.Write(device(),
                           SpectralHighPassConstants{
                               .pitch = pitch, .width = kWidth, .height = kHeight, .window = kSpectralWindow}),
            Status::Ok);
  ASSERT_EQ(Dispatch(device(), ShaderId::MosquitoHighPass,
                     {.constants = {highPassGrid.GetPlane(), highPass.GetPlane()},
                      .buffers = {Reads(luma, pitch * kHeight, 1), Writes(*window, 1, kBytes)},
                      .groups = {4, 16},
                      .threads = {16, 16}}),
            Status::Ok);
  ASSERT_EQ(Fft(window, spectrum), Status::Ok);
  ASSERT_EQ(Dispatch(device(), ShaderId::MosquitoReduceSpectrum,
                     {.constants = {reduceGrid.GetPlane(), m_zeros.GetPlane()},
                      .buffers = {Reads(*spectrum, 1, kBytes), Writes(*profile, 1, sizeof(SpectralProfile))},
                      .groups = {128, 1},
                      .threads = {1, 128}}),
            Status::Ok);
  {
    const SurfaceLock lock(device(), *profile);
    ASSERT_TRUE(lock);
    const auto* pPower = lock.Data<float>();
    EXPECT_NEAR(pPower[kCycles], kFloor, kFloor * 1e-3f);
    EXPECT_NEAR(pPower[kCycles - 1], kFloor / 4, kFloor * 1e-3f);
    EXPECT_NEAR(pPower[kCycles + 1], kFloor / 4, kFloor * 1e-3f);
    EXPECT_NEAR(pPower[kSpectralWindow - kCycles], kFloor, kFloor * 1e-3f);
    for (uint32_t k : {1u, 20u, 40u, 100u, 127u}) EXPECT_LT(pPower[k], kFloor * 1e-3f) << k;
  }
  ReleaseAll(device(), window, spectrum, profile, highPassGrid, reduceGrid, highPass);
}

TEST(SpectralMosquito, TheProfileAnalysisHoldsNoNumberForAnEmptyProfile) {
  MoravelUCAMosquitoNRFilter filter;
  SpectralProfile constant, smoothed;
  constant.fill(3.5f);
  MoravelUCAMosquitoNRFilter::SmoothCircular(constant, smoothed, 12);
  for (float value : smoothed) EXPECT_NEAR(value, 3.5f, 1e-5f);

  SpectralProfile empty{};
  EXPECT_EQ(filter.ComputeHighFrequencyRatio(empty), 0);
  EXPECT_TRUE(std::isfinite(filter.AnalyzeProfileDip(empty)));
}

}  // namespace
}  // namespace zyl::test
