// The same calls through the Direct3D 9 and the Direct3D 11 host, which must give the same pictures.

#include "support/device_fixture.h"
#include "support/pictures.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {
namespace {

// Runs one piece of picture work through the Direct3D 9 host and again through the Direct3D 11
// host, then compares the two results. Each test hands OnBoth a callable that does its work on a
// host and returns plain values, and OnBoth gives them back with the Direct3D 9 result first. The
// results must not refer to the host, which is stopped before the comparison.
class BothHostsTest : public EveryChipTest {
 protected:
  BothHostsTest() { options.loadLibrary = true; }

  // What `action` gives on the Direct3D 9 host, and on the Direct3D 11 host.
  template <typename Action>
  auto OnBoth(Action action) {
    const auto on = [&](sim::HostKind kind) {
      options.host = kind;
      // The result is taken by value before Stop(), and Stop() must come before the next change of
      // options.host, so that the second run gets a host of the other kind.
      auto result = action(host());
      Stop();
      return result;
    };
    // Braces evaluate from left to right, so the Direct3D 9 run is first. Both runs must return
    // the same type for the array to be deduced.
    return std::array{on(sim::HostKind::D3d9), on(sim::HostKind::D3d11)};
  }
};

TEST_P(BothHostsTest, OfferTheSameDecoders) {
  auto [older, newer] = OnBoth([](sim::Host& host) { return host.DecoderProfiles(); });
  // Only the newer list may hold this extra entry. Erasing does nothing if it is absent, and the
  // order of the rest does not matter.
  std::erase(newer, profile::kShaderTestChannel);
  EXPECT_THAT(older, testing::UnorderedElementsAreArray(newer));
}

TEST_P(BothHostsTest, ConvertScaleAndAdjustAlike) {
  const auto [older, newer] = OnBoth([](sim::Host& host) {
    const Picture video = Gradient(Format::Nv12, 48, 32);
    return std::vector{
        host.Blit(video, Format::Xrgb),
        host.Blit(video, Format::Xrgb, {}, {.colorSpace = sim::ColorSpace::YcbcrStudioG22LeftP601}),
        host.Blit(video, Format::Nv12, dxx::Size{72, 48}),
        host.Blit(video, Format::Xrgb, {}, {.procAmp = sim::ProcAmp{10, 1.25f, 20, 0.5f}}),
        host.Blit(video, Format::Xrgb, dxx::Size{64, 48}, {.destination = sim::Rect{8, 8, 56, 40}}),
        host.Blit(Gradient(Format::Yuy2, 48, 32), Format::Xrgb),
    };
  });
  for (size_t i = 0; i < older.size(); ++i) EXPECT_THAT(older[i], PixelsNear(newer[i], 2)) << "blit " << i;
}

// The Direct3D 9 processor blends only YUV sub-streams, so its host converts an RGB picture as an application would.
TEST_P(BothHostsTest, BlendAnRgbPictureAlike) {
  const auto [older, newer] = OnBoth([](sim::Host& host) {
    const auto pVideo = host.Upload(Gradient(Format::Nv12, 48, 32));
    const auto pBadge = host.Upload(Picture::Solid(Format::Argb, 16, 16, {255, 40, 0, 128}));
    const auto pTarget = host.CreateSurface({Format::Xrgb, 48, 32});
    const sim::BlitStream streams[] = {{.pSurface = pVideo.get()},
                                       {.pSurface = pBadge.get(), .destination = sim::Rect{8, 8, 24, 24}, .alpha = 1}};
    host.CreateProcessor({48, 32, 48, 32})->Blit(*pTarget, streams);
    return pTarget->ReadBack();
  });
  EXPECT_THAT(older, PixelsNear(newer, 3));
}

TEST_P(BothHostsTest, DeinterlaceAlike) {
  const auto [older, newer] = OnBoth([](sim::Host& host) {
    std::vector<std::unique_ptr<sim::HostSurface>> frames;
    for (uint32_t seed = 1; seed <= 3; ++seed) frames.push_back(host.Upload(Noise(Format::Nv12, 32, 32, seed)));
    const auto pTarget = host.CreateSurface({Format::Nv12, 32, 32});
    const auto pProcessor = host.CreateProcessor({32, 32, 32, 32, sim::FrameFormat::TopFieldFirst, {30, 1}, {60, 1}});
    std::vector<Picture> fields;
    for (uint32_t field = 0; field < 2; ++field) {
      // Both fields come from the middle frame, with its neighbours as past and future. The target
      // is reused, so each field is read back before the next blit overwrites it.
      pProcessor->Blit(
          *pTarget, {frames[1].get(), {frames[0].get()}, {frames[2].get()}, sim::FrameFormat::TopFieldFirst, 1, field});
      fields.push_back(pTarget->ReadBack());
    }
    return fields;
  });
  for (size_t i = 0; i < older.size(); ++i) EXPECT_THAT(older[i], PixelsNear(newer[i], 1)) << "field " << i;
}

INSTANTIATE_CHIPS(BothHostsTest, OnePerGeneration());

}  // namespace
}  // namespace zyl::test
