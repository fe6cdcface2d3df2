// Playback through the loaded library while memory runs out, the host refuses calls, or other threads play too.

#include <thread>

#include "roads/dxva_pictures.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"

namespace zyl::test {
namespace {

using sim::HostKind;

constexpr uint32_t kWidth = 48, kHeight = 32;
constexpr dxx::Size kWindow = {40, 24};
// When the scaler fails, a plain blit stands in for it.
constexpr float kFallbackTolerance = 12;

// Makes what it needs when it first needs it, and keeps that when the driver refuses something else.
class Player {
 public:
  explicit Player(sim::Host& host) : m_host(host) {}

  void OpenDecoder(const sim::DxvaPicture& picture) {
    if (!m_pDecoder) m_pDecoder = m_host.CreateDecoder(picture.decoder);
  }

  void CloseDecoder() { m_pDecoder.reset(); }

  void Decode(const sim::DxvaPicture& picture) {
    if (!m_pFrame) m_pFrame = m_host.CreateSurface({Format::Nv12, kWidth, kHeight, 1, true});
    OpenDecoder(picture);
    m_pDecoder->Decode(*m_pFrame, picture.Buffers());
  }

  // Scales and converts the decoded frame, and leaves a border.
  void Blit() {
    if (!m_pWindow) m_pWindow = m_host.CreateSurface({Format::Xrgb, kWindow.width, kWindow.height});
    if (!m_pProcessor) m_pProcessor = m_host.CreateProcessor({kWidth, kHeight, kWindow.width, kWindow.height});
    m_pProcessor->Blit(*m_pWindow, {.pSurface = m_pFrame.get(), .destination = sim::Rect{4, 0, 40, 24}});
  }

  Picture Window() { return m_pWindow->ReadBack(); }

  Picture Show(const sim::DxvaPicture& picture) {
    Decode(picture);
    Blit();
    return Window();
  }

 private:
  sim::Host& m_host;
  std::unique_ptr<sim::HostSurface> m_pFrame, m_pWindow;
  std::unique_ptr<sim::HostDecoder> m_pDecoder;
  std::unique_ptr<sim::HostProcessor> m_pProcessor;
};

struct Road {
  const char* name;
  DeviceOptions options;
};

void PrintTo(const Road& road, std::ostream* pStream) { *pStream << road.name; }

// A chip that filters with pixel shaders, and one that filters with compute kernels.
const Road kRoads[] = {
    {"D3d11_130_80", {.chip = {130, 80}}},
    {"D3d11_143_40", {.chip = {143, 40}}},
    {"D3d9_130_80", {.chip = {130, 80}, .host = HostKind::D3d9}},
    {"D3d9_143_40", {.chip = {143, 40}, .host = HostKind::D3d9}},
};

class Playback : public DeviceTest, public testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    options = GetParam().options;
    options.loadLibrary = true;
    options.settings = {{Setting::HWKESTO_NumInputBuffers, 3}};  // a longer ring only repeats itself
    {
      Player player(host());
      for (const sim::DxvaPicture& picture : pictures) windows.push_back(player.Show(picture));
    }
    Stop();
    ASSERT_THAT(windows.at(1), testing::Not(PixelsNear(windows.at(0), kFallbackTolerance)));
  }

  // Each can be decoded without the other.
  const std::vector<sim::DxvaPicture> pictures =
      DxvaPicturesOf(StreamFile("264", {"libx264", "g=1", "yuv420p", kWidth, kHeight, 2}));
  std::vector<Picture> windows;  // what each picture looks like when nothing is in the way
};

class FailingPlayback : public Playback {
 protected:
  // Every round has a machine of its own, so that what the driver makes on first use fails too, and a leak has a round.
  void Sweep(Failing failing) {
    AllowAssertions();
    const sim::DriverLibrary staysLoaded;
    for (FailureSweep sweep(failing); sweep.Next(); Stop()) {
      std::optional<Player> player;
      const auto showFirst = [&] {
        EXPECT_THAT(player.emplace(host()).Show(pictures[0]), PixelsNear(windows[0], kFallbackTolerance));
      };
      const auto showSecond = [&] { EXPECT_THAT(player->Show(pictures[1]), SamePixels(windows[1])); };

      const HResult first = sweep.Run(kernel(), [&] { return ResultOf(showFirst); });
      EXPECT_TRUE(first == HResult::Ok || sweep.HasStruck());
      if (!player) player.emplace(host());
      if (ResultOf(showSecond) == HResult::Ok) continue;

      // A decoder whose engine could not be set up refuses every frame, from the first on.
      EXPECT_NE(first, HResult::Ok);
      player->CloseDecoder();
      EXPECT_NO_THROW(showSecond());
    }
  }
};

TEST_P(FailingPlayback, AnyFailedAllocationGivesAnErrorOrTheRightPictureAndTheNextIsRight) {
  Sweep(Failing::Allocations);
}

TEST_P(FailingPlayback, AnyFailedCallbackGivesAnErrorOrTheRightPictureAndTheNextIsRight) { Sweep(Failing::Callbacks); }

INSTANTIATE_TEST_SUITE_P(On, FailingPlayback, testing::ValuesIn(kRoads), testing::PrintToStringParamName());

using PlaybackThreads = Playback;

TEST_P(PlaybackThreads, DevicesAndTheirDecodersComeAndGoWhileAnotherPlays) {
  const auto play = [this](int devices, int frames) {
    for (int device = 0; device < devices; ++device) {
      const auto pHost = machine().StartHost(options.host, driver());
      Player steady(*pHost), restless(*pHost);
      for (int frame = 0; frame < frames; ++frame) {
        const size_t index = frame % pictures.size();
        restless.OpenDecoder(pictures[index]);  // which may go on setting itself up on a thread of its own
        EXPECT_THAT(steady.Show(pictures[index]), SamePixels(windows[index]));
        restless.Decode(pictures[index]);
        restless.CloseDecoder();
      }
    }
  };
  for (const char* decodeThread : {"0", "1"}) {
    machine().Set("EnableMTDecoder", decodeThread);
    driver();
    std::thread other(play, 3, 2);
    play(1, 8);
    other.join();
    Stop();
  }
}

INSTANTIATE_TEST_SUITE_P(On, PlaybackThreads, testing::ValuesIn(kRoads), testing::PrintToStringParamName());

}  // namespace
}  // namespace zyl::test
