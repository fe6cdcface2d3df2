// The HDR scaling filter on its own: a frame that meets a failure reports it, and the next frame is whole.
#include "core/blt/blt_filters.h"
#include "core/video/video_process_params.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/surfaces.h"
#include "support/tuning_tool.h"
#include "vp/filters/hdr/moravel_hdr_scaling_filter.h"
#include "vp/filters/hdr/pq_tone_mapping_filter.h"
#include "vp/hdr/pq_code.h"
#include "vp/qad_visualizer.h"
#include "zyl/settings.h"

namespace zyl::test {
namespace {

class HdrScaling : public FilterRig {
 protected:
  HdrScaling() {
    blt.format.transfer = TransferFunction::Pq;
    blt.sourceColor = {true, ColorPrimaries::Bt2020, ColorRange::Studio, TransferFunction::Pq};
    blt.destinationColor = {true, ColorPrimaries::Bt709, ColorRange::Studio, TransferFunction::Gamma22};
    blt.streamHdr = HdrMetadata{.maxLuminance = 1000};
    blt.displayHdr = HdrMetadata{.maxLuminance = 100, .changed = &announced};
  }

  // Two frames through a new filter, the first perhaps under a failure; the second must succeed.
  Picture TwoFrames(Format format, FailureSweep* pSweep) {
    announced = 1;
    Surface& src = Upload(Gradient(Format::P010, 64, 32));
    Surface& dst = Blank(format, 48, 24);
    const CscMatrix matrix(ColorSpaceId::Bt2020Studio);
    const BltScaler::HdrJob job{dst, src, dst.GetRect(), src.GetRect(), matrix, blt, BltScaler::kDefaultMode};
    const auto pFilter = device().GetFactory().CreateScalingFilter();
    const auto frame = [&] {
      return IsYuv(format) ? pFilter->ScaleToYuv(device(), job) : pFilter->ScaleToRgb(device(), job);
    };
    return AfterAFailedFrame(pSweep, *pFilter, dst, frame, 1);
  }

  VideoProcessParamsBlt blt;
  uint32_t announced = 1;
};
INSTANTIATE_CHIPS(HdrScaling, (std::vector<sim::ChipId>{{130, 80}, {143, 40}}));

TEST_P(HdrScaling, AFailedFrameLeavesTheNextWhole) {
  AllowAssertions();
  for (Format format : {Format::Nv12, Format::Xrgb}) {
    SCOPED_TRACE(NameOf(format));
    const Picture expected = TwoFrames(format, nullptr);
    EXPECT_EQ(announced, 0u) << "the new display metadata were taken";
    for (Failing failing : {Failing::Allocations, Failing::Callbacks}) {
      for (FailureSweep sweep(failing); sweep.Next();) EXPECT_THAT(TwoFrames(format, &sweep), SamePixels(expected));
    }
  }
}

// The RGB pictures of the half-float and ten-bit kinds go to YUV by their own kernels.
TEST_P(HdrScaling, RgbSourcesReachYuv) {
  blt.sourceColor = {true, ColorPrimaries::Bt709, ColorRange::Full, TransferFunction::Linear};
  blt.destinationColor = {true, ColorPrimaries::Bt709, ColorRange::Studio, TransferFunction::Gamma22};
  blt.streamHdr = HdrMetadata{.maxLuminance = 100};
  const Picture grey = Picture::Solid(Format::Rgba16F, 32, 16, {0.18f * 255, 0.18f * 255, 0.18f * 255, 255});
  Surface& src = Upload(grey, SurfaceFormatId::R16G16B16A16F);
  Surface& dst = Blank(Format::Nv12, 32, 16);
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  const auto pFilter = device().GetFactory().CreateScalingFilter();
  EXPECT_EQ(pFilter->ScaleToYuv(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}), Status::Ok);
  // 18 % of the display's white through the BT.709 OETF.
  EXPECT_THAT(Read(dst).Get(8, 8), ColorNear({16 + 219 * (1.099f * std::pow(0.18f, 0.45f) - 0.099f), 128, 128}, 2));
  pFilter->ReleaseResources(device());
}

// Into ten-bit YUV of BT.709 an RGB picture takes the destination's range: a light grey lands on the full range's
// codes or on the studio range's.
TEST_P(HdrScaling, RgbSourcesReachTenBitYuvInTheDestinationsRange) {
  blt.sourceColor = {true, ColorPrimaries::Bt709, ColorRange::Full, TransferFunction::Linear};
  blt.streamHdr = HdrMetadata{.maxLuminance = 100};
  const Picture grey = Picture::Solid(Format::Rgba16F, 32, 16, {0.9f * 255, 0.9f * 255, 0.9f * 255, 255});
  const float coded = 1.099f * std::pow(0.9f, 0.45f) - 0.099f;  // the BT.709 OETF
  for (const auto& [range, code] :
       {std::pair{ColorRange::Full, 1023 * coded}, {ColorRange::Studio, 64 + 876 * coded}}) {
    SCOPED_TRACE(range == ColorRange::Full ? "full" : "studio");
    blt.destinationColor = {true, ColorPrimaries::Bt709, range, TransferFunction::Gamma22};
    Surface& src = Upload(grey, SurfaceFormatId::R16G16B16A16F);
    Surface& dst = Blank(Format::P010, 32, 16);
    const CscMatrix matrix(ColorSpaceId::Bt709Studio);
    const auto pFilter = device().GetFactory().CreateScalingFilter();
    EXPECT_EQ(pFilter->ScaleToYuv(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}), Status::Ok);
    pFilter->ReleaseResources(device());
    EXPECT_THAT(Read(dst).Get(8, 8), ColorNear({code / 4, 128, 128}, 2));
  }
}

// A stream peak of 0.01 cd/m² or more is taken as given, so that a stream this dim fits the display and keeps its
// tones, as one of 50 cd/m² does; below it the peak is unknown, and a PQ stream is mapped down from 4000 cd/m².
TEST_P(HdrScaling, AStreamPeakFromAHundredthOfACandelaIsKnown) {
  const Picture gradient = Gradient(Format::P010, 32, 16);
  const auto shown = [&](float streamPeak) {
    blt.streamHdr = HdrMetadata{.maxLuminance = streamPeak};
    Surface& src = Upload(gradient);
    Surface& dst = Blank(Format::Xrgb, 32, 16);
    const CscMatrix matrix(ColorSpaceId::Bt2020Studio);
    const auto pFilter = device().GetFactory().CreateScalingFilter();
    EXPECT_EQ(pFilter->ScaleToRgb(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}), Status::Ok);
    pFilter->ReleaseResources(device());
    return Read(dst);
  };
  const Picture fitting = shown(50);
  EXPECT_THAT(shown(0.01f), SamePixels(fitting));
  EXPECT_THAT(shown(0.0099f), testing::AllOf(testing::Not(SamePixels(fitting)), SamePixels(shown(4000))));
}

// A full-range ten-bit source is read by its range: it shows as the studio-range picture of the same colours does,
// under either primaries.
TEST_P(HdrScaling, TenBitYuvIsReadByItsRange) {
  blt.destinationColor = {true, ColorPrimaries::Bt709, ColorRange::Studio, TransferFunction::Gamma22};
  blt.streamHdr = HdrMetadata{.maxLuminance = 100};
  // Ten-bit full-range codes of a dark grey, a grey and two colours.
  const std::array<std::array<float, 3>, 4> codes = {
      {{90, 512, 512}, {400, 512, 512}, {380, 420, 610}, {500, 600, 450}}};
  const auto bars = [&](bool full) {
    return Picture::Paint(Format::P010, 64, 16, [&](uint32_t x, uint32_t) {
      const auto& [y, cb, cr] = codes[x / 16];
      if (full) return Pixel{y / 4, cb / 4, cr / 4, 255};
      return Pixel{(64 + 876 * y / 1023) / 4, (512 + 896 * (cb - 512) / 1023) / 4, (512 + 896 * (cr - 512) / 1023) / 4,
                   255};
    });
  };
  for (ColorPrimaries primaries : {ColorPrimaries::Bt709, ColorPrimaries::Bt2020}) {
    SCOPED_TRACE(primaries == ColorPrimaries::Bt709 ? "BT.709" : "BT.2020");
    const auto shown = [&](ColorRange range) {
      blt.sourceColor = {true, primaries, range, TransferFunction::Gamma22};
      Surface& src = Upload(bars(range == ColorRange::Full));
      Surface& dst = Blank(Format::Nv12, 64, 16);
      const auto pFilter = device().GetFactory().CreateScalingFilter();
      const CscMatrix matrix(ColorSpaceId::Bt709Studio);
      EXPECT_EQ(pFilter->ScaleToYuv(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}), Status::Ok);
      pFilter->ReleaseResources(device());
      return Read(dst);
    };
    const Picture studio = shown(ColorRange::Studio), full = shown(ColorRange::Full);
    for (uint32_t x = 8; x < 64; x += 16) EXPECT_THAT(full.Get(x, 8), ColorNear(studio.Get(x, 8), 1.5f)) << x;
  }
}

// Into YUV the destination's primaries must be BT.709 or BT.2020 too: under others the frame is refused, from a ten-bit
// YUV source as from an RGB one, and the destination is left alone.
TEST_P(HdrScaling, YuvDestinationsOfOtherPrimariesAreRefused) {
  blt.destinationColor = {true, ColorPrimaries::Bt601, ColorRange::Studio, TransferFunction::Gamma22};
  blt.streamHdr = HdrMetadata{.maxLuminance = 100};
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  for (auto [format, layout] :
       {std::pair{Format::P010, SurfaceFormatId::P010}, {Format::Rgb10, SurfaceFormatId::Rgb2101010}}) {
    SCOPED_TRACE(NameOf(format));
    blt.sourceColor = {true, ColorPrimaries::Bt2020, ColorRange::Studio, TransferFunction::Gamma22};
    Surface& src = Upload(Gradient(format, 32, 16), layout);
    Surface& dst = Blank(Format::Nv12, 32, 16);
    const auto pFilter = device().GetFactory().CreateScalingFilter();
    EXPECT_NE(pFilter->ScaleToYuv(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}), Status::Ok);
    pFilter->ReleaseResources(device());
    EXPECT_THAT(Read(dst), SamePixels(Backdrop(Format::Nv12, 32, 16)));
  }
}

// A standard-range source is the HDR filter's only when neither stream nor display is described and it keeps its
// transfer. Otherwise the filter answers success and leaves the destination to the plain blit.
TEST_P(HdrScaling, AStandardSourceIsLeftToThePlainBlitUnlessUndescribedWithItsOwnTransfer) {
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  struct Case {
    bool described;
    TransferFunction destination;
  };
  for (const Case& c : {Case{true, TransferFunction::Gamma22}, Case{false, TransferFunction::Pq}}) {
    SCOPED_TRACE(testing::Message() << (c.described ? "described" : "undescribed") << ", destination transfer "
                                    << static_cast<int>(c.destination));
    blt.sourceColor = {true, ColorPrimaries::Bt709, ColorRange::Studio, TransferFunction::Gamma22};
    blt.destinationColor = {true, ColorPrimaries::Bt709, ColorRange::Studio, c.destination};
    blt.streamHdr = c.described ? std::optional(HdrMetadata{.maxLuminance = 100}) : std::nullopt;
    blt.displayHdr = c.described ? std::optional(HdrMetadata{.maxLuminance = 100}) : std::nullopt;
    Surface& src = Upload(Gradient(Format::Nv12, 32, 16));
    Surface& dst = Blank(Format::Nv12, 32, 16);
    const auto pFilter = device().GetFactory().CreateScalingFilter();
    EXPECT_EQ(pFilter->ScaleToYuv(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}), Status::Ok);
    pFilter->ReleaseResources(device());
    EXPECT_THAT(Read(dst), SamePixels(Backdrop(Format::Nv12, 32, 16)));
  }
}

// Which kernel reads an RGB picture follows its format, not the primaries it is described with: a grey stays the
// same grey under either primaries. Primaries of neither kind are refused, and the destination is left alone.
TEST_P(HdrScaling, AnRgbPictureIsReadByItsFormatWhateverItsPrimaries) {
  blt.destinationColor = {true, ColorPrimaries::Bt709, ColorRange::Studio, TransferFunction::Gamma22};
  blt.streamHdr = HdrMetadata{.maxLuminance = 100};
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  for (auto [format, layout] :
       {std::pair{Format::Rgba16F, SurfaceFormatId::R16G16B16A16F}, {Format::Rgb10, SurfaceFormatId::Rgb2101010}}) {
    SCOPED_TRACE(NameOf(format));
    Surface& src = Upload(Picture::Solid(format, 32, 16, {0.4f * 255, 0.4f * 255, 0.4f * 255, 255}), layout);
    const auto shown = [&](ColorPrimaries primaries) {
      blt.sourceColor = {true, primaries, ColorRange::Full, TransferFunction::Linear};
      Surface& dst = Blank(Format::Nv12, 32, 16);
      const auto pFilter = device().GetFactory().CreateScalingFilter();
      static_cast<void>(pFilter->ScaleToYuv(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}));
      pFilter->ReleaseResources(device());
      return Read(dst);
    };
    const Picture bt709 = shown(ColorPrimaries::Bt709);
    const Picture bt2020 = shown(ColorPrimaries::Bt2020);
    const Picture backdrop = Backdrop(Format::Nv12, 32, 16);
    EXPECT_THAT(bt709.Get(8, 8), testing::Not(ColorNear(backdrop.Get(8, 8), 2)));
    EXPECT_THAT(bt709.Get(8, 8), ColorNear({bt709.Get(8, 8)[0], 128, 128}, 2));
    EXPECT_THAT(bt2020.Get(8, 8), ColorNear(bt709.Get(8, 8), 2));
    EXPECT_THAT(shown(ColorPrimaries::Bt601), SamePixels(backdrop));
  }
}

// The road of two separate passes, which the chips before the compute generation have.
class SeparateHdrPasses : public FilterRig {
 protected:
  SeparateHdrPasses() {
    options.settings = {{Setting::HDREnableCombinedFilter, 0}};
    blt.streamHdr = HdrMetadata{.maxLuminance = 1000};  // the display's are the built-in ones of its format
  }

  Picture ToRgb(Surface& src, const CscMatrix& matrix) {
    if (!m_pFilter) m_pFilter = device().GetFactory().CreateScalingFilter();
    Surface& dst = Blank(Format::Xrgb, 32, 16);
    EXPECT_EQ(m_pFilter->ScaleToRgb(device(), {dst, src, dst.GetRect(), src.GetRect(), matrix, blt, 0}), Status::Ok);
    return Read(dst);
  }
  void TearDown() override {
    if (m_pFilter) m_pFilter->ReleaseResources(device());
  }

  VideoProcessParamsBlt blt;
  Owned<BltScaler> m_pFilter;
};
INSTANTIATE_CHIPS(SeparateHdrPasses, (std::vector<sim::ChipId>{{130, 80}, {142, 1}}));

// With the tone mapper on but nothing for it to do, as for standard-range video, the conversion writes the target at
// once, on the scale where 1 is the standard white of 80 cd/m², so that white stays white. (At a peak of 1 it would
// land on 1/125 of the target's white.) Standard-range video is taken to light by the BT.1886 exponent of 2.4.
TEST_P(SeparateHdrPasses, StandardRangeVideoKeepsItsWhiteWhenNoSecondPassRuns) {
  blt.format.transfer = TransferFunction::Gamma22;
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  constexpr float kMiddle = 16 + 219 * 0.5f;
  Surface& src = Upload(Picture::Paint(Format::P010, 32, 16, [](uint32_t x, uint32_t) {
    return Pixel{x < 11 ? 235.0f : x < 22 ? kMiddle : 16.0f, 128, 128, 255};
  }));
  const Picture shown = ToRgb(src, matrix);
  EXPECT_THAT(shown.Get(5, 8), ColorNear({255, 255, 255}, 2));
  const float middle = 255 * std::pow(0.5f, 2.4f);  // 48; an exponent of 2.2 would give 55
  EXPECT_THAT(shown.Get(16, 8), ColorNear({middle, middle, middle}, 2));
  EXPECT_THAT(shown.Get(27, 8), ColorNear({0, 0, 0}, 1));
}

// The conversion that maps the tones by the PQ codes it is given (tone mapper 1) takes a stream peak from 0.01 cd/m²
// on as given; below it the peak is unknown, and the stream is taken as mastered at 4000 cd/m².
TEST_P(SeparateHdrPasses, TheConversionKnowsAStreamPeakFromAHundredthOfACandela) {
  options.settings.push_back({Setting::ToneMapper_Enable, 1});
  blt.format.transfer = TransferFunction::Pq;
  Surface& src = Upload(Gradient(Format::P010, 32, 16));
  const auto shown = [&](float streamPeak) {
    blt.streamHdr = HdrMetadata{.maxLuminance = streamPeak};
    if (m_pFilter) m_pFilter->ReleaseResources(device());
    m_pFilter = nullptr;
    return ToRgb(src, CscMatrix(ColorSpaceId::Bt2020Studio));
  };
  const Picture unknown = shown(4000);
  EXPECT_THAT(shown(0.0099f), SamePixels(unknown));
  EXPECT_THAT(shown(0.01f), testing::Not(SamePixels(unknown)));
}

// The half-float picture between the passes holds the source's pictures, and so is protected as the source is.
TEST_P(SeparateHdrPasses, TheIntermediateIsProtectedAsTheSourceIs) {
  blt.format.transfer = TransferFunction::Pq;
  blt.sourceColor = {true, ColorPrimaries::Bt2020, ColorRange::Studio, TransferFunction::Pq};
  blt.destinationColor = {true, ColorPrimaries::Bt709, ColorRange::Full, TransferFunction::Gamma22};
  const CscMatrix matrix(ColorSpaceId::Bt2020Studio);
  Surface& src = Upload(Gradient(Format::P010, 32, 16));
  const Picture plain = ToRgb(src, matrix);
  EXPECT_EQ(ddi().CountProtectedDriverResources(), 0u);
  src.Traits().isProtected = true;
  EXPECT_THAT(ToRgb(src, matrix), SamePixels(plain));
  EXPECT_EQ(ddi().CountProtectedDriverResources(), 1u);
  src.Traits().isProtected = false;
  static_cast<void>(ToRgb(src, matrix));
  EXPECT_EQ(ddi().CountProtectedDriverResources(), 0u);
}

// The scene table keeps the scene's shadows and rolls its highlights off into the display's peak: it never falls as
// the code rises, never passes the peak and reaches it at the top. A scene a little brighter than the display keeps
// every code up to 94 % of the display's peak; a far brighter one starts the roll-off lower, no higher than the BT.2390
// knee of a scene that reaches the top code, since a spline from 94 % would climb past the peak and fall back.
TEST_P(SeparateHdrPasses, TheSceneTableRollsOffIntoTheDisplaysPeak) {
  if (GetParam().family >= 142) GTEST_SKIP() << "the chip has no table kernels";
  struct Case {
    double scene;    // cd/m², half of the picture
    double display;  // cd/m²
    double kept;     // codes up to this one stay
  };
  for (const Case& c : {Case{105, 100, PqCode(94)}, Case{1000, 100, 1.5 * PqCode(100) - 0.5},
                        Case{4000, 100, 1.5 * PqCode(100) - 0.5}, Case{1000, 300, 1.5 * PqCode(300) - 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.scene << " onto " << c.display);
    Surface& src = Upload(Picture::Paint(Format::P010, 128, 64, [&](uint32_t x, uint32_t) {
      return Pixel{static_cast<float>((64 + 876 * PqCode(x < 64 ? 10 : c.scene)) / 4), 128, 128, 255};
    }));
    PqToneMappingFilter filter;
    const Surface* pLut = nullptr;
    ASSERT_EQ(filter.BuildLut(device(), &pLut, src, HdrMetadata{.maxLuminance = 4000},
                              HdrMetadata{.maxLuminance = static_cast<float>(c.display)}),
              Status::Ok);
    if (const SurfaceLock lock(device(), const_cast<Surface&>(*pLut)); lock) {
      const float* pEntries = lock.Data<float>();
      const double peak = PqCode(c.display);
      int fallen = 0, above = 0;
      for (int i = 0; i < 1024; ++i) {
        const double code = i / 1023.0;
        if (code <= c.kept) EXPECT_NEAR(pEntries[i], code, 1e-6) << i;
        if (code >= PqCode(0.945 * c.display)) EXPECT_LT(pEntries[i], code - 1e-6) << i;
        fallen += i > 0 && pEntries[i] < pEntries[i - 1] - 1e-6;  // single precision flattens the top unevenly
        above += pEntries[i] > peak + 1e-6;
      }
      EXPECT_EQ(fallen, 0);
      EXPECT_EQ(above, 0);
      EXPECT_NEAR(pEntries[1023], peak, 1e-4);
    } else {
      ADD_FAILURE() << "the table did not lock";
    }
    filter.ReleaseResources(device());
  }
}

// The scene table follows the picture's top percent: a speck of bright pixels under half a percent leaves a dim
// scene, which the table clips at the display's peak; half a percent in one level, or more than a percent over
// levels of less than half a percent each, makes a bright scene, which it rolls off from further below the peak.
TEST_P(SeparateHdrPasses, TheSceneTableFollowsThePicturesTopPercent) {
  if (GetParam().family >= 142) GTEST_SKIP() << "the chip has no table kernels";
  constexpr uint32_t kWidth = 120, kHeight = 90;  // 10,800 pixels: a percent is 108
  const auto code = [](double nits) { return static_cast<float>(std::round(64 + 876 * PqCode(nits))) / 4; };
  struct Case {
    std::vector<double> levels;  // cd/m², each of `count` pixels
    uint32_t count;
    bool bright;
  };
  for (const Case& c : {Case{{1000}, 48, false}, Case{{1000}, 60, true}, Case{{1000, 900, 800, 700}, 45, true},
                        Case{{1000, 900}, 45, false}}) {
    SCOPED_TRACE(testing::Message() << c.levels.size() << " levels of " << c.count << " pixels");
    Surface& src = Upload(Picture::Paint(Format::P010, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
      const uint32_t index = y * kWidth + x;  // every seventh pixel, level after level
      const uint32_t level = index / 7 / c.count;
      const bool lit = index % 7 == 0 && level < c.levels.size();
      return Pixel{lit ? code(c.levels[level]) : code(10), 128, 128, 255};
    }));
    PqToneMappingFilter filter;
    const Surface* pLut = nullptr;
    ASSERT_EQ(
        filter.BuildLut(device(), &pLut, src, HdrMetadata{.maxLuminance = 1000}, HdrMetadata{.maxLuminance = 100}),
        Status::Ok);
    if (const SurfaceLock lock(device(), const_cast<Surface&>(*pLut)); lock) {
      const float entry = lock.Data<float>()[614];  // the code 0.6, of about 500 cd/m²
      if (c.bright) {
        EXPECT_LT(entry, PqCode(100) - 0.001);
      } else {
        EXPECT_NEAR(entry, PqCode(100), 1e-4);
      }
    } else {
      ADD_FAILURE() << "the table did not lock";
    }
    filter.ReleaseResources(device());
  }
}

// The scene's peak is read from studio-range luma, whose black is 16 and white 235 of 8 bits: the table is the BT.2390
// roll-off from the PQ code of the scene's true peak into the display's peak, to within the width of one level.
TEST_P(SeparateHdrPasses, TheSceneTableRollsOffFromTheScenesOwnPeak) {
  if (GetParam().family >= 142) GTEST_SKIP() << "the chip has no table kernels";
  // The curve of a scene whose brightest code is `top`, starting at 94 % of the display's peak or lower.
  const auto expected = [](double code, double top, double display) {
    const double floor = PqCode(0.01), range = top - floor, peak = (PqCode(display) - floor) / range;
    const double knee = std::min((PqCode(0.94 * display) - floor) / range, 1.5 * peak - 0.5);
    const double e = std::clamp((code - floor) / range, 0.0, 1.0);
    if (code <= floor || e < knee) return code;
    const double t = (e - knee) / (1 - knee);
    return ((t * t * t - 2 * t * t + t) * (1 - knee) + (2 * t * t * t - 3 * t * t + 1) * knee +
            (3 * t * t - 2 * t * t * t) * peak) *
               range +
           floor;
  };
  struct Case {
    double scene;    // cd/m², half of the picture
    double display;  // cd/m²
  };
  for (const Case& c : {Case{600, 100}, Case{1000, 100}, Case{4000, 100}, Case{1000, 300}}) {
    SCOPED_TRACE(testing::Message() << c.scene << " onto " << c.display);
    Surface& src = Upload(Picture::Paint(Format::P010, 128, 64, [&](uint32_t x, uint32_t) {
      return Pixel{static_cast<float>(std::round(64 + 876 * PqCode(x < 64 ? 10 : c.scene)) / 4), 128, 128, 255};
    }));
    PqToneMappingFilter filter;
    const Surface* pLut = nullptr;
    ASSERT_EQ(filter.BuildLut(device(), &pLut, src, HdrMetadata{.maxLuminance = 4000},
                              HdrMetadata{.maxLuminance = static_cast<float>(c.display)}),
              Status::Ok);
    if (const SurfaceLock lock(device(), const_cast<Surface&>(*pLut)); lock) {
      const float* pEntries = lock.Data<float>();
      double worst = 0;
      for (int i = 0; i < 1024; ++i) {
        worst = std::max(worst, std::abs(pEntries[i] - expected(i / 1023.0, PqCode(c.scene), c.display)));
      }
      EXPECT_LT(worst, 0.0015);  // a level of 1 / 219 moves the curve by 0.0003 at most
    } else {
      ADD_FAILURE() << "the table did not lock";
    }
    filter.ReleaseResources(device());
  }
}

// The tone mapper takes the display's primaries for its two matrices once, at its first picture, and keeps them
// when the display's record changes later: only a new mapper takes the new primaries. (The source is a red of
// 120 cd/m², in units of 10,000, which the mapper presses below the display's peak channel by channel.)
TEST_P(SeparateHdrPasses, TheToneMapperKeepsTheDisplaysFirstPrimaries) {
  const HdrMetadata bt709{.red = {0.64f, 0.33f},
                          .green = {0.30f, 0.60f},
                          .blue = {0.15f, 0.06f},
                          .white = {0.3127f, 0.3290f},
                          .maxLuminance = 100};
  HdrMetadata bt2020 = bt709;
  bt2020.red = {0.708f, 0.292f};
  bt2020.green = {0.170f, 0.797f};
  bt2020.blue = {0.131f, 0.046f};
  Surface& src = Upload(Picture::Solid(Format::Rgba16F, 16, 8, {0.012f * 255, 0.004f * 255, 0.001f * 255, 255}),
                        SurfaceFormatId::R16G16B16A16F);
  const HdrMetadata stream{.maxLuminance = 1000};
  const auto apply = [&](PqToneMappingFilter& filter, const HdrMetadata& display) {
    Surface& dst = Blank(Format::Xrgb, 16, 8);
    EXPECT_EQ(filter.Apply(device(), dst, src, false, stream, display), Status::Ok);
    return Read(dst);
  };
  PqToneMappingFilter first, second;
  const Picture onBt709 = apply(first, bt709);
  EXPECT_THAT(apply(first, bt2020), SamePixels(onBt709));
  EXPECT_THAT(apply(second, bt2020), testing::Not(SamePixels(onBt709)));
  first.ReleaseResources(device());
  second.ReleaseResources(device());
}

// The tone mapper takes a stream peak from 0.01 cd/m² on as given, so a peak of a hundredth under the display's
// leaves the picture as it is; below it the peak is unknown, and the stream is mapped as if mastered at 4000 cd/m².
TEST_P(SeparateHdrPasses, TheToneMapperKnowsAStreamPeakFromAHundredthOfACandela) {
  Surface& src = Upload(Picture::Solid(Format::Rgba16F, 16, 8, {0.012f * 255, 0.004f * 255, 0.001f * 255, 255}),
                        SurfaceFormatId::R16G16B16A16F);
  const HdrMetadata display{.red = {0.64f, 0.33f},
                            .green = {0.30f, 0.60f},
                            .blue = {0.15f, 0.06f},
                            .white = {0.3127f, 0.3290f},
                            .maxLuminance = 100};
  PqToneMappingFilter filter;
  const auto apply = [&](float streamPeak, bool passThrough) {
    Surface& dst = Blank(Format::Xrgb, 16, 8);
    EXPECT_EQ(filter.Apply(device(), dst, src, passThrough, HdrMetadata{.maxLuminance = streamPeak}, display),
              Status::Ok);
    return Read(dst);
  };
  const Picture kept = apply(1000, true), mapped = apply(4000, false);
  ASSERT_THAT(mapped, testing::Not(SamePixels(kept)));
  EXPECT_THAT(apply(0.01f, false), SamePixels(kept));
  EXPECT_THAT(apply(0.0099f, false), SamePixels(mapped));
  EXPECT_THAT(apply(0, false), SamePixels(mapped));
  filter.ReleaseResources(device());
}

// The graphs of the scene table are drawn over the source for one setting of the visualizer alone: grey on a dark
// field, with the chroma of grey, in the source's own depth. Over a dim scene the table's curve stays below the top
// quarter of its graph, so the whole of a small picture is the dark field.
TEST_P(SeparateHdrPasses, TheSceneGraphsAreDrawnForTheirVisualizerSettingAlone) {
  if (GetParam().family >= 142) GTEST_SKIP() << "the chip has no table kernels";
  const Picture scene = Picture::Solid(Format::P010, 64, 32, {150, 200, 60, 255});
  for (const uint32_t visualizer : {87u, 88u, 89u}) {
    SCOPED_TRACE(testing::Message() << "visualizer " << visualizer);
    Stop();
    options.settings = {{Setting::EnableVisualizer, visualizer}};
    const SurfacePtr pSrc = ToSurface(device(), scene, SurfaceFormatId::P010);
    PqToneMappingFilter filter;
    ASSERT_EQ(
        filter.BuildLut(device(), nullptr, *pSrc, HdrMetadata{.maxLuminance = 1000}, HdrMetadata{.maxLuminance = 100}),
        Status::Ok);
    const Picture shown = FromSurface(device(), *pSrc, Format::P010);
    filter.ReleaseResources(device());
    if (visualizer != 88) {
      EXPECT_THAT(shown, SamePixels(scene));
      continue;
    }
    for (uint32_t y = 0; y < scene.Height(); y += 5) {
      for (uint32_t x = 0; x < scene.Width(); x += 3) {
        EXPECT_THAT(shown.Get(x, y), ColorNear({0.1f * 255, 128, 128}, 1.5f)) << x << ", " << y;
      }
    }
  }
}

// With the debug text on, the conversion names itself in the corner of what it drew, in white on red.
TEST_P(SeparateHdrPasses, TheConversionNamesItselfWhenTheDebugTextIsOn) {
  options.settings.push_back({Setting::TPActive, 1});
  blt.format.transfer = TransferFunction::Gamma22;
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  TuningTool tool;
  const auto shown = [&](float debugText) {
    tool.Set({{"DebugText", debugText}});
    const SurfacePtr pSrc = ToSurface(device(), Gradient(Format::P010, 160, 40), SurfaceFormatId::P010);
    const SurfacePtr pDst = ToSurface(device(), Backdrop(Format::Xrgb, 160, 40), SurfaceFormatId::Xrgb8888);
    MoravelHdrScalingFilter filter;
    EXPECT_EQ(filter.ScaleToRgb(device(), {*pDst, *pSrc, pDst->GetRect(), pSrc->GetRect(), matrix, blt, 0}),
              Status::Ok);
    filter.ReleaseResources(device());
    return FromSurface(device(), *pDst, Format::Xrgb);
  };
  const Picture plain = shown(0), named = shown(1);
  const SurfacePtr pExpected = ToSurface(device(), plain, SurfaceFormatId::Xrgb8888);
  ASSERT_EQ(QADVisualizer::PrintText(device(), *pExpected, "P010ToRGBF16 HDR", kLabelMargin, kLabelMargin, kLabelWhite,
                                     kLabelBackground),
            Status::Ok);
  tool.Set({});
  EXPECT_THAT(named, testing::Not(SamePixels(plain)));
  EXPECT_THAT(named, SamePixels(FromSurface(device(), *pExpected, Format::Xrgb)));
}

// HDRDisableCheckMetaData 2 takes every picture to RGB as full-range BT.2020 PQ, whatever matrix and transfer the
// caller gives.
TEST_P(SeparateHdrPasses, TheForcingMetadataCheckReadsEveryPictureAsFullRangeBt2020Pq) {
  const Picture gradient = Gradient(Format::P010, 32, 16);
  const auto shown = [&](uint32_t check, ColorSpaceId space, TransferFunction transfer) {
    Stop();
    options.settings = {{Setting::HDREnableCombinedFilter, 0}, {Setting::HDRDisableCheckMetaData, check}};
    blt.format.transfer = transfer;
    const SurfacePtr pSrc = ToSurface(device(), gradient, SurfaceFormatId::P010);
    const SurfacePtr pDst = ToSurface(device(), Backdrop(Format::Xrgb, 32, 16), SurfaceFormatId::Xrgb8888);
    MoravelHdrScalingFilter filter;
    const CscMatrix matrix(space);
    EXPECT_EQ(filter.ScaleToRgb(device(), {*pDst, *pSrc, pDst->GetRect(), pSrc->GetRect(), matrix, blt, 0}),
              Status::Ok);
    filter.ReleaseResources(device());
    return FromSurface(device(), *pDst, Format::Xrgb);
  };
  const Picture forced = shown(2, ColorSpaceId::Bt709Studio, TransferFunction::Gamma22);
  EXPECT_THAT(forced, SamePixels(shown(1, ColorSpaceId::Bt2020Full, TransferFunction::Pq)));
  EXPECT_THAT(forced, testing::Not(SamePixels(shown(1, ColorSpaceId::Bt2020Studio, TransferFunction::Pq))));
}

// From visualizer level 3 the filter writes, ten columns in, the path it took and the two records it used: the
// heading at row 250, then the stream's peak and black and its white point and primaries, then the display's, each
// line 15 rows below the one before.
TEST_P(SeparateHdrPasses, TheDebugTextNamesThePathAndTheRecordsUsed) {
  struct Case {
    TransferFunction transfer;
    ColorSpaceId matrix;
    const char* path;
  };
  for (const Case& c : {Case{TransferFunction::Pq, ColorSpaceId::Bt2020Studio, "tone+color mapping"},
                        Case{TransferFunction::Gamma22, ColorSpaceId::Bt2020Studio, "clolor mapping only"},
                        Case{TransferFunction::Gamma22, ColorSpaceId::Bt709Studio, "Bypass"}}) {
    SCOPED_TRACE(c.path);
    blt.format.transfer = c.transfer;
    HdrMetadata stream, display;
    const auto frame = [&](uint32_t visualizer) {
      Stop();
      options.settings = {{Setting::HDREnableCombinedFilter, 0},
                          {Setting::ToneMapper_Enable, 3},
                          {Setting::EnableVisualizer, visualizer}};
      const SurfacePtr pSrc = ToSurface(device(), Gradient(Format::P010, 128, 84), SurfaceFormatId::P010);
      const SurfacePtr pDst = ToSurface(device(), Backdrop(Format::Xrgb, 1024, 336), SurfaceFormatId::Xrgb8888);
      MoravelHdrScalingFilter filter;
      const CscMatrix matrix(c.matrix);
      EXPECT_EQ(filter.ScaleToRgb(device(), {*pDst, *pSrc, pDst->GetRect(), pSrc->GetRect(), matrix, blt, 0}),
                Status::Ok);
      filter.ReleaseResources(device());
      stream = filter.StreamMetadata();
      display = filter.DisplayMetadata();
      return FromSurface(device(), *pDst, Format::Xrgb);
    };
    const Picture plain = frame(2);
    const Picture shown = frame(3);

    std::vector<std::pair<int32_t, std::string>> lines = {{250, std::string("HDR processing : ") + c.path}};
    const auto describe = [&](int32_t y, const char* label, const HdrMetadata& m) {
      char line[256];
      std::snprintf(line, sizeof line, "%s metadata used: maxLumina=%.2f, minLumina=%.5f", label, m.maxLuminance,
                    m.minLuminance);
      lines.emplace_back(y, line);
      std::snprintf(line, sizeof line,
                    "     whitePoint : (%.5f, %.5f), Primary(RGB) : ((%.5f, %.5f), (%.5f, %.5f), (%.5f, %.5f))",
                    m.white.x, m.white.y, m.red.x, m.red.y, m.green.x, m.green.y, m.blue.x, m.blue.y);
      lines.emplace_back(y + 15, line);
    };
    describe(265, "stream", stream);
    describe(295, "display", display);
    const SurfacePtr pExpected = ToSurface(device(), plain, SurfaceFormatId::Xrgb8888);
    for (const auto& [y, text] : lines)
      ASSERT_EQ(QADVisualizer::PrintText(device(), *pExpected, text, 10, y, 0xFFFFFFFF, 0), Status::Ok);
    EXPECT_THAT(shown, testing::Not(SamePixels(plain)));
    EXPECT_THAT(shown, SamePixels(FromSurface(device(), *pExpected, Format::Xrgb)));
  }
}

// What the HDR filter makes of the display and the stream: the built-in rows by setting or destination format, and
// the settings that override them.
class HdrMetadataResolution : public FilterRig {
 protected:
  HdrMetadataResolution() {
    blt.format.transfer = TransferFunction::Pq;
    blt.sourceColor = {true, ColorPrimaries::Bt2020, ColorRange::Studio, TransferFunction::Pq};
    blt.destinationColor = {true, ColorPrimaries::Bt709, ColorRange::Studio, TransferFunction::Gamma22};
  }

  // One frame into a new filter; gives its resolved display and stream records.
  std::pair<HdrMetadata, HdrMetadata> Resolved(std::vector<SettingValue> settings, Format format,
                                               Format source = Format::P010) {
    Stop();
    options.settings = std::move(settings);
    // Surfaces of this device alone, gone before the next one starts.
    const SurfacePtr pSrc = ToSurface(device(), Gradient(source, 32, 16), LayoutOf(source));
    const SurfacePtr pDst = ToSurface(device(), Backdrop(format, 32, 16), LayoutOf(format));
    Surface &src = *pSrc, &dst = *pDst;
    const CscMatrix matrix(ColorSpaceId::Bt2020Studio);
    MoravelHdrScalingFilter filter;
    const BltScaler::HdrJob job{dst, src, dst.GetRect(), src.GetRect(), matrix, blt, BltScaler::kDefaultMode};
    static_cast<void>(IsYuv(format) ? filter.ScaleToYuv(device(), job) : filter.ScaleToRgb(device(), job));
    filter.ReleaseResources(device());
    return {filter.DisplayMetadata(), filter.StreamMetadata()};
  }

  static SurfaceFormatId LayoutOf(Format format) {
    switch (format) {
      case Format::P010: return SurfaceFormatId::P010;
      case Format::Xrgb: return SurfaceFormatId::Xrgb8888;
      case Format::Rgba16F: return SurfaceFormatId::R16G16B16A16F;
      default: return SurfaceFormatId::Nv12;
    }
  }

  VideoProcessParamsBlt blt;
};
INSTANTIATE_CHIPS(HdrMetadataResolution, (std::vector<sim::ChipId>{{142, 1}}));

TEST_P(HdrMetadataResolution, TheDisplayTakesItsRowBySettingOrFormat) {
  constexpr Chromaticity kRed709 = {0.64f, 0.33f}, kGreen709 = {0.30f, 0.60f}, kBlue709 = {0.15f, 0.06f};
  constexpr Chromaticity kRed2020 = {0.708f, 0.292f}, kGreen2020 = {0.170f, 0.797f}, kBlue2020 = {0.131f, 0.046f};
  struct Case {
    int32_t row;  // -1: none set
    Format format;
    Chromaticity red, green, blue;
    float maxLuminance;
  };
  for (const Case& c : {Case{-1, Format::Nv12, kRed709, kGreen709, kBlue709, 80},
                        Case{-1, Format::Xrgb, kRed709, kGreen709, kBlue709, 80},
                        Case{-1, Format::Rgba16F, kRed709, kGreen709, kBlue709, 500},
                        Case{-1, Format::P010, kRed2020, kGreen2020, kBlue2020, 500},
                        Case{0, Format::P010, kRed709, kGreen709, kBlue709, 80},
                        Case{1, Format::Nv12, kRed709, kGreen709, kBlue709, 500},
                        Case{2, Format::Nv12, kRed2020, kGreen2020, kBlue2020, 500},
                        Case{3, Format::Nv12, kRed2020, kGreen2020, kBlue2020, 10000},
                        Case{4, Format::Nv12, {0.680f, 0.320f}, {0.265f, 0.690f}, {0.150f, 0.060f}, 500},
                        Case{5, Format::Nv12, kRed709, {0.21f, 0.71f}, kBlue709, 500},
                        Case{7, Format::Nv12, kRed709, {0.21f, 0.71f}, kBlue709, 500}}) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " into " << NameOf(c.format));
    std::vector<SettingValue> settings;
    if (c.row >= 0) settings.emplace_back(Setting::DisplayColorimetryType, static_cast<uint32_t>(c.row));
    const HdrMetadata display = Resolved(settings, c.format).first;
    EXPECT_EQ(display.red, c.red);
    EXPECT_EQ(display.green, c.green);
    EXPECT_EQ(display.blue, c.blue);
    EXPECT_EQ(display.white, (Chromaticity{0.3127f, 0.3290f}));
    EXPECT_EQ(display.maxLuminance, c.maxLuminance);
    EXPECT_EQ(display.minLuminance, 0);
  }
}

// Luminances in cd/m², their minimums and the chromaticities in units of 1/10,000; the stream's maximum for an HDR
// source is 4,000 cd/m² unless set.
TEST_P(HdrMetadataResolution, SettingsOverrideTheRowsValueByValue) {
  const auto [display, stream] = Resolved({{Setting::SourceMaxMasteringLuminance, 1200},
                                           {Setting::SourceMinMasteringLuminance, 50},
                                           {Setting::DisplayMaxLuminance, 300},
                                           {Setting::DisplayMinLuminance, 2},
                                           {Setting::DisplayRedPrimaryX, 6800},
                                           {Setting::DisplayRedPrimaryY, 3200},
                                           {Setting::DisplayGreenPrimaryX, 2650},
                                           {Setting::DisplayGreenPrimaryY, 6900},
                                           {Setting::DisplayBluePrimaryX, 1500},
                                           {Setting::DisplayBluePrimaryY, 600},
                                           {Setting::DisplayWhitePrimaryX, 3140},
                                           {Setting::DisplayWhitePrimaryY, 3510}},
                                          Format::Nv12);
  EXPECT_EQ(stream.maxLuminance, 1200);
  EXPECT_FLOAT_EQ(stream.minLuminance, 0.005f);
  EXPECT_EQ(display.maxLuminance, 300);
  EXPECT_FLOAT_EQ(display.minLuminance, 0.0002f);
  const float kUnits = 10000;  // divided by: a ten-thousandth has no exact float
  EXPECT_EQ(display.red, (Chromaticity{6800 / kUnits, 3200 / kUnits}));
  EXPECT_EQ(display.green, (Chromaticity{2650 / kUnits, 6900 / kUnits}));
  EXPECT_EQ(display.blue, (Chromaticity{1500 / kUnits, 600 / kUnits}));
  EXPECT_EQ(display.white, (Chromaticity{3140 / kUnits, 3510 / kUnits}));
  EXPECT_EQ(Resolved({}, Format::Nv12).second.maxLuminance, 4000);
  EXPECT_EQ(Resolved({}, Format::Xrgb, Format::Nv12).second.maxLuminance, 80) << "a standard-range source";
}

}  // namespace
}  // namespace zyl::test
