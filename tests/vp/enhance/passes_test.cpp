// The single passes: how a launcher describes its draw or dispatch, and what it refuses.

#include <bit>
#include <functional>
#include <set>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface_srv.h"
#include "shaders/pyramid_reduce_constants.h"
#include "sim/kernel/escapes.h"
#include "support/device_fixture.h"
#include "support/surfaces.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/color/color_enhance_filter.h"
#include "vp/filters/color/contrast_passes.h"
#include "vp/filters/motion/frc_mvf_filter.h"
#include "vp/filters/passes/block_search_shader.h"
#include "vp/filters/passes/compute_passes.h"
#include "vp/filters/passes/pixel_passes.h"
#include "vp/filters/passes/warp_fuse_shader.h"
#include "vp/filters/scaling/bicubic_shader.h"
#include "vp/filters/scaling/tamsik_scaling_filter.h"
#include "zyl/escape.h"

namespace zyl {
namespace {

class Passes : public test::DeviceTest {
 protected:
  static constexpr SurfaceControlData kReadable = {.pool = MemoryPool::PreferVisible};

  Passes() { options.chip = {110, 20}; }

  const Plane& NewPlane(Size size, SurfaceFormatId format = SurfaceFormatId::X8) {
    return *m_surfaces.emplace_back(MakeSurface(device(), size.width, size.height, format))->GetPlane();
  }
  // The order's first entry is `first`.
  Status Fuse(ShaderId& id, const Plane& plane, const RectF& rect, size_t frames = 7, uint32_t first = 6) {
    std::array<WarpFuseShader::Coefficients, 7> coefficients{};
    coefficients[6][4] = 42;
    const std::vector<const Plane*> sources(frames, &plane);
    const std::array<uint32_t, 7> order = {first, 5, 4, 3, 2, 1, 0};
    const WarpFuseShader::FuseJob job{
        plane, sources, coefficients, order, NewPlane({4, 4}, SurfaceFormatId::X32B32G32R32F), rect};
    return device().GetFactory().CreateWarpFuseShader()->WarpFuseWithBorderFill(device(), id, job, false);
  }

  std::vector<SurfacePtr> m_surfaces;
};

// The warp and fusion programs have bodies now; what they draw is tested with the stabilisation filter.
TEST_F(Passes, TheFusionTakesSevenFrames) {
  ShaderId id = ShaderId::WarpFuseLuma;
  EXPECT_EQ(Fuse(id, NewPlane({32, 96}), {0, 0, 32, 85.5f}), Status::Ok);
  ExpectAssertion("WarpFuseShader::WarpFuseWithBorderFill");
  EXPECT_EQ(Fuse(id, NewPlane({32, 96}), {0, 0, 32, 96}, 6), Status::Fail);
  ExpectAssertion("WarpFuseShader::WarpFuseWithBorderFill");
  EXPECT_EQ(Fuse(id, NewPlane({32, 96}), {0, 0, 32, 96}, 7, 7), Status::Fail) << "an order beyond the sources";
  EXPECT_EQ(Fuse(id, NewPlane({32, 96}), {0, 0, 32, 96}, 7, 6), Status::Ok);
}

// A single warp fills what it cannot take from the frame with the border colour: the luma plane with its first value,
// the chroma plane with its second and third.
TEST_F(Passes, ASingleWarpFillsWhatLiesBeyondTheFrameWithTheBorderColour) {
  const WarpFuseShader::Coefficients halfAcross = {1, 0, 0, 0.5f, 0, 1, 0, 0};
  const BorderColor border = {0.25f, 0.5f, 0.75f, 1};
  const struct {
    ShaderId id;
    sim::Format format;
    SurfaceFormatId layout;
    uint32_t width, height;
    sim::Pixel frame, fill;
  } kPlanes[] = {{ShaderId::WarpLuma, sim::Format::R8, SurfaceFormatId::X8, 32, 16, {200}, {64}},
                 {ShaderId::WarpChroma, sim::Format::Rg8, SurfaceFormatId::Xx88, 16, 8, {90, 160}, {128, 191}}};
  for (const auto& plane : kPlanes) {
    const SurfacePtr source = test::ToSurface(
        device(), sim::Picture::Solid(plane.format, plane.width, plane.height, plane.frame), plane.layout);
    const SurfacePtr target = MakeSurface(device(), plane.width, plane.height, plane.layout, kReadable);
    const RectF whole = {0, 0, static_cast<float>(plane.width), static_cast<float>(plane.height)};
    ASSERT_EQ(
        WarpFuseShader::WarpSingleFrame(
            device(), plane.id,
            {*target->GetPlane(), *source->GetPlane(), whole, halfAcross, WarpFuseShader::EdgeMode::Clamp, {}, border}),
        Status::Ok);
    const sim::Picture shown = test::FromSurface(device(), *target, plane.format);
    // Half a width to the right lies beyond the frame from the middle on.
    for (int c = 0; c < (plane.id == ShaderId::WarpLuma ? 1 : 2); ++c) {
      EXPECT_NEAR(shown.Get(2, 2)[c], plane.frame[c], 1) << Number(plane.id);
      EXPECT_NEAR(shown.Get(plane.width - 2, 2)[c], plane.fill[c], 1) << Number(plane.id);
    }
  }
}

TEST_F(Passes, LaterChipsFillBordersWithProgramsOfTheirOwn) {
  options.chip = {142, 1};
  ShaderId id = ShaderId::WarpFuseChroma;
  const Plane& chroma = NewPlane({32, 96}, SurfaceFormatId::Xx88);
  EXPECT_EQ(Fuse(id, chroma, {0, 0, 32, 96}), Status::Ok);
  EXPECT_EQ(id, ShaderId::WarpBorderFillChroma);
  id = ShaderId::WarpFuseLuma;
  EXPECT_EQ(Fuse(id, NewPlane({32, 96}), {0, 0, 32, 96}), Status::Ok);
  EXPECT_EQ(id, ShaderId::WarpBorderFillLuma);
  for (const ShaderId own : {ShaderId::WarpBorderFillLuma, ShaderId::WarpBorderFillChroma}) {
    id = own;
    EXPECT_EQ(Fuse(id, chroma, {0, 0, 32, 96}), Status::Ok);
    EXPECT_EQ(id, own) << "taken as it is";
  }
  id = ShaderId::WarpFuseDemoLuma;
  EXPECT_EQ(Fuse(id, chroma, {0, 0, 32, 96}), Status::Fail);
}

// Left of its split the demonstration shows the frame as it came, enlarged about the centre as far as the fused
// picture, whose transforms carry the zoom.
TEST_F(Passes, TheFusionDemoEnlargesTheFrameLeftOfItsSplit) {
  constexpr uint32_t kWidth = 64, kHeight = 8;
  const SurfacePtr source = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::X8, kReadable);
  const SurfacePtr target = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::X8, kReadable);
  ASSERT_TRUE(source && target);
  {
    const SurfaceLock lock(device(), *source);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        source->GetPlane()->GetRow<uint8_t>(y)[x] = static_cast<uint8_t>(40 + 2 * x);
  }
  // Nearest taps, for the fused half.
  const SurfacePtr table = MakeSurface(device(), 128, 2, SurfaceFormatId::X32B32G32R32F, kReadable);
  ASSERT_TRUE(table);
  {
    const SurfaceLock lock(device(), *table);
    for (uint32_t row = 0; row < 2; ++row)
      for (uint32_t tap = 0; tap < 4 * 128; ++tap) table->GetPlane()->GetRow<float>(row)[tap] = tap % 4 == 1 ? 1 : 0;
  }
  // Transforms that enlarge twice, and move the fused picture by an eighth of its width.
  std::array<WarpFuseShader::Coefficients, 7> coefficients{};
  for (auto& c : coefficients) {
    c[0] = c[5] = 0.5f;
    c[3] = 0.125f;
  }
  const std::vector<const Plane*> sources(7, source->GetPlane());
  const std::array<uint32_t, 7> order = {0, 1, 2, 3, 4, 5, 6};
  const WarpFuseShader::FuseJob job{*target->GetPlane(),    sources, coefficients, order, *table->GetPlane(),
                                    {0, 0, kWidth, kHeight}};
  ASSERT_EQ(
      WarpFuseShader::WarpFuseDemo(device(), ShaderId::WarpFuseDemoLuma, job, std::bit_cast<uint32_t>(0.75f), 0.5f),
      Status::Ok);

  const SurfaceLock lock(device(), *target);
  for (uint32_t x : {2, 9, 17, 23}) {
    const float from = kWidth / 2 + (x + 0.5f - kWidth / 2) * 0.5f;
    EXPECT_NEAR(target->GetPlane()->GetRow<uint8_t>(4)[x], 40 + 2 * (from - 0.5f), 1) << x;
  }
}

// Where no frame covers a fused pixel, the fusion draws black luma and grey chroma.
TEST_F(Passes, TheFusionFillsWhatNoFrameCoversWithBlackAndGrey) {
  struct {
    ShaderId id;
    SurfaceFormatId format;
    uint32_t channels;
    uint8_t fill;
  } kPlanes[] = {{ShaderId::WarpFuseLuma, SurfaceFormatId::X8, 1, 16},
                 {ShaderId::WarpFuseChroma, SurfaceFormatId::Xx88, 2, 128}};
  for (const auto& plane : kPlanes) {
    SCOPED_TRACE(static_cast<int>(plane.id));
    const SurfacePtr source = MakeSurface(device(), 32, 8, plane.format, kReadable);
    const SurfacePtr target = MakeSurface(device(), 32, 8, plane.format, kReadable);
    ASSERT_TRUE(source && target);
    {
      const SurfaceLock lock(device(), *source);
      for (uint32_t y = 0; y < 8; ++y) std::fill_n(source->GetPlane()->GetRow<uint8_t>(y), 32 * plane.channels, 200);
    }
    // Every frame lies two widths to the right.
    std::array<WarpFuseShader::Coefficients, 7> coefficients{};
    for (auto& c : coefficients) {
      c[0] = c[5] = 1;
      c[3] = 2;
    }
    const std::vector<const Plane*> sources(7, source->GetPlane());
    const std::array<uint32_t, 7> order = {0, 1, 2, 3, 4, 5, 6};
    ShaderId id = plane.id;
    const WarpFuseShader::FuseJob job{
        *target->GetPlane(), sources, coefficients, order, NewPlane({4, 4}, SurfaceFormatId::X32B32G32R32F),
        {0, 0, 32, 8}};
    ASSERT_EQ(device().GetFactory().CreateWarpFuseShader()->WarpFuseWithBorderFill(device(), id, job, false),
              Status::Ok);
    const SurfaceLock lock(device(), *target);
    for (uint32_t y : {0, 4, 7})
      for (uint32_t x : {0, 17, 31})
        for (uint32_t c = 0; c < plane.channels; ++c)
          EXPECT_EQ(target->GetPlane()->GetRow<uint8_t>(y)[x * plane.channels + c], plane.fill) << x << "," << y;
  }
}

// The border-fill kernels hold what they read inside the rectangle less the offset, which is in luma pixels and so half
// as wide on the chroma plane: 4 luma pixels keep the chroma from 2 to 14, and a pixel that lands on element 12 reads
// it.
TEST_F(Passes, TheChromaBorderFillKernelTakesHalfTheLumaOffset) {
  options.chip = {130, 80};
  const SurfacePtr source = MakeSurface(device(), 16, 8, SurfaceFormatId::Xx88, kReadable);
  const SurfacePtr target = MakeSurface(device(), 16, 8, SurfaceFormatId::Xx88, kReadable);
  const SurfacePtr table = MakeSurface(device(), 128, 2, SurfaceFormatId::X32B32G32R32F, kReadable);
  ASSERT_TRUE(source && target && table);
  {
    const SurfaceLock lock(device(), *source);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 32; ++x) source->GetPlane()->GetRow<uint8_t>(y)[x] = static_cast<uint8_t>(20 + 5 * x);
  }
  {
    const SurfaceLock lock(device(), *table);
    for (uint32_t row = 0; row < 2; ++row)
      for (uint32_t tap = 0; tap < 4 * 128; ++tap) table->GetPlane()->GetRow<float>(row)[tap] = tap % 4 == 1 ? 1 : 0;
  }
  // Half a width to the right.
  std::array<WarpFuseShader::Coefficients, 7> coefficients{};
  for (auto& c : coefficients) {
    c[0] = c[5] = 1;
    c[3] = 0.5f;
  }
  const std::vector<const Plane*> sources(7, source->GetPlane());
  const std::array<uint32_t, 7> order = {0, 1, 2, 3, 4, 5, 6};
  WarpFuseShader::FuseJob job{*target->GetPlane(), sources, coefficients, order, *table->GetPlane(), {0, 0, 16, 8}};
  job.offset = {4, 0};
  ASSERT_EQ(WarpFuseShader::RunWarpFuseUVKernel(device(), job), Status::Ok);
  const SurfaceLock lock(device(), *target);
  const uint8_t* row = target->GetPlane()->GetRow<uint8_t>(3);
  EXPECT_EQ(row[2 * 4], 20 + 5 * 2 * 12);
  EXPECT_EQ(row[2 * 4 + 1], 20 + 5 * (2 * 12 + 1));
}

// The dithered contrast curve tiles its noise by the noise's own size, 16 x 16 elements of four samples, not by the
// table's 256 x 1: on a picture of 32 x 32 elements each pixel gets the noise of its element modulo 16 in both
// directions, here whole levels from -2 to 2 over an identity table.
TEST_F(Passes, TheDitheredCurveTilesItsNoiseByTheNoisesSize) {
  constexpr uint32_t kWidth = 128, kHeight = 32, kSide = 16, kLevel = 100;
  const auto offset = [](uint32_t element, uint32_t row, uint32_t sample) {
    return static_cast<int>((element % kSide + 3 * (row % kSide) + sample) % 5) - 2;
  };
  const SurfacePtr source = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::X8, kReadable);
  const SurfacePtr target = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::X8, kReadable);
  const SurfacePtr table = MakeSurface(device(), 256, 1, SurfaceFormatId::Xrgb8888, kReadable);
  const SurfacePtr noise = MakeSurface(device(), kSide, kSide, SurfaceFormatId::X32B32G32R32F, kReadable);
  ASSERT_TRUE(source && target && table && noise);
  {
    const SurfaceLock sourceLock(device(), *source), tableLock(device(), *table), noiseLock(device(), *noise);
    for (uint32_t y = 0; y < kHeight; ++y) std::fill_n(source->GetPlane()->GetRow<uint8_t>(y), kWidth, kLevel);
    for (uint32_t level = 0; level < 256; ++level) table->GetPlane()->GetRow<float>(0)[level] = level / 255.0f;
    for (uint32_t v = 0; v < kSide; ++v)
      for (uint32_t k = 0; k < 4 * kSide; ++k)
        noise->GetPlane()->GetRow<float>(v)[k] = static_cast<float>(offset(k / 4, v, k % 4)) / 255;
  }
  const contrast_pass::Area area{*target->GetPlane(), *source->GetPlane(), RectF::Of({kWidth, kHeight}), {0, 0}};
  ASSERT_EQ(contrast_pass::MapLumaDithered(device(), area, *table->GetPlane(), *noise->GetPlane(), 1), Status::Ok);

  const SurfaceLock lock(device(), *target);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(static_cast<int>(target->GetPlane()->GetRow<uint8_t>(y)[x]),
                static_cast<int>(kLevel) + offset(x / 4, y, x % 4))
          << x << "," << y;
}

// Cropped, the demonstration zooms by 0.9: right of its split it fuses as if the first two coefficients of each row of
// every transform were 0.9 times as large.
TEST_F(Passes, ACroppedFusionDemoZoomsEveryTransform) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const SurfacePtr source = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::X8, kReadable);
  const SurfacePtr table = MakeSurface(device(), 128, 2, SurfaceFormatId::X32B32G32R32F, kReadable);
  ASSERT_TRUE(source && table);
  {
    const SurfaceLock lock(device(), *source);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        source->GetPlane()->GetRow<uint8_t>(y)[x] = static_cast<uint8_t>(3 * x + 5 * y);
    const SurfaceLock tableLock(device(), *table);
    for (uint32_t row = 0; row < 2; ++row)
      for (uint32_t tap = 0; tap < 4 * 128; ++tap) table->GetPlane()->GetRow<float>(row)[tap] = tap % 4 == 1 ? 1 : 0;
  }
  const auto fused = [&](bool cropped, float scale) {
    std::array<WarpFuseShader::Coefficients, 7> coefficients{};
    for (auto& c : coefficients) {
      c[0] = c[5] = 0.5f * scale;
      c[1] = c[4] = 0.1f * scale;
    }
    const SurfacePtr target = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::X8, kReadable);
    const std::vector<const Plane*> sources(7, source->GetPlane());
    const std::array<uint32_t, 7> order = {0, 1, 2, 3, 4, 5, 6};
    WarpFuseShader::FuseJob job{*target->GetPlane(),    sources, coefficients, order, *table->GetPlane(),
                                {0, 0, kWidth, kHeight}};
    job.cropped = cropped;
    EXPECT_EQ(WarpFuseShader::WarpFuseDemo(device(), ShaderId::WarpFuseDemoLuma, job, std::bit_cast<uint32_t>(0.5f), 1),
              Status::Ok);
    const SurfaceLock lock(device(), *target);
    std::vector<uint8_t> right;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = kWidth / 2 + 4; x < kWidth; ++x) right.push_back(target->GetPlane()->GetRow<uint8_t>(y)[x]);
    return right;
  };
  const std::vector<uint8_t> zoomed = fused(true, 1);
  EXPECT_EQ(zoomed, fused(false, 0.9f));
  EXPECT_NE(zoomed, fused(false, 1));
}

// The kinds of work that the kernel driver hears of with a pass: the job-tag bits of the submissions it went into.
class PassTags : public Passes {
 protected:
  PassTags() {
    options.host = sim::HostKind::D3d9;
    options.settings = {{Setting::JobTagging, 1}};
  }

  std::set<uint32_t> TagsOf(const std::function<Status()>& pass) { return JobTagsOf(*this, pass); }
};

TEST_F(PassTags, EachPassTellsItsKindOfWork) {
  const Plane& picture = NewPlane({64, 16});
  const Plane& target = NewPlane({64, 16});
  const Plane& chroma = NewPlane({32, 8}, SurfaceFormatId::Xx88);
  const Plane& table = NewPlane({128, 2}, SurfaceFormatId::X32B32G32R32F);
  const Plane& lookup = NewPlane({256, 256}, SurfaceFormatId::Xx88);
  const Plane& ayuv = NewPlane({64, 16}, SurfaceFormatId::Xrgb8888);
  const BltRects rects{{0, 0, 64, 16}, {0, 0, 64, 16}};
  const RectF whole = {0, 0, 64, 16};
  using Tags = std::set<uint32_t>;
  EXPECT_EQ(TagsOf([&] {
              return PelvarUtilityShaderA::Run(device(), target, picture, whole, {0, 0}, 1);
            }),
            Tags{20})
      << "detail enhancement";
  EXPECT_EQ(TagsOf([&] {
              return PelvarColorEnhanceShader::Run(device(), target, picture, lookup, whole, {0, 0});
            }),
            Tags{19})
      << "colour enhancement";
  EXPECT_EQ(TagsOf([&] { return BicubicShader::RunPass41(device(), target, picture, table, rects); }), Tags{21});
  EXPECT_EQ(TagsOf([&] { return BicubicShader::RunPass47(device(), ayuv, ayuv, table, rects); }), Tags{21});
  const CscMatrix matrix(device(), ColorSpaceId::Bt709Full);
  for (const float gamma : {1.0f, 2.2f}) {
    EXPECT_EQ(TagsOf([&] {
                return BicubicShader::RunKernel(
                    device(), {.dst = ayuv, .rects = rects, .matrix = matrix, .gamma = gamma}, picture, chroma, table);
              }),
              (gamma == 1 ? Tags{21} : Tags{21, 25}))
        << "a bicubic conversion to RGB, with gamma " << gamma;
  }
  EXPECT_EQ(TagsOf([&] {
              return TamsikScalingShader::RunPolyphasePass(device(), {ayuv, rects}, picture, chroma, table);
            }),
            Tags{})
      << "the polyphase pass tells none";
  // The smoothing tells the mosquito work and the block work by which of the two it does.
  for (const auto& [mosquito, block, tags] :
       {std::tuple{0.0f, 0.0f, Tags{}}, {0.5f, 0.0f, Tags{27}}, {0.0f, 0.5f, Tags{28}}, {0.5f, 0.5f, Tags{27, 28}}}) {
    const OldivarMosquitoNRShader::Smoothing smoothing{.mosquitoGain = mosquito, .blockGain = block};
    EXPECT_EQ(
        TagsOf([&] { return OldivarMosquitoNRShader::Smooth(device(), target, picture, picture, picture, smoothing); }),
        tags)
        << "smoothing with gains " << mosquito << " and " << block;
  }
  ShaderId id = ShaderId::WarpFuseLuma;
  EXPECT_EQ(TagsOf([&] { return Fuse(id, NewPlane({32, 96}), {0, 0, 32, 96}); }), Tags{31}) << "warp and fuse";
  const WarpFuseShader::Coefficients identity = {1, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(TagsOf([&] {
              return WarpFuseShader::WarpSingleFrame(device(), ShaderId::WarpLuma, {target, picture, whole, identity});
            }),
            Tags{31})
      << "a single warp";
}

// Both passes of the vector-field filter, which cleans the fields of the motion searches, count as frame-rate work.
TEST_F(PassTags, TheVectorFieldFilterTellsFrameRateConversion) {
  constexpr uint32_t kBlocksX = 17, kBlocksY = 9;
  const SurfacePtr field = MakeSurface(device(), kBlocksX * 8, kBlocksY, SurfaceFormatId::Xrgb8888);
  ASSERT_TRUE(field);
  MoravelFRCMvfFilter filter;
  EXPECT_EQ(TagsOf([&] { return filter.Execute(device(), *field, kBlocksX, kBlocksY); }), std::set<uint32_t>{43});
  filter.ReleaseResources(device());
}

// The colour-enhancement filter's chroma pass tells the table's work (vibrance or skin tone) and blue stretch's apart.
class ColorEnhanceTags : public PassTags {
 protected:
  std::set<uint32_t> TagsWith(const std::vector<test::SettingValue>& modes) {
    options.settings.insert(options.settings.end(), modes.begin(), modes.end());
    const SurfacePtr source = MakeSurface(device(), 64, 16, SurfaceFormatId::Nv12);
    const SurfacePtr target = MakeSurface(device(), 64, 16, SurfaceFormatId::Nv12);
    TamsikColorEnhanceFilter filter;
    std::set<uint32_t> tags =
        TagsOf([&] { return filter.Execute(device(), *target, *source, *source, source->GetRect()); });
    filter.ReleaseResources(device());
    std::erase_if(tags, [](uint32_t tag) { return tag != 19 && tag != 26; });
    return tags;
  }
};

TEST_F(ColorEnhanceTags, VibranceAndBlueStretchTellBoth) {
  EXPECT_EQ(TagsWith({{Setting::CmMode_ColorVibrance, 1}, {Setting::CmMode_BlueStretch, 1}}),
            (std::set<uint32_t>{19, 26}));
}
TEST_F(ColorEnhanceTags, VibranceAloneTellsColourEnhancement) {
  EXPECT_EQ(TagsWith({{Setting::CmMode_ColorVibrance, 1}}), std::set<uint32_t>{19});
}
TEST_F(ColorEnhanceTags, SkinToneAloneTellsColourEnhancement) {
  EXPECT_EQ(TagsWith({{Setting::CmMode_FleshtoneEnhance, 1}}), std::set<uint32_t>{19});
}
TEST_F(ColorEnhanceTags, BlueStretchAloneTellsOnlyItself) {
  EXPECT_EQ(TagsWith({{Setting::CmMode_BlueStretch, 1}}), std::set<uint32_t>{26});
}

TEST_F(Passes, GeneratedConstantRowsFollowTheirRules) {
  ShaderConstants decay;
  OldivarMosquitoNRShader::AppendDecayRows(decay, 3, {0.005f, 0.04f});
  ASSERT_EQ(decay.size(), 32u);
  EXPECT_EQ(decay[0].index, 3u);
  EXPECT_EQ(decay[0].x, 1);
  EXPECT_NEAR(decay[10].x, 0.3438, 1e-3);
  EXPECT_NEAR(decay[31].x, 0, 1e-6);
}

// Every compute pass of the table has a body now; what each draws is tested with its filter.
TEST_F(Passes, APassWhosePlanesDoNotMatchItsRowFails) {
  const Plane& constants = NewPlane({1024, 1});
  const Plane& plane = NewPlane({1000, 500});
  for (const ShaderId id : {ShaderId::MotionPlot, ShaderId::MotionSearchVer2}) {
    ExpectAssertion("RunComputePass");
    EXPECT_EQ(RunComputePass(device(), id, {constants, constants, {plane, plane}, {plane}, {5, 9}}), Status::Fail);
  }
}

// The block search binds its candidates and records as many as the planes' widths hold, not their pitches: a launch
// of more groups than the record plane holds leaves the plane's padding as it was.
TEST_F(Passes, TheBlockSearchReachesNoFurtherThanItsPlanesWidths) {
  constexpr uint32_t kRecords = 5, kGroups = 8, kKept = 0x55;
  const auto blank = [&](Size size, SurfaceFormatId format, int value) -> const Plane& {
    const Plane& plane = NewPlane(size, format);
    const SurfaceLock lock(device(), *m_surfaces.back());
    std::memset(lock.Data(), value, size_t{plane.GetPitchInFormat(PlaneFormat::R8)} * size.height);
    return plane;
  };
  const Plane& constants = blank({1024, 1}, SurfaceFormatId::X8, 0);
  const Plane& picture = blank({64, 16}, SurfaceFormatId::X8, 0);
  const Plane& candidates = blank({4 * kGroups, 1}, SurfaceFormatId::Xrgb8888, 0);
  const Plane& results = blank({8 * kRecords, 1}, SurfaceFormatId::Xrgb8888, kKept);
  const uint32_t pitch = results.GetPitchInFormat(PlaneFormat::R8);
  ASSERT_GE(pitch, 32 * kGroups);
  ASSERT_EQ(BlockSearchShader().Run(device(), {results, picture, picture, candidates, constants, constants}, {kGroups}),
            Status::Ok);
  device().GetGraphicsCmdBuf().Flush();
  const SurfaceLock lock(device(), *m_surfaces.back());
  const std::span<const uint8_t> row(lock.Data<uint8_t>(), pitch);
  EXPECT_NE(row[0], kKept);
  EXPECT_EQ(std::ranges::count(row.subspan(32 * kRecords), kKept), pitch - 32 * kRecords);
}

// The auxiliary motion pass makes the next coarser level of the search's pyramid: each pixel the rounded mean of a
// 2 x 2 block of the finer level, whose last row and column repeat past its edge, the rows packed one after another.
TEST_F(Passes, TheAuxiliaryMotionPassHalvesAPyramidLevel) {
  constexpr uint32_t kWidth = 21, kHeight = 5, kOutWidth = 16, kOutHeight = 3;
  const auto finer = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 11 + y * 50 + (x % 3) * 7); };
  Surface& source = *m_surfaces.emplace_back(MakeSurface(device(), 32, kHeight, SurfaceFormatId::X8, kReadable));
  Surface& output =
      *m_surfaces.emplace_back(MakeSurface(device(), kOutWidth, kOutHeight, SurfaceFormatId::X8, kReadable));
  {
    const SurfaceLock lock(device(), source);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < 32; ++x) source.GetPlane()->GetRow<uint8_t>(y)[x] = finer(std::min(x, kWidth - 1), y);
  }
  ConstantBuffer grid, arguments;
  ASSERT_EQ(WriteDispatchConstants(device(), grid, 1, kOutHeight, 1, 1), Status::Ok);
  ASSERT_EQ(
      arguments.Write(device(), PyramidReduceConstants{.output = {kOutWidth, kOutHeight}, .source = {kWidth, kHeight}}),
      Status::Ok);
  EXPECT_EQ(OldivarMotionEstimationAuxShader::Run(device(), *output.GetPlane(), *source.GetPlane(), grid.GetPlane(),
                                                  arguments.GetPlane()),
            Status::Ok);
  grid.ReleaseResources(device());
  arguments.ReleaseResources(device());

  const SurfaceLock lock(device(), output);
  for (uint32_t y = 0; y < kOutHeight; ++y) {
    for (uint32_t x = 0; x < kOutWidth; ++x) {
      const uint32_t left = std::min(2 * x, kWidth - 1), right = std::min(2 * x + 1, kWidth - 1);
      const uint32_t top = 2 * y, bottom = std::min(2 * y + 1, kHeight - 1);
      const uint32_t sum = finer(left, top) + finer(right, top) + finer(left, bottom) + finer(right, bottom);
      EXPECT_EQ(lock.Data<uint8_t>()[y * kOutWidth + x], (sum + 2) / 4) << x << ", " << y;
    }
  }
}

// The shader self-test runs the auxiliary motion pass on a pattern of its own and checks it, on the chips whose
// tables hold the program. The driver has no data for the other tests.
TEST_F(Passes, TheSelfTestChecksTheAuxiliaryMotionPass) {
  const auto pChannel = host().OpenChannel(profile::kShaderTestChannel);
  const auto pSurface = host().CreateSurface({sim::Format::Nv12, 32, 32});
  EXPECT_EQ(pChannel->Call({.function = 72, .surfaces = {pSurface.get()}}), HResult::Ok);
  EXPECT_EQ(pChannel->Call({.function = 74, .surfaces = {pSurface.get()}}), HResult::Fail);
}

}  // namespace
}  // namespace zyl
