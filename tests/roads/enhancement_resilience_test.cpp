// Blits with every enhancement stage that the chip carries, through the loaded library, while memory runs out or the
// host refuses calls: each ends in an error or the right pictures, leaves nothing behind, and the next pictures are
// right.

#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"

namespace zyl::test {
namespace {

using sim::ColorSpace;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr int kFrames = 2;
// The least that pictures with one stage left out keep of the right ones, in dB: a missing tone map or an unwritten
// picture is far below.
constexpr double kWithoutAStage = 28;

// BT.2020 primaries and the D65 white, in 1/50,000.
sim::Hdr10Metadata Mastering(uint32_t peak) {
  return {{35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}, peak, 50, 0, 0};
}

struct Road {
  const char* name;
  DeviceOptions options;
  bool hdr = false;  // an HDR10 stream for a standard-range display of 100 cd/m²
  int frames = kFrames;
  // The roads of every stage sweep the device's start; a road of one stage starts it before the failures and sweeps
  // only its blits.
  bool sweepsStart = true;
  // Tests that share the rounds of the sweep of allocations, and of callbacks, so that each stays short.
  std::array<uint32_t, 2> shares = {1, 1};
};

void PrintTo(const Road& road, std::ostream* pStream) { *pStream << road.name; }

// What the control centre writes to switch the stages on, at 60 of 100. Stabilisation is a road of its own: it
// takes frames before it shows what it does, and one sweep of everything at once would be too long for a test.
std::vector<SettingValue> StageSettings(bool pixelPrograms) {
  std::vector<SettingValue> settings = {{"CmMode_Denoise", 1}, {"Denoise", 60}, {"Denoise_DEF", 60}};
  if (!pixelPrograms) return settings;
  settings.insert(settings.end(), {{"PAVONextVideoSettings_NA", 1},
                                   {"CmMode_DeBlock", 1},
                                   {"Deblocking_DEF", 60},
                                   {"CmMode_DetailEnhance", 2},
                                   {"Detail_DEF", 60},
                                   {"CmMode_MosquitoNR", 2},
                                   {"MosquitoNoiseRemoval_DEF", 60},
                                   {"CmMode_FalseContour", 2},
                                   {"FalseContourStrength_DEF", 60},
                                   {"CmMode_DynamicContrast", 1},
                                   {"DynamicContrast_ENABLE_DEF", 1},
                                   {"CmMode_ColorVibrance", 1},
                                   {"ColorVibrance_DEF", 60},
                                   {"CmMode_FleshtoneEnhance", 1},
                                   {"Fleshtone_DEF", 60},
                                   {"CmMode_StaticGamma", 1},
                                   {"StaticGamma_ENABLE_DEF", 1},
                                   {"StaticGamma_DEF", 120}});
  return settings;
}

// The first stabiliser runs on the pixel programs of families 110 to 125, the second from family 130.
std::vector<SettingValue> StabiliserSettings(uint32_t version) {
  return {{"CmSupp_CameraShake", version == 1 ? 1u : 3u},
          {"CmMode_CameraShake", version},
          {"PAVONextVideoSettings_NA", 1},
          {"CameraShakeZoom_DEF", 100}};
}

// Family 130 carries every stage, the compute generation only denoising; both map HDR10 tones, which takes the
// stream past the stages, and only through Direct3D 11.
const Road kRoads[] = {
    {"D3d11_130_80", {.chip = {130, 80}, .settings = StageSettings(true)}},
    {"D3d11_143_40", {.chip = {143, 40}, .settings = StageSettings(false)}},
    {"D3d11_130_80_Hdr", {.chip = {130, 80}, .settings = StageSettings(true)}, true},
    {"D3d11_143_40_Hdr", {.chip = {143, 40}, .settings = StageSettings(false)}, true},
};

// Each version of the stabiliser on a chip that carries it, from a started device. The first runs pixel programs in
// the simulated GPU and is slow to sweep: its rounds are shared out.
const Road kStageRoads[] = {
    {.name = "D3d11_110_20_Stabiliser",
     .options = {.chip = {110, 20}, .settings = StabiliserSettings(1)},
     .frames = 2,
     .sweepsStart = false,
     .shares = {4, 3}},
    {.name = "D3d11_130_80_Stabiliser",
     .options = {.chip = {130, 80}, .settings = StabiliserSettings(2)},
     .frames = 3,
     .sweepsStart = false},
};

// Makes what it needs when it first needs it, and keeps that when the driver refuses something else.
class Enhancer {
 public:
  Enhancer(sim::Host& host, const Road& road) : m_host(host), m_road(road) {}

  // Each frame as shown, in order.
  Clip Show(const Clip& frames) {
    if (!m_pTarget) m_pTarget = m_host.CreateSurface({Format::Xrgb, kWidth, kHeight});
    if (!m_pProcessor) m_pProcessor = m_host.CreateProcessor({kWidth, kHeight, kWidth, kHeight});
    Clip shown;
    for (const Picture& frame : frames) {
      m_inputs.push_back(m_host.Upload(frame));
      const auto number = static_cast<uint32_t>(m_inputs.size() - 1);
      sim::BlitStream stream{.pSurface = m_inputs.back().get(), .inputFrame = number};
      sim::BlitOutput target{.frame = number};
      if (m_road.hdr) {
        stream.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020;
        stream.hdr = Mastering(1000);
        target.colorSpace = ColorSpace::RgbFullG22P709;
        target.hdr = Mastering(100);
      }
      m_pProcessor->Blit(*m_pTarget, stream, target);
      shown.push_back(m_pTarget->ReadBack());
    }
    return shown;
  }

 private:
  sim::Host& m_host;
  const Road& m_road;
  std::vector<std::unique_ptr<sim::HostSurface>> m_inputs;
  std::unique_ptr<sim::HostSurface> m_pTarget;
  std::unique_ptr<sim::HostProcessor> m_pProcessor;
};

using Case = std::tuple<Road, Failing, SweepShare>;

constexpr uint32_t kRoundsInAShare = 60;

// Each stage road's sweeps, in their shares; the last share of each goes on to the end.
std::vector<Case> StageCases() {
  std::vector<Case> cases;
  for (const Road& road : kStageRoads) {
    for (const Failing failing : {Failing::Allocations, Failing::Callbacks}) {
      for (const SweepShare& share : SharesOf(road.shares[failing == Failing::Allocations ? 0 : 1], kRoundsInAShare))
        cases.emplace_back(road, failing, share);
    }
  }
  return cases;
}

std::string NameOf(const testing::TestParamInfo<Case>& info) {
  const auto& [road, failing, share] = info.param;
  return std::string(road.name) + "_" + NameOf(failing) +
         (share.first > 1 ? "_From" + std::to_string(share.first) : "");
}

class FailingEnhancement : public DeviceTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    const Road& road = std::get<0>(GetParam());
    options = road.options;
    options.loadLibrary = true;
    frames = MovingScene(road.hdr ? Format::P010 : Format::Nv12, kWidth, kHeight, road.frames, 3);
    reference = Enhancer(host(), road).Show(frames);
    Stop();
    if (road.hdr) return;
    // The stages are on: the same blit without them looks otherwise.
    options.settings.clear();
    const Clip plain = Enhancer(host(), road).Show(frames);
    Stop();
    options = road.options;
    options.loadLibrary = true;
    ASSERT_EQ(plain.size(), reference.size());
    EXPECT_THAT(plain.back(), testing::Not(PixelsNear(reference.back(), 2)));
  }

  Clip frames;
  Clip reference;
};

// Every round has a machine of its own, so that what the driver makes on first use fails too, and a leak has a round.
TEST_P(FailingEnhancement, AnyFailureGivesAnErrorOrTheRightPicturesAndTheNextAreRight) {
  AllowAssertions();
  const Road& road = std::get<0>(GetParam());
  const sim::DriverLibrary staysLoaded;
  for (FailureSweep sweep(std::get<1>(GetParam()), std::get<2>(GetParam())); sweep.Next(); Stop()) {
    if (!road.sweepsStart) static_cast<void>(host());
    Clip shown;
    const HResult result =
        sweep.Run(kernel(), [&] { return ResultOf([&] { shown = Enhancer(host(), road).Show(frames); }); });
    if (result != HResult::Ok) {
      EXPECT_TRUE(sweep.HasStruck());
    } else {
      ASSERT_EQ(shown.size(), reference.size());
      // A stage whose surfaces or programs could not be had is left out of the blit, which still shows the video.
      if (sweep.HasStruck()) EXPECT_GE(MeanPsnr(shown, reference, 0, reference.size()), kWithoutAStage);
      for (size_t i = 0; i < shown.size() && !sweep.HasStruck(); ++i)
        EXPECT_THAT(shown[i], SamePixels(reference[i])) << "picture " << i;
    }
    Clip next;
    EXPECT_EQ(ResultOf([&] { next = Enhancer(host(), road).Show(frames); }), HResult::Ok);
    ASSERT_EQ(next.size(), reference.size());
    for (size_t i = 0; i < next.size(); ++i) EXPECT_THAT(next[i], SamePixels(reference[i])) << "next picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(On, FailingEnhancement,
                         testing::Combine(testing::ValuesIn(kRoads), EveryFailing(), testing::Values(SweepShare{})),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(Stage, FailingEnhancement, testing::ValuesIn(StageCases()), NameOf);

}  // namespace
}  // namespace zyl::test
