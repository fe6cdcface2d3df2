// Blits that no sane application asks for. The driver may refuse them; the simulator and the sanitizers judge the rest.

#include "support/device_fixture.h"

namespace zyl::test {
namespace {

constexpr sim::SurfaceDesc kVideo{Format::Nv12, 32, 32};

// 135:1 also scales a picture into a YUY2 target with a pixel program.
std::vector<ChipId> WithYuy2Scaling() {
  std::vector<ChipId> chips = OnePerGeneration();
  chips.push_back({135, 1});
  return chips;
}

class HostileBlit : public EveryChipTest {
 protected:
  HostileBlit() { AllowAssertions(); }

  HResult Blit(const sim::SurfaceDesc& from, const sim::SurfaceDesc& to, sim::BlitStream stream = {},
               const sim::BlitOutput& output = {}) {
    const auto pSource = host().CreateSurface(from), pTarget = host().CreateSurface(to);
    stream.pSurface = pSource.get();
    const auto pProcessor = host().CreateProcessor({from.width, from.height, to.width, to.height, stream.frameFormat});
    const HResult result = ResultOf([&] { pProcessor->Blit(*pTarget, stream, output); });
    host().Flush();
    return result;
  }
};
INSTANTIATE_CHIPS(HostileBlit, WithYuy2Scaling());

TEST_P(HostileBlit, APlaneWithoutRowsOrColumnsIsNotReadAsAHugeOne) {
  // The compositor then draws a constricted stereo blit into NV12 pictures, which are scaled into the YUY2 target.
  options.settings.emplace_back(Setting::PcomEnableNV12Target, 1);
  const sim::SurfaceDesc stereo{.format = Format::Yuy2, .width = 2, .height = 18, .slices = 2};
  for (const dxx::Size size : {dxx::Size{16, 1}, {1, 16}, {0, 16}, {16, 0}, {0, 9}}) {
    static_cast<void>(Blit(kVideo, {Format::Argb, 32, 32}, {}, {.constriction = size}));
    static_cast<void>(Blit(kVideo, stereo, {}, {.constriction = size, .stereo = true}));
  }
  static_cast<void>(
      Blit({Format::Nv12, 32, 2}, {Format::Argb, 32, 32}, {.frameFormat = sim::FrameFormat::TopFieldFirst}));
}

// The driver may ask for such a picture, as the intermediate of a constriction far beyond the target.
TEST_P(HostileBlit, APictureWiderThanAnyPitchIsNotMade) {
  EXPECT_ANY_THROW(static_cast<void>(host().CreateSurface({Format::Rgba16F, (1u << 29) + 8, 16})));
}

TEST_P(HostileBlit, AReferenceFrameOfAnotherFormatOrSizeCountsAsMissing) {
  // A picture one line high has fields without lines, and its second one starts past its end.
  const std::pair<sim::SurfaceDesc, sim::SurfaceDesc> cases[] = {{kVideo, {Format::Argb, 32, 32}},
                                                                 {{Format::Yuy2, 32, 32}, {Format::Yuy2, 32, 1}}};
  for (const sim::HostKind kind : {sim::HostKind::D3d11, sim::HostKind::D3d9}) {
    options.host = kind;
    for (const auto& [video, other] : cases) {
      const auto pVideo = host().CreateSurface(video), pOther = host().CreateSurface(other);
      for (const uint32_t field : {0, 1}) {
        for (const bool past : {false, true}) {
          sim::BlitStream stream{.past = {pVideo.get()},
                                 .future = {pVideo.get()},
                                 .frameFormat = sim::FrameFormat::TopFieldFirst,
                                 .outputIndex = field};
          (past ? stream.past : stream.future) = {pOther.get()};
          static_cast<void>(Blit(video, video, stream));
        }
      }
    }
    Stop();
  }
}

// The first generations clip to a target's slice, which may hold one row more than a plane of the target has.
TEST_P(HostileBlit, ADestinationBeyondTheTargetIsDrawnOnlyInsideIt) {
  options.host = sim::HostKind::D3d9;
  const sim::SurfaceDesc target{Format::Yv12, 16, 16};
  for (const sim::Rect destination : {sim::Rect{0, 0, 16, 4094}, sim::Rect{-8, -8, 4000, 24}})
    static_cast<void>(Blit(kVideo, target, {.destination = destination}));
}

TEST_P(HostileBlit, AHugeRectangleIsRefusedBeforeItBecomesAHugeLaunch) {
  const sim::Rect huge{0, 0, 32, 1 << 30};
  for (const sim::HostKind kind : {sim::HostKind::D3d11, sim::HostKind::D3d9}) {
    options.host = kind;
    EXPECT_NE(Blit(kVideo, kVideo, {.source = huge}), HResult::Ok);
    EXPECT_NE(Blit(kVideo, kVideo, {.destination = huge}), HResult::Ok);
    EXPECT_NE(Blit(kVideo, kVideo, {.destination = sim::Rect{0, 0, 32, 32}}, {.target = huge}), HResult::Ok);
    EXPECT_EQ(Blit(kVideo, kVideo, {.destination = sim::Rect{0, 0, 48, 48}}), HResult::Ok);
    Stop();
  }
}

TEST_P(HostileBlit, ASwapChainTakesAPictureAtAPlaceThatIsNoWholeWord) {
  const sim::SurfaceDesc desc{.format = Format::Nv12, .width = 32, .height = 32, .swapChain = true};
  const auto pSource = host().CreateSurface(desc), pTarget = host().CreateSurface(desc);
  pSource->Upload(Picture::Solid(Format::Nv12, 32, 32, {90, 60, 200, 255}));
  const sim::Rect place{2, 2, 8, 6};
  host()
      .CreateProcessor({32, 32, 32, 32})
      ->Blit(*pTarget, {.pSurface = pSource.get(), .source = place, .destination = place});
  EXPECT_THAT(pTarget->ReadBack().Get(4, 4), ColorNear({90, 60, 200}, 1));
}

}  // namespace
}  // namespace zyl::test
