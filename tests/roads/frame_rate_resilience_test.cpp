// Frame-rate conversion through the loaded library while memory runs out or the host refuses calls: each blit ends in
// an error or in pictures that are made or passed on as they came, leaves nothing behind, and the next conversion is
// right.

#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/shake.h"

namespace zyl::test {
namespace {

// The smallest pictures that both converters take: the scene-change detector wants three regions each way, of at least
// a four-pixel element across. The paths are those of large pictures, with as many allocations and host calls.
constexpr uint32_t kWidth = 12, kHeight = 4;
// Input frame 4 is the first from which a frame is made, and frame 5 the first of the steady ones.
constexpr uint32_t kFrames = 6;

// Each input frame is swept in a test of its own, after the frames before it have been shown; a frame with too many
// rounds for one test is shared out among several.
struct Converter {
  const char* name;
  DeviceOptions options;
  uint32_t roundsInAShare;
  // For each frame, the tests that share its sweep of allocations, and of callbacks.
  std::array<std::array<uint32_t, kFrames>, 2> shares;
};

void PrintTo(const Converter& converter, std::ostream* pStream) { *pStream << converter.name; }

std::vector<SettingValue> Converting(uint32_t mode) {
  return {{"CmSupp_FrameRateConv", mode}, {"CmMode_FrameRateConv", mode}};
}

// The first frame makes what the converter needs, with about 300 allocations; each frame takes 150 to 250 callbacks.
// The global-model converter's rounds are the slower.
const Converter kConverters[] = {
    {"D3d11_142_1_FullSearch",
     {.chip = {142, 1}, .settings = Converting(1)},
     120,
     {{{3, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}}}},
    {"D3d11_141_1_GlobalModel",
     {.chip = {141, 1}, .settings = Converting(2)},
     75,
     {{{4, 1, 1, 1, 1, 1}, {3, 4, 4, 3, 3, 3}}}},
};

// A window of the backdrop that pans two pixels right and one down from each frame to the next.
Clip Panning() {
  const Picture still = ShakeBackdrop();
  Clip clip;
  for (int32_t i = 0; i < static_cast<int32_t>(kFrames); ++i)
    clip.push_back(still.Crop({2 * i, i, 2 * i + static_cast<int32_t>(kWidth), i + static_cast<int32_t>(kHeight)}));
  return clip;
}

// Doubles 15 frames a second to 30: each input frame gives two pictures.
class Doubler {
 public:
  Doubler(sim::Host& host, const Clip& frames)
      : m_pProcessor(host.CreateProcessor({.inputWidth = kWidth,
                                           .inputHeight = kHeight,
                                           .outputWidth = kWidth,
                                           .outputHeight = kHeight,
                                           .inputRate = {15, 1},
                                           .outputRate = {30, 1},
                                           .rateConversion = 2})),
        m_pTarget(host.CreateSurface({Format::Nv12, kWidth, kHeight})) {
    for (const Picture& frame : frames) m_inputs.push_back(host.Upload(frame));
  }

  // The pictures of the input frames from `first` up to `end`, in order.
  Clip Show(uint32_t first, uint32_t end) {
    Clip shown;
    for (uint32_t i = first; i < end; ++i) {
      for (uint32_t k = 0; k < 2; ++k) {
        m_pProcessor->Blit(*m_pTarget, {.pSurface = m_inputs[i].get(), .inputFrame = i, .outputIndex = k});
        shown.push_back(m_pTarget->ReadBack());
      }
    }
    return shown;
  }
  Clip Show() { return Show(0, static_cast<uint32_t>(m_inputs.size())); }

 private:
  std::unique_ptr<sim::HostProcessor> m_pProcessor;
  std::unique_ptr<sim::HostSurface> m_pTarget;
  std::vector<std::unique_ptr<sim::HostSurface>> m_inputs;
};

// The input frame that a test sweeps, and its share of the rounds.
struct Window {
  uint32_t frame;
  SweepShare share;
};

using Case = std::tuple<Converter, Failing, Window>;

class FailingFrameRate : public DeviceTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    options = std::get<0>(GetParam()).options;
    options.loadLibrary = true;
    frames = Panning();
    reference = Doubler(host(), frames).Show();
    Stop();
    // The last frame's second picture is made between two frames, and is neither.
    ASSERT_EQ(reference.size(), 2 * frames.size());
    for (const Picture& frame : frames) EXPECT_THAT(reference.back(), testing::Not(PixelsNear(frame, 2)));
  }

  // Whether a picture is one of the input frames as it came.
  bool IsPassedOn(const Picture& picture) const {
    return std::ranges::any_of(frames, [&](const Picture& frame) { return Psnr(picture, frame) >= 50; });
  }

  Clip frames;
  Clip reference;
};

// Every round has a machine of its own, so that what the driver makes on first use fails too, and a leak has a round.
TEST_P(FailingFrameRate, AnyFailureGivesAnErrorOrRightPicturesAndTheNextAreRight) {
  AllowAssertions();
  const Window window = std::get<2>(GetParam());
  const sim::DriverLibrary staysLoaded;
  for (FailureSweep sweep(std::get<1>(GetParam()), window.share); sweep.Next(); Stop()) {
    Doubler doubler(host(), frames);
    ASSERT_EQ(ResultOf([&] { doubler.Show(0, window.frame); }), HResult::Ok);
    Clip shown;
    const HResult result =
        sweep.Run(kernel(), [&] { return ResultOf([&] { shown = doubler.Show(window.frame, window.frame + 1); }); });
    if (result != HResult::Ok) {
      EXPECT_TRUE(sweep.HasStruck());
    } else {
      ASSERT_EQ(shown.size(), 2u);
      // Where a frame could not be made an input frame is shown in its place; the frames after it are made from a
      // shorter history.
      for (size_t i = 0; i < shown.size(); ++i) {
        const Picture& right = reference[2 * window.frame + i];
        if (!sweep.HasStruck()) {
          EXPECT_THAT(shown[i], SamePixels(right)) << "picture " << i;
        } else if (!IsPassedOn(shown[i])) {
          EXPECT_GE(Psnr(shown[i], right), 30) << "picture " << i;
        }
      }
    }
    Clip next;
    EXPECT_EQ(ResultOf([&] { next = Doubler(host(), frames).Show(); }), HResult::Ok);
    ASSERT_EQ(next.size(), reference.size());
    for (size_t i = 0; i < next.size(); ++i) EXPECT_THAT(next[i], SamePixels(reference[i])) << "next picture " << i;
  }
}

// Every frame up to the first steady one; the last share of each goes on to the end.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Converter& converter : kConverters) {
    for (const Failing failing : {Failing::Allocations, Failing::Callbacks}) {
      for (uint32_t frame = 0; frame < kFrames; ++frame) {
        const uint32_t shares = converter.shares[failing == Failing::Allocations ? 0 : 1][frame];
        for (const SweepShare& share : SharesOf(shares, converter.roundsInAShare))
          cases.emplace_back(converter, failing, Window{frame, share});
      }
    }
  }
  return cases;
}

std::string NameOf(const testing::TestParamInfo<Case>& info) {
  const auto& [converter, failing, window] = info.param;
  return std::string(converter.name) + "_" + NameOf(failing) + "_Frame" + std::to_string(window.frame) +
         (window.share.first > 1 ? "_From" + std::to_string(window.share.first) : "");
}

INSTANTIATE_TEST_SUITE_P(On, FailingFrameRate, testing::ValuesIn(Cases()), NameOf);

}  // namespace
}  // namespace zyl::test
