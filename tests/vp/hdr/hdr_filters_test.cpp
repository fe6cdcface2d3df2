// The HDR scaling filter on its own: a frame that meets a failure reports it, and the next frame is whole.
#include "core/blt/blt_filters.h"
#include "core/video/video_process_params.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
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
// land on 1/125 of the target's white.)
TEST_P(SeparateHdrPasses, StandardRangeVideoKeepsItsWhiteWhenNoSecondPassRuns) {
  blt.format.transfer = TransferFunction::Gamma22;
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  Surface& src = Upload(Picture::Paint(Format::P010, 32, 16, [](uint32_t x, uint32_t) {
    return Pixel{x < 16 ? 235.0f : 16.0f, 128, 128, 255};
  }));
  const Picture shown = ToRgb(src, matrix);
  EXPECT_THAT(shown.Get(8, 8), ColorNear({255, 255, 255}, 2));
  EXPECT_THAT(shown.Get(24, 8), ColorNear({0, 0, 0}, 1));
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

}  // namespace
}  // namespace zyl::test
