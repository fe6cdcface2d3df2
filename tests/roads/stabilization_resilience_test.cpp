// Stabilised blits through the loaded library while memory runs out or the host refuses calls: each ends in an error
// or in pictures that are steadied or shown as they came, leaves nothing behind, and the next blits are right.

#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/shake.h"

namespace zyl::test {
namespace {

constexpr int kFrames = 2;

struct Road {
  const char* name;
  DeviceOptions options;
};

void PrintTo(const Road& road, std::ostream* pStream) { *pStream << road.name; }

// The second stabiliser as the control centre switches it on, at zoom 1, its picture warped by the pixel programs or
// by the kernels.
std::vector<SettingValue> Stabilising(bool kernels) {
  return {{"CmSupp_CameraShake", 3},    {"CmMode_CameraShake", 2},   {"PAVONextVideoSettings_NA", 1},
          {"CameraShakeZoom_DEF", 100}, {"CameraShakeDelay_DEF", 1}, {"EnableComputeShaders", kernels ? 1u : 0u}};
}

const Road kRoads[] = {
    {"D3d11_130_80", {.chip = {130, 80}, .settings = Stabilising(false)}},
    {"D3d11_130_80_Kernels", {.chip = {130, 80}, .settings = Stabilising(true)}},
};

// The processor, its target and the frames are made before anything fails: the sweep is of the blits, whose first one
// makes what stabilisation needs.
class Steadier {
 public:
  Steadier(sim::Host& host, const Clip& frames)
      : m_pProcessor(host.CreateProcessor({.inputWidth = frames[0].Width(),
                                           .inputHeight = frames[0].Height(),
                                           .outputWidth = frames[0].Width(),
                                           .outputHeight = frames[0].Height()})),
        m_pTarget(host.CreateSurface({Format::Nv12, frames[0].Width(), frames[0].Height()})) {
    for (const Picture& frame : frames) m_inputs.push_back(host.Upload(frame));
  }

  // Each frame as shown, in order.
  Clip Show() {
    Clip shown;
    for (uint32_t i = 0; i < m_inputs.size(); ++i) {
      m_pProcessor->Blit(*m_pTarget, {.pSurface = m_inputs[i].get(), .inputFrame = i}, {.frame = i});
      shown.push_back(m_pTarget->ReadBack());
    }
    return shown;
  }

 private:
  std::unique_ptr<sim::HostProcessor> m_pProcessor;
  std::unique_ptr<sim::HostSurface> m_pTarget;
  std::vector<std::unique_ptr<sim::HostSurface>> m_inputs;
};

using Case = std::tuple<Road, Failing, SweepShare>;

// About 200 rounds a road, in shares of 50: one share is a test.
constexpr uint32_t kShares = 4;
constexpr uint32_t kRoundsInAShare = 50;

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Road& road : kRoads) {
    for (const Failing failing : {Failing::Allocations, Failing::Callbacks}) {
      for (const SweepShare& share : SharesOf(kShares, kRoundsInAShare)) cases.emplace_back(road, failing, share);
    }
  }
  return cases;
}

std::string NameOf(const testing::TestParamInfo<Case>& info) {
  const auto& [road, failing, share] = info.param;
  return std::string(road.name) + "_" + NameOf(failing) +
         (share.first > 1 ? "_From" + std::to_string(share.first) : "");
}

class FailingStabilization : public DeviceTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    options = std::get<0>(GetParam()).options;
    options.loadLibrary = true;
    frames = Shaken(ShakeBackdrop(), kFrames, {.width = 96, .height = 72});
    reference = Steadier(host(), frames).Show();
    Stop();
    // The stabiliser is at work: the last picture is not the frame as it came.
    ASSERT_EQ(reference.size(), frames.size());
    EXPECT_THAT(reference.back(), testing::Not(PixelsNear(frames.back(), 2)));
  }

  Clip frames;
  Clip reference;
};

// Every round has a machine of its own, so that what the driver makes on first use fails too, and a leak has a round.
TEST_P(FailingStabilization, AnyFailureGivesAnErrorOrRightPicturesAndTheNextAreRight) {
  AllowAssertions();
  const sim::DriverLibrary staysLoaded;
  for (FailureSweep sweep(std::get<1>(GetParam()), std::get<2>(GetParam())); sweep.Next(); Stop()) {
    Steadier steadier(host(), frames);
    Clip shown;
    const HResult result = sweep.Run(kernel(), [&] { return ResultOf([&] { shown = steadier.Show(); }); });
    if (result != HResult::Ok) {
      EXPECT_TRUE(sweep.HasStruck());
    } else {
      ASSERT_EQ(shown.size(), reference.size());
      // Where stabilisation could not run the frame is shown as it came; the frames after it are steadied from a
      // shorter history.
      for (size_t i = 0; i < shown.size(); ++i) {
        if (sweep.HasStruck() && Psnr(shown[i], frames[i]) >= 50) continue;
        if (sweep.HasStruck()) {
          EXPECT_GE(Psnr(shown[i], reference[i]), 30) << "picture " << i;
        } else {
          EXPECT_THAT(shown[i], SamePixels(reference[i])) << "picture " << i;
        }
      }
    }
    Clip next;
    EXPECT_EQ(ResultOf([&] { next = Steadier(host(), frames).Show(); }), HResult::Ok);
    ASSERT_EQ(next.size(), reference.size());
    for (size_t i = 0; i < next.size(); ++i) EXPECT_THAT(next[i], SamePixels(reference[i])) << "next picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(On, FailingStabilization, testing::ValuesIn(Cases()), NameOf);

}  // namespace
}  // namespace zyl::test
