// The compute road of image stabilisation: the border-fill kernels that warp the shown frame, the steadied picture
// that they make through the video processor, a source that changes size under both warps, and the motion vectors
// that the estimator hands to the vector-field filter.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "core/video/video_process_params.h"
#include "shaders/block_search_records.h"
#include "sim/kernel/log_device.h"
#include "support/clips.h"
#include "support/filter_rig.h"
#include "support/shake.h"
#include "support/tuning_tool.h"
#include "vp/filters/motion/motion_estimation_filter_ver2.h"
#include "vp/filters/motion/warp_fuse_filter.h"
#include "vp/filters/passes/warp_fuse_shader.h"

namespace zyl::test {
namespace {

constexpr uint32_t kWidth = 320, kHeight = 180;

// Detail in every pixel and no pattern that repeats within a few pixels, in all three planes.
Picture Detailed() {
  return Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>((x * 7 + y * 13) % 220 + 16), static_cast<float>((x * 5 + y * 3) % 200 + 28),
                 static_cast<float>((x * 3 + y * 11) % 200 + 28), 255};
  });
}

class BorderFillKernels : public FilterRig {
 protected:
  BorderFillKernels() { options.settings = {{Setting::EnableComputeShaders, 1}}; }

  // Every frame of the history moved `shift` luma pixels to the left.
  static MotionRecord Shifted(float shift) {
    MotionRecord record{.zoom = 1, .valid = true};
    for (MotionRecord::Model& model : record.models)
      model = {1, 0, 0, shift / kWidth, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return record;
  }
};
// 141 has the border-fill object of 130, but not its kernels.
INSTANTIATE_CHIPS(BorderFillKernels, (std::vector<ChipId>{{130, 80}, {141, 1}}));

// At 320 x 180 the border is 4 luma rows and columns. A warp by whole pixels reads the frame as it is; where the warp
// lands beyond the trusted area, the nearest trusted column shows, and in the border the frame's own edge.
TEST_P(BorderFillKernels, AWholePixelWarpMovesTheFrameAndRepeatsItsTrustedEdge) {
  constexpr int32_t kShift = 6, kBorder = 4;
  Surface& source = Upload(Detailed());
  Surface& target = Blank(Format::Nv12, kWidth, kHeight);
  OldivarWarpFuseFilter filter;
  const Status status = filter.Execute(device(), target, source, {0, 0, kWidth, kHeight}, Shifted(kShift), {});
  filter.ReleaseResources(device());
  if (GetParam().family != 130) {
    EXPECT_EQ(status, Status::Fail) << "no kernels on this chip";
    return;
  }
  ASSERT_EQ(status, Status::Ok);
  const Picture in = Read(source), out = Read(target);

  // Where each pixel of the output reads, in a plane of `size` with `border` rows and columns untrusted on each side.
  const auto read = [](int32_t x, int32_t y, int32_t shift, Int2 size, int32_t border) {
    const bool inner = x >= border && x < size.x - border && y >= border && y < size.y - border;
    return std::min(x + shift, inner ? size.x - border - 1 : size.x - 1);
  };
  for (int32_t y = 0; y < int32_t{kHeight}; y += 7) {
    for (int32_t x = 0; x < int32_t{kWidth}; ++x) {
      const int32_t from = read(x, y, kShift, {kWidth, kHeight}, kBorder);
      ASSERT_NEAR(out.Get(x, y)[0], in.Get(from, y)[0], 1) << x << ", " << y;
    }
  }
  // Chroma moves half as far, in a plane of half the size and border.
  for (int32_t y = 0; y < int32_t{kHeight}; y += 14) {
    for (int32_t x = 0; x < int32_t{kWidth / 2}; ++x) {
      const int32_t from = read(x, y / 2, kShift / 2, {kWidth / 2, kHeight / 2}, kBorder / 2);
      ASSERT_NEAR(out.Get(2 * x, y)[1], in.Get(2 * from, y)[1], 1) << x << ", " << y;
      ASSERT_NEAR(out.Get(2 * x, y)[2], in.Get(2 * from, y)[2], 1) << x << ", " << y;
    }
  }
}

// The programs fill the borders where the kernels are not asked for, though the chip has them (141 is asked, by the
// setting's absence, not to use them), and where the chip has none, though they are asked for (110).
class BorderFillPrograms : public BorderFillKernels {
 protected:
  BorderFillPrograms() { options.settings = {{Setting::EnableComputeShaders, GetParam().family == 110 ? 1u : 0u}}; }
};
INSTANTIATE_CHIPS(BorderFillPrograms, (std::vector<ChipId>{{110, 20}, {141, 1}}));

TEST_P(BorderFillPrograms, AWholePixelWarpMovesTheFrame) {
  constexpr int32_t kShift = 6, kBorder = 4;
  Surface& source = Upload(Detailed());
  Surface& target = Blank(Format::Nv12, kWidth, kHeight);
  OldivarWarpFuseFilter filter;
  const Status status = filter.Execute(device(), target, source, {0, 0, kWidth, kHeight}, Shifted(kShift), {});
  filter.ReleaseResources(device());
  ASSERT_EQ(status, Status::Ok);
  const Picture in = Read(source), out = Read(target);
  for (int32_t y = kBorder; y < int32_t{kHeight} - kBorder; y += 7)
    for (int32_t x = kBorder; x < int32_t{kWidth} - kBorder - kShift; ++x)
      ASSERT_NEAR(out.Get(x, y)[0], in.Get(x + kShift, y)[0], 1) << x << ", " << y;
}

// Where the record does not allow fusing, or the mode has no fuse, the shown frame is warped alone and what it does not
// cover takes the blit's background colour, its 16-bit components scaled to the picture's.
class SingleFrameWarp : public BorderFillKernels {
 protected:
  SingleFrameWarp() {
    options.settings = {{Setting::EnableComputeShaders, GetParam().family == 110 ? 1u : 0u}, {Setting::TPActive, 1}};
  }
};
INSTANTIATE_CHIPS(SingleFrameWarp, (std::vector<ChipId>{{110, 20}, {141, 1}}));

TEST_P(SingleFrameWarp, WithoutAFuseTheFrameIsWarpedAloneOverTheBackground) {
  constexpr int32_t kShift = 6, kBorder = 4;
  VideoProcessParamsBlt blt;
  blt.backgroundColor = {.alpha = 0xffff, .y = 0x5000, .cr = 0xa000, .cb = 0x3000};
  const float kLuma = 0x5000 * 255.0f / 65535, kCb = 0x3000 * 255.0f / 65535, kCr = 0xa000 * 255.0f / 65535;
  struct Case {
    bool fuseAllowed;
    float mode;
  };
  for (const auto [fuseAllowed, mode] : {Case{false, 3}, Case{true, 1}, Case{true, 5}, Case{true, 0}}) {
    TuningTool tool;
    tool.Set({{"WarpFuseMode", mode}});
    Surface& source = Upload(Detailed());
    Surface& target = Blank(Format::Nv12, kWidth, kHeight);
    MotionRecord record = Shifted(kShift);
    record.valid = fuseAllowed;
    OldivarWarpFuseFilter filter;
    const Status status = filter.Execute(device(), target, source, {0, 0, kWidth, kHeight}, record, blt);
    filter.ReleaseResources(device());
    tool.Set({});
    ASSERT_EQ(status, Status::Ok) << mode;
    const Picture in = Read(source), out = Read(target);
    // A pixel reads from its centre, 6 to the right; the frame is trusted up to 4 pixels from each edge.
    for (int32_t y = 0; y < int32_t{kHeight}; y += 3) {
      for (int32_t x = 0; x < int32_t{kWidth}; x += 3) {
        const bool covered =
            x <= int32_t{kWidth} - kBorder - kShift - 1 && y >= kBorder && y < int32_t{kHeight} - kBorder;
        const float expected = covered ? in.Get(x + kShift, y)[0] : kLuma;
        ASSERT_NEAR(out.Get(x, y)[0], expected, 1) << x << ", " << y << " in mode " << mode << ", " << fuseAllowed;
      }
    }
    // Chroma: half the shift and the border, in the plane's own pixels.
    for (int32_t y = 0; y < int32_t{kHeight} / 2; y += 2) {
      const int32_t x = kWidth / 2 - 2;
      ASSERT_NEAR(out.Get(2 * x, 2 * y)[1], kCb, 1) << y;
      ASSERT_NEAR(out.Get(2 * x, 2 * y)[2], kCr, 1) << y;
      const bool inside = y >= kBorder / 2 && y < int32_t{kHeight} / 2 - kBorder / 2;
      ASSERT_NEAR(out.Get(2 * 20, 2 * y)[1], inside ? in.Get(2 * (20 + kShift / 2), 2 * y)[1] : kCb, 1) << y;
    }
  }
}

TEST(BorderFillKernelLaunch, CoversTheRectangleInGroupsOfEight) {
  struct Case {
    RectF rect;
    WorkSize::Extent global;
  };
  const Case kCases[] = {{{0, 0, 1920, 1080}, {1920, 1080, 1}},
                         {{0, 0, 1918, 1078}, {1920, 1080, 1}},
                         {{0, 0, 960, 540}, {960, 544, 1}},
                         {{5, 3, 10, 4}, {8, 8, 1}}};
  for (const Case& c : kCases) {
    const WorkSize work = WarpFuseShader::KernelWorkSize(c.rect);
    EXPECT_EQ(work.global, c.global) << c.rect.right << " x " << c.rect.bottom;
    EXPECT_EQ(work.local, (WorkSize::Extent{8, 8, 1}));
    EXPECT_EQ(work.dimensions, 3u);
  }
}

// The kernels show the newest measured frame by its own transform, through the video processor at zoom 1.
class SteadiedByKernels : public DeviceTest {
 protected:
  SteadiedByKernels() {
    options.chip = {130, 80};
    options.settings = {{Setting::CmSupp_CameraShake, 3},       {Setting::CmMode_CameraShake, 2},
                        {Setting::PAVONextVideoSettings_NA, 1}, {Setting::CameraShakeZoom_DEF, 100},
                        {Setting::CameraShakeDelay_DEF, 5},     {Setting::EnableComputeShaders, 1}};
  }
};

TEST_F(SteadiedByKernels, TheShakenPictureIsSteadied) {
  const auto [input, output] = PlayShaken(host(), 48, 32, 1);
  EXPECT_GE(output, 33) << "input " << input << " dB, steadied " << output << " dB";
}

// The fine search, asked for through the tuning tool, with its vectors exported or not.
class VectorExport : public FilterRig {
 protected:
  VectorExport() { options.settings = {{Setting::TPActive, 1}}; }
  void TearDown() override { tool.Set({}); }

  // Texture that moves 2 pixels left, but for one block that stands still.
  static Picture Frame(int step) {
    return Picture::Paint(Format::Nv12, 160, 96, [&](uint32_t px, uint32_t py) {
      const bool odd = px >= 64 && px < 96 && py >= 32 && py < 64;
      const float x = static_cast<float>(px) + static_cast<float>(step) * (odd ? 0.0f : 2.0f), y = py;
      return Pixel{128 + 50 * std::sin(0.35f * x) * std::cos(0.3f * y) + 30 * std::sin(0.13f * x + 0.21f * y), 128, 128,
                   255};
    });
  }

  // The finest level's vectors after two frames, left as the search gave them.
  std::vector<Int2> SearchedVectors(bool exported) {
    tool.Set({{"MeFineModeA", 1}, {"MeHalfPel", 0}, {"MeExportVectors", exported ? 1.0f : 0.0f}});
    OldivarMotionEstimationFilterVer2 filter;
    MotionRecord record;
    for (int step = 0; step < 2; ++step)
      EXPECT_EQ(filter.Execute(device(), Upload(Frame(step)), record, false), Status::Ok);
    const MotionLevelParams& level = (*record.searched.pLevels)[0];
    m_blocks = {static_cast<int32_t>(level.blocksX), static_cast<int32_t>(level.blocksY)};
    std::vector<Int2> vectors;
    {
      const SurfaceLock lock(device(), *filter.GetResultSurface(0));
      EXPECT_TRUE(lock);
      const auto* records = lock.Data<MotionSearchBlockResult>();
      for (uint32_t i = 0; i < level.blocksX * level.blocksY; ++i) vectors.push_back(records[i].motion);
    }
    filter.ReleaseResources(device());
    return vectors;
  }

  // Component by component, the median of the 3 x 3 blocks around each, the field's edge repeated.
  std::vector<Int2> Median(const std::vector<Int2>& field) const {
    std::vector<Int2> filtered(field.size());
    for (int32_t y = 0; y < m_blocks.y; ++y) {
      for (int32_t x = 0; x < m_blocks.x; ++x) {
        std::array<int32_t, 9> xs{}, ys{};
        for (int32_t k = 0; k < 9; ++k) {
          const int32_t bx = std::clamp(x + k % 3 - 1, 0, m_blocks.x - 1),
                        by = std::clamp(y + k / 3 - 1, 0, m_blocks.y - 1);
          xs[k] = field[by * m_blocks.x + bx].x;
          ys[k] = field[by * m_blocks.x + bx].y;
        }
        std::ranges::sort(xs);
        std::ranges::sort(ys);
        filtered[y * m_blocks.x + x] = {xs[4], ys[4]};
      }
    }
    return filtered;
  }

  TuningTool tool;
  Int2 m_blocks{};
};
INSTANTIATE_CHIPS(VectorExport, (std::vector<ChipId>{{141, 1}}));

TEST_P(VectorExport, EachSearchedLevelIsCleanedByTheVectorFieldFilter) {
  const std::vector<Int2> raw = SearchedVectors(false);
  const std::vector<Int2> exported = SearchedVectors(true);
  ASSERT_NE(Median(raw), raw) << "the odd block must stand out";
  EXPECT_EQ(exported, Median(raw));
}

// The debug overlay draws the stabiliser's status and flag words into the lower right corner of the warped luma.
class DebugOverlay : public FilterRig {
 protected:
  DebugOverlay() { options.settings = {{Setting::TPActive, 1}}; }
  void TearDown() override { tool.Set({}); }

  struct Probe {
    int32_t dx, dy;  // from the rectangle's right and bottom
    float luma;
  };
  // Warps a flat frame with the identity and reads the probes, which name what each layout draws there. Without a
  // layout the setting is left unset.
  // On a picture 160 wide and `height` high.
  void ExpectOverlay(std::optional<float> layout, uint32_t status, uint32_t flags, std::initializer_list<Probe> probes,
                     uint32_t height = 96) {
    constexpr uint32_t kW = 160;
    const uint32_t kH = height;
    if (layout) {
      tool.Set({{"WarpFuseOverlay", 1}, {"WarpFuseOverlayLayout", *layout}});
    } else {
      tool.Set({{"WarpFuseOverlay", 1}});
    }
    MotionRecord record{.zoom = 1, .valid = true};
    for (MotionRecord::Model& model : record.models) model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    record.models[0][2] = static_cast<float>(status);
    record.models[0][6] = static_cast<float>(flags);
    Surface& source = Upload(Picture::Solid(Format::Nv12, kW, kH, {kFlat, 128, 128, 255}));
    Surface& target = Blank(Format::Nv12, kW, kH);
    OldivarWarpFuseFilter filter;
    ASSERT_EQ(filter.Execute(device(), target, source, {0, 0, kW, static_cast<float>(kH)}, record, {}), Status::Ok);
    filter.ReleaseResources(device());
    const Picture out = Read(target);
    for (const auto [dx, dy, luma] : probes) {
      EXPECT_EQ(
          out.Get(static_cast<uint32_t>(int32_t{kW} + dx), static_cast<uint32_t>(static_cast<int32_t>(kH) + dy))[0],
          luma)
          << "layout " << layout.value_or(0) << " at R" << dx << ", B" << dy;
    }
    EXPECT_EQ(out.Get(kW - 60, kH - 40)[0], kFlat) << "beside the overlay";
  }

  static constexpr float kBlack = 0, kGrey = 0x88, kWhite = 0xff, kDark = 0x44, kFlat = 50;
  TuningTool tool;
};
INSTANTIATE_CHIPS(DebugOverlay, PixelShaderChips());

// Layout 2: four bars of four bits of the status word (5, 15, 0, 0), flags 0 to 4 above them, a mark for each model
// and the flag word's level bar (3) beside them, on a black frame 34 columns wide and 79 rows high. It is the layout
// drawn when none is set.
TEST_P(DebugOverlay, TheSecondLayoutShowsTheStatusFieldsFlagsMarksAndLevel) {
  ExpectOverlay(std::nullopt, 5 | 15 << 4, 1 | 1 << 4 | 1 << 5 | 3 << 16,
                {{-26, -20, kWhite},
                 {-26, -50, kGrey},
                 {-21, -70, kWhite},
                 {-16, -50, kGrey},  // bars
                 {-26, -76, kWhite},
                 {-21, -76, kBlack},
                 {-31, -76, kWhite},  // flags
                 {-31, -71, kWhite},
                 {-31, -66, kBlack},  // marks
                 {-31, -12, kDark},
                 {-31, -30, kGrey},
                 {-20, -79, kBlack},
                 {-34, -40, kBlack},
                 {-35, -40, kFlat},
                 {-20, -80, kFlat}});  // level, frame and beside it
}

// The second layout needs 80 rows: on a picture of 80 it is drawn, on one of 79 nothing is.
TEST_P(DebugOverlay, TheSecondLayoutNeedsEightyRows) {
  ExpectOverlay(2, 5, 0, {{-26, -20, kWhite}}, 80);
  ExpectOverlay(2, 5, 0, {{-26, -20, kFlat}}, 79);
}

// Layout 1, four models: the first four-bit field (13), each model's share (2, 0, 4, 0) with its counted mark, the
// share of the rest (4) and the first two flags.
TEST_P(DebugOverlay, TheFirstLayoutShowsEachModelsShareAndMark) {
  ExpectOverlay(1, 13 | 2 << 8 | 1 << 11 | 4 << 16, 2,
                {{-11, -50, kWhite},
                 {-11, -70, kGrey},  // the first field
                 {-41, -12, kWhite},
                 {-41, -30, kGrey},
                 {-41, -46, kWhite},  // model 0 and its mark
                 {-36, -12, kGrey},
                 {-36, -46, kBlack},
                 {-31, -20, kWhite},  // models 1 and 2
                 {-21, -20, kDark},
                 {-21, -35, kGrey},  // the rest
                 {-16, -76, kWhite},
                 {-11, -76, kBlack},
                 {-44, -60, kBlack},
                 {-45, -60, kFlat}});  // flags, frame and beside it
}

// The debug override puts its own transform in place of the newest frame's: s·cos a, −s·sin a, 1 − the x value as
// the shift, s·sin a, s·cos a, 1 − the y value, with a = the angle value × 3.14 / 360. The picture is the one that the
// same transform in the record makes.
// Dropped while it still holds its shader object and its filter table, the filter says so once for each, in the plain
// words of its destructor.
class WarpFuseTeardown : public FilterRig {};
INSTANTIATE_CHIPS(WarpFuseTeardown, PixelShaderChips());

TEST_P(WarpFuseTeardown, ADestructorReportsTheShaderAndTheTableApart) {
  MotionRecord record{.zoom = 1, .valid = true};
  for (MotionRecord::Model& model : record.models) model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  Surface& source = Upload(Picture::Solid(Format::Nv12, 64, 32, {50, 128, 128, 255}));
  Surface& target = Blank(Format::Nv12, 64, 32);
  auto pFilter = std::make_unique<OldivarWarpFuseFilter>();
  ASSERT_EQ(pFilter->Execute(device(), target, source, {0, 0, 64, 32}, record, {}), Status::Ok);
  static_cast<void>(kernel().GetLogDevice().TakeAssertions());

  pFilter.reset();
  uint32_t reports = 0;
  for (const std::string& text : kernel().GetLogDevice().TakeAssertions()) {
    if (!text.starts_with("OldivarWarpFuseFilter::~OldivarWarpFuseFilter : ")) continue;
    ++reports;
    EXPECT_TRUE(text.ends_with("Assertion failed")) << text;
  }
  EXPECT_EQ(reports, 2u);
}

class TransformOverride : public FilterRig {
 protected:
  TransformOverride() { options.settings = {{Setting::TPActive, 1}}; }
  void TearDown() override { tool.Set({}); }

  static MotionRecord Identity() {
    MotionRecord record{.zoom = 1, .valid = true};
    for (MotionRecord::Model& model : record.models) model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return record;
  }
  Picture Warped(Surface& source, const MotionRecord& record) {
    Surface& target = Blank(Format::Nv12, kWidth, kHeight);
    OldivarWarpFuseFilter filter;
    EXPECT_EQ(filter.Execute(device(), target, source, {0, 0, kWidth, kHeight}, record, {}), Status::Ok);
    filter.ReleaseResources(device());
    return Read(target);
  }

  TuningTool tool;
};
INSTANTIATE_CHIPS(TransformOverride, (std::vector<ChipId>{{141, 1}}));

TEST_P(TransformOverride, TheOverrideWarpsAsTheSameTransformInTheRecord) {
  constexpr float kScale = 1.03f, kAngleValue = 20, kShiftX = 1.0f / 64, kShiftY = -1.0f / 128;
  const float a = kAngleValue * 3.14f / 360;
  Surface& source = Upload(Detailed());
  MotionRecord direct = Identity();
  direct.models[0] = {kScale * std::cos(a),
                      -kScale * std::sin(a),
                      0,
                      kShiftX,
                      kScale * std::sin(a),
                      kScale * std::cos(a),
                      0,
                      kShiftY,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      1};
  const Picture expected = Warped(source, direct);
  const Picture still = Warped(source, Identity());
  ASSERT_NE(expected.Get(kWidth / 4, kHeight / 4)[0], still.Get(kWidth / 4, kHeight / 4)[0]);

  tool.Set({{"WarpFuseTransformOverride", 1},
            {"WarpFuseOverrideScale", kScale},
            {"WarpFuseOverrideAngle", kAngleValue},
            {"WarpFuseOverrideShiftX", 1 - kShiftX},
            {"WarpFuseOverrideShiftY", 1 - kShiftY}});
  const Picture overridden = Warped(source, Identity());
  for (uint32_t y = 0; y < kHeight; y += 3)
    for (uint32_t x = 0; x < kWidth; x += 3) ASSERT_EQ(overridden.Get(x, y), expected.Get(x, y)) << x << ", " << y;
}

// A demo split set by tuning runs the side-by-side pass in place of the fusion: at a split of 0.5 the left quarter
// shows the frame as it came and the rest the fused picture.
TEST_P(TransformOverride, ATunedDemoSplitShowsTheFrameAsItCameLeftOfTheSplit) {
  Surface& source = Upload(Detailed());
  MotionRecord shifted = Identity();
  for (MotionRecord::Model& model : shifted.models) model[3] = 8.0f / kWidth;
  const Picture fused = Warped(source, shifted);
  tool.Set({{"WarpFuseDemoSplit", 0.5f}});
  const Picture demo = Warped(source, shifted);
  const Picture input = Read(source);
  ASSERT_NE(fused.Get(40, 90), input.Get(40, 90));
  for (uint32_t y = 8; y < kHeight - 8; y += 5) {
    for (uint32_t x = 8; x < kWidth / 4 - 2; x += 5) ASSERT_EQ(demo.Get(x, y), input.Get(x, y)) << x << ", " << y;
    for (uint32_t x = kWidth / 4 + 2; x < kWidth - 8; x += 5)
      ASSERT_EQ(demo.Get(x, y), fused.Get(x, y)) << x << ", " << y;
  }
}

// With the split-screen demo on, a cropped fusion moves its margins left by the crop and keeps the fused area's right
// edge where the rectangle's is; without it, the crop narrows the fused area on both sides. Past the margins no frame
// lands, so where the fusion runs the fill shows, black with grey chroma, and where it does not the shown frame.
class CroppedFusion : public FilterRig {
 protected:
  static constexpr uint32_t kW = 64, kH = 32;
  static constexpr std::array<float, 3> kShown = {100, 90, 160}, kFill = {16, 128, 128};

  std::array<float, 3> PixelNearTheRightEdge() {
    MotionRecord record{.zoom = 1, .extraBorder = {8, 2}, .extraBorderValid = true, .valid = true};
    for (MotionRecord::Model& model : record.models) model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Surface& source = Upload(Picture::Solid(Format::Nv12, kW, kH, {kShown[0], kShown[1], kShown[2], 255}));
    Surface& target = Blank(Format::Nv12, kW, kH);
    OldivarWarpFuseFilter filter;
    EXPECT_EQ(filter.Execute(device(), target, source, {0, 0, kW, kH}, record, {}), Status::Ok);
    filter.ReleaseResources(device());
    const Picture out = Read(target);
    EXPECT_EQ(out.Get(10, 16)[0], kShown[0]) << "inside the margins";
    const auto edge = out.Get(kW - 4, 16);
    return {edge[0], edge[1], edge[2]};
  }
};
INSTANTIATE_CHIPS(CroppedFusion, (std::vector<ChipId>{{110, 20}}));

TEST_P(CroppedFusion, TheCropNarrowsTheFusedArea) { EXPECT_EQ(PixelNearTheRightEdge(), kShown); }

class CroppedDemoFusion : public CroppedFusion {
 protected:
  CroppedDemoFusion() { options.settings = {{Setting::CmSupp_DemoMode, 2}, {Setting::CmMode_DemoMode, 2}}; }
};
INSTANTIATE_CHIPS(CroppedDemoFusion, (std::vector<ChipId>{{110, 20}}));

TEST_P(CroppedDemoFusion, TheFusedAreaKeepsTheRectanglesRightEdge) { EXPECT_EQ(PixelNearTheRightEdge(), kFill); }

// The second stabiliser leaves the demo on while the side-by-side view is off.
class CroppedDemoFusionStabilised : public CroppedFusion {
 protected:
  CroppedDemoFusionStabilised() {
    options.settings = {{Setting::CmSupp_DemoMode, 2},
                        {Setting::CmMode_DemoMode, 2},
                        {Setting::CmSupp_CameraShake, 3},
                        {Setting::CmMode_CameraShake, 2}};
  }
};
INSTANTIATE_CHIPS(CroppedDemoFusionStabilised, (std::vector<ChipId>{{110, 20}}));

TEST_P(CroppedDemoFusionStabilised, TheFusedAreaKeepsTheRectanglesRightEdge) {
  EXPECT_EQ(PixelNearTheRightEdge(), kFill);
}

// With results two frames late, the history lists the frames from two calls back, oldest last: on a full ring the
// sixth entry is the frame of seven calls before, whose slot is rewritten only after the passes, and the seventh
// repeats it. Shown at position 5, that frame fills the picture.
class DelayedHistory : public FilterRig {};
INSTANTIATE_CHIPS(DelayedHistory, (std::vector<ChipId>{{110, 20}}));

TEST_P(DelayedHistory, TheSixthEntryIsTheOldestFrameOfAFullRing) {
  constexpr uint32_t kW = 64, kH = 32;
  struct Case {
    uint32_t centre;
    float shown;  // the luma of the frame of that call
  };
  for (const auto [centre, shown] : {Case{5, 20}, Case{6, 20}, Case{4, 30}, Case{0, 70}}) {
    MotionRecord record{.zoom = 1, .delay = centre, .resultDelay = 2, .valid = true};
    for (MotionRecord::Model& model : record.models) model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    OldivarWarpFuseFilter filter;
    Surface& target = Blank(Format::Nv12, kW, kH);
    for (uint32_t call = 0; call < 8; ++call) {
      Surface& source = Upload(Picture::Solid(Format::Nv12, kW, kH, {20.0f + 10.0f * call, 128, 128, 255}));
      ASSERT_EQ(filter.Execute(device(), target, source, {0, 0, kW, kH}, record, {}), Status::Ok);
    }
    filter.ReleaseResources(device());
    EXPECT_EQ(Read(target).Get(kW / 2, kH / 2)[0], shown) << "shown at " << centre;
  }
}

// One processor whose source changes size at each step of the stabiliser's history, on both warps: every blit succeeds
// and shows its frame.
class SizeChanges : public DeviceTest, public testing::WithParamInterface<bool> {
 protected:
  SizeChanges() {
    options.chip = {130, 80};
    options.settings = {{Setting::CmSupp_CameraShake, 3},
                        {Setting::CmMode_CameraShake, 2},
                        {Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::EnableComputeShaders, GetParam() ? 1u : 0u}};
  }
};
INSTANTIATE_TEST_SUITE_P(Warp, SizeChanges, testing::Bool(),
                         [](const auto& info) { return info.param ? "ByKernels" : "ByPixelPrograms"; });

TEST_P(SizeChanges, EveryBlitShowsItsFrame) {
  constexpr std::array<Size, 10> kSizes = {{{322, 182},
                                            {322, 182},
                                            {160, 90},
                                            {322, 182},
                                            {322, 182},
                                            {66, 66},
                                            {160, 90},
                                            {160, 90},
                                            {160, 90},
                                            {322, 182}}};
  const auto processor = host().CreateProcessor({322, 182, 322, 182});
  const Picture still = ShakeBackdrop();
  int steadied = 0;
  for (uint32_t i = 0; i < kSizes.size(); ++i) {
    const auto [width, height] = kSizes[i];
    const Picture frame = Shaken(still, static_cast<int>(i) + 1, {.width = width, .height = height}).back();
    const auto source = host().Upload(frame);
    const auto target = host().CreateSurface({Format::Nv12, width, height});
    processor->Blit(*target, {.pSurface = source.get(), .inputFrame = i}, {.frame = i});
    const double psnr = Psnr(target->ReadBack(), frame);
    EXPECT_GE(psnr, 14) << "frame " << i << ", " << width << " x " << height;
    steadied += psnr < 60;
  }
  EXPECT_GE(steadied, 3) << "frames that the stabiliser moved";
}

}  // namespace
}  // namespace zyl::test
