// The recursive denoisers of both lineages at full strength, against FFmpeg's: on moving texture they must follow
// the motion, so that even light noise comes out cleaner than it went in.
#include "support/clips.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/denoise/kolm_denoise_filter.h"

namespace zyl::test {
namespace {

class RecursiveDenoise : public FilterRig {
 protected:
  RecursiveDenoise() {
    options.settings = {{Setting::CmMode_Denoise, 1}, {Setting::Denoise, 100}, {Setting::Denoise_DEF, 100}};
  }

  // Each frame as the filter leaves it in the output; the first, which only primes it, as it came.
  Clip Run(const Clip& clip) {
    std::unique_ptr<PelvarDenoiseFilter> pFilter;
    if (GetParam().family >= 143) {
      pFilter = std::make_unique<MoravelKOLMDenoiseFilter>();
    } else {
      pFilter = std::make_unique<PelvarDenoiseFilter>();
    }
    VpSharedServices services;
    Clip shown;
    for (const Picture& picture : clip) {
      Surface& source = Upload(picture);
      Surface* pOutput = &Blank(Format::Nv12, picture.Width(), picture.Height());
      const RectF rect = source.GetRect();
      const Status status = pFilter->Execute(device(), services, pOutput, source, rect, rect, true);
      shown.push_back(status == Status::Ok ? Read(*pOutput) : picture);
    }
    ReleaseAll(device(), *pFilter, services);
    return shown;
  }
};
INSTANTIATE_CHIPS(RecursiveDenoise, (std::vector<ChipId>{{110, 20}, {143, 40}}));

double LumaPsnr(const Clip& a, const Clip& b) {
  Clip lumaA, lumaB;
  for (size_t i = 1; i < a.size(); ++i) {
    lumaA.push_back(LumaOf(a[i]));
    lumaB.push_back(LumaOf(b[i]));
  }
  return MeanPsnr(lumaA, lumaB, 0, lumaA.size());
}

TEST_P(RecursiveDenoise, FollowsMovingTextureUnderLightAndHeavyNoise) {
  const Clip clean = Filtered(Generated("mandelbrot=size=192x108:rate=25", 10), "scroll=h=0.01:v=0.005");
  const Clip light = Filtered(clean, "noise=c0s=5:c0f=t"), heavy = Filtered(clean, "noise=c0s=10:c0f=t");
  EXPECT_GT(LumaPsnr(Run(light), clean), LumaPsnr(light, clean) + 0.3);
  EXPECT_GT(LumaPsnr(Run(heavy), clean), LumaPsnr(Filtered(heavy, "hqdn3d"), clean));
}

// Still, the history keeps gathering: cleaner than FFmpeg's temporal-only denoiser.
TEST_P(RecursiveDenoise, AStillPictureBeatsATemporalOnlyDenoiser) {
  const Clip still(10, Generated("mandelbrot=size=192x108:rate=25", 1).front());
  const Clip noisy = Filtered(still, "noise=c0s=10:c0f=t");
  const double ours = LumaPsnr(Run(noisy), still), anchor = LumaPsnr(Filtered(noisy, "hqdn3d=0:0:6:6"), still);
  EXPECT_GT(ours, anchor);
}

}  // namespace
}  // namespace zyl::test
