#include "zyl/d3d9/channels.h"

#include "d3d9_fixture.h"
#include "platform/control.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/painter.h"
#include "zyl/bits.h"
#include "zyl/caps_override.h"
#include "zyl/compute/calls.h"
#include "zyl/decode_profiles.h"
#include "zyl/lanth_encode.h"

namespace zyl::test {
namespace {

using namespace testing;
using Request = d3d9::CompositorRequest;

using D3d9ChannelTest = D3d9Test;

TEST_F(D3d9ChannelTest, TheTestChannelReportsTheFeatureManagersDecisions) {
  options.settings = {{Setting::CmMode_Deinterlace, 2}, {Setting::CmMode_Denoise, 1}, {Setting::CmMode_DemoMode, 2}};
  const auto pSurface = Upload(Gradient(Format::Nv12, 32, 16));
  const auto pChannel = host().OpenChannel(d3d9::kCmTestChannel);
  d3d9::CmTestInput input{
      .streamCount = 5, .streamWidth = {1920, 720}, .streamHeight = {1080, 576}, .bottom = 16, .right = 32};
  d3d9::CmTestOutput output;
  d3d9::CmTestRequest request{&input, &output};
  EXPECT_EQ(pChannel->Call({.pJob = &request}), HResult::Ok);
  EXPECT_EQ(output.currentModes, 0u) << "without a surface";

  ASSERT_EQ(pChannel->Call({.pJob = &request, .surfaces = {pSurface.get()}}), HResult::False);
  EXPECT_EQ(output.currentModes & 0x060001FF, 2u << 25 | 1u << 8 | 2u);
  EXPECT_EQ(output.availableModes & 0xF, 0xFu);
  EXPECT_EQ(output.input.streamCount, 5u);

  const std::vector<uint32_t> shortInput = {1, 12, 0xFFFFFFFF};
  request.pInput = reinterpret_cast<const d3d9::CmTestInput*>(shortInput.data());
  EXPECT_EQ(pChannel->Call({.pJob = &request, .surfaces = {pSurface.get()}}), HResult::Ok);
  EXPECT_EQ(output.refused, 1u);
  EXPECT_EQ(output.input.streamCount, 0u);
}

class D3d9ModeWordTest : public D3d9ChannelTest {
 protected:
  d3d9::CmTestOutput ModesWith(Setting setting, uint32_t value) {
    Stop();
    options.settings = {{setting, value}};
    const auto pSurface = Upload(Gradient(Format::Nv12, 32, 16));
    d3d9::CmTestInput input{.streamCount = 1, .streamWidth = {1920}, .streamHeight = {1080}, .bottom = 16, .right = 32};
    d3d9::CmTestOutput output;
    d3d9::CmTestRequest request{&input, &output};
    EXPECT_EQ(host().OpenChannel(d3d9::kCmTestChannel)->Call({.pJob = &request, .surfaces = {pSurface.get()}}),
              HResult::False);
    return output;
  }
  uint32_t CurrentModesWith(Setting setting, uint32_t value) { return ModesWith(setting, value).currentModes; }
};

TEST_F(D3d9ModeWordTest, EachFeatureHasItsOwnBitsInTheModeWords) {
  struct Row {
    Setting setting;
    uint32_t bits;
    sim::ChipId chip = {};
  };
  for (const Row& row :
       {Row{Setting::CmMode_Denoise, 1u << 8}, Row{Setting::CmMode_Pulldown, 1u << 9},
        Row{Setting::CmMode_Scaling, 1u << 10}, Row{Setting::CmMode_DetailEnhance, 1u << 11},
        Row{Setting::CmMode_ColorVibrance, 1u << 12}, Row{Setting::CmMode_DynamicContrast, 1u << 13},
        Row{Setting::CmMode_FleshtoneEnhance, 1u << 14}, Row{Setting::CmMode_MosquitoNR, 1u << 21},
        Row{Setting::CmMode_DeBlock, 1u << 22}, Row{Setting::CmMode_StaticGamma, 1u << 20},
        Row{Setting::CmMode_BlueStretch, 1u << 19}, Row{Setting::CmMode_FrameRateConv, 1u << 18},
        Row{Setting::CmMode_LCDOverdrive, 1u << 17, {110, 1}},
        Row{Setting::CmMode_ComprArtifRemov, 1u << 16 | 1u << 27}, Row{Setting::CmMode_ColorRange, 1u << 23}}) {
    options.chip = row.chip;
    EXPECT_EQ(CurrentModesWith(row.setting, 0) ^ CurrentModesWith(row.setting, 1), row.bits)
        << static_cast<int>(row.setting);
  }
}

// The LCD overdrive has a program only in the early chips' tables: elsewhere its settings neither offer it nor turn
// it on.
TEST_F(D3d9ModeWordTest, OnlyAChipWithTheOverdriveProgramOffersIt) {
  constexpr uint32_t kOverdrive = 1u << 17;
  for (const auto& [chip, offered] : {std::pair{sim::ChipId{110, 1}, true},
                                      {sim::ChipId{125, 1}, true},
                                      {sim::ChipId{130, 20}, false},
                                      {sim::ChipId{142, 1}, false},
                                      {sim::ChipId{143, 40}, false}}) {
    options.chip = chip;
    const uint32_t expected = offered ? kOverdrive : 0;
    EXPECT_EQ(ModesWith(Setting::CmSupp_LCDOverdrive, 1).supportedModes & kOverdrive, expected)
        << chip.family << ":" << chip.revision;
    EXPECT_EQ(CurrentModesWith(Setting::CmMode_LCDOverdrive, 1) & kOverdrive, expected)
        << chip.family << ":" << chip.revision;
  }
}

TEST_F(D3d9ChannelTest, TheSmallChannelsAnswerOrRefuse) {
  for (uint32_t code : {0, 105, 107, 150, 202})
    EXPECT_EQ(ResultOf([&] { host().OpenChannel(profile::kExtensionChannel, code); }), HResult::Fail) << code;
  // A parser that the driver has no memory for is not a parser that it lacks.
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    const HResult result = sweep.Run(kernel(), [&] {
      return ResultOf([&] { host().OpenChannel(profile::kExtensionChannel, lanth_encode::kParserCode); });
    });
    EXPECT_THAT(result, AnyOf(HResult::Ok, HResult::OutOfMemory));
  }
  EXPECT_EQ(host().OpenChannel(profile::kExtensionChannel, lanth_encode::kParserCode)->Call({}), HResult::Unexpected)
      << "a call without a request";

  const auto pCaps = host().OpenChannel(d3d9::kEncoderCapsChannel);
  d3d9::EncoderCapsRecord record{.status = 77};
  EXPECT_EQ(pCaps->Call({2, &record}), HResult::Fail);

  const auto pRequests = host().OpenChannel(d3d9::kCmRequestChannel);
  CmPrivateCommand refresh{.command = CmPrivateCommand::kFirstRefresh};
  EXPECT_EQ(pRequests->Call({.pJob = &refresh}), HResult::Ok);
  EXPECT_EQ(pRequests->Call({}), HResult::Fail);
}

// The sizes of a CPU-visible copy of a decode target (as the target, scaled, and filtered) and its layouts, or NV12
// alone where no copy can be had.
TEST_F(D3d9ChannelTest, TheTargetAccessQueryNamesTheCopiesOnOffer) {
  using R = d3d9::EncoderCapsRecord;
  const struct {
    uint32_t disabled;
    uint32_t status, sizes, layouts;
  } cases[] = {{0, R::kOk, 0x403, 7}, {1, R::kNotOffered, 0, 1}};
  for (const auto& c : cases) {
    options.settings = {{Setting::ADT_Disable, c.disabled}};
    {
      R record{.status = 77, .words = {~0u, ~0u, 5, 5, 5}};
      ASSERT_EQ(host().OpenChannel(d3d9::kEncoderCapsChannel)->Call({1, &record}), HResult::Ok);
      EXPECT_EQ(record.status, c.status) << c.disabled;
      EXPECT_THAT(record.words, ElementsAre(c.sizes, c.layouts, 5, 5, 5)) << c.disabled;
    }
    Stop();
  }
}

// Each word says whether the chip encodes beside one or two decoded streams of a class, where a class needs all three
// of its bits; a second stream of the lowest class leaves the third word to lower quality.
TEST_F(D3d9ChannelTest, EncodingBesideDecodingNeedsEveryBitOfTheStreamsClass) {
  using R = d3d9::EncoderCapsRecord;
  const struct {
    uint32_t first, second;
    std::array<uint32_t, 5> words;
  } cases[] = {
      {0xFFF, 0xFFF, {R::kOk, R::kOk, R::kOk, R::kOk, R::kOk}},
      {0xE00, 0x007, {R::kNotSupported, R::kOk, R::kNotSupported, R::kNotSupported, R::kNotSupported}},
      {0x1C0, 0x007, {R::kOk, R::kNotSupported, R::kLowerQualityOnly, R::kNotSupported, R::kNotSupported}},
      {0x6C0, 0x038, {R::kNotSupported, R::kNotSupported, R::kNotSupported, R::kNotSupported, R::kNotSupported}},
  };
  for (const auto& c : cases) {
    options.settings = {{"CmSupp_Decode1stStream", c.first},
                        {"CmSupp_Decode2ndStream", c.second},
                        {"CmMode_Decode1stStream", c.first},
                        {"CmMode_Decode2ndStream", c.second},
                        {"CmSupp_Nivale", 1},
                        {"CmMode_Nivale", 1}};
    {
      const auto pCaps = host().OpenChannel(d3d9::kEncoderCapsChannel);
      R record{.status = 77};
      ASSERT_EQ(pCaps->Call({0, &record}), HResult::Ok);
      EXPECT_EQ(record.status, R::kOk);
      EXPECT_EQ(record.words, c.words) << std::hex << c.first << " " << c.second;
    }
    Stop();
  }
}

TEST_F(D3d9ChannelTest, AComputeImageOfNoSampleIsRefusedInItsRecord) {
  const auto pChannel = host().OpenChannel(profile::kComputeChannel);
  cl::Error error{};
  cl::CreateSharedImageCall call{.hostHandle = 5, .pError = &error};
  EXPECT_EQ(pChannel->Call({.function = ToUnderlying(cl::Function::CreateFromDx9MediaSurface),
                            .arguments = {reinterpret_cast<uint8_t*>(&call), sizeof call}}),
            HResult::Ok);
  EXPECT_EQ(error, cl::Error::InvalidDx9MediaSurface);
  EXPECT_EQ(call.result, nullptr);
}

class D3d9CompositorTest : public D3d9Test {
 protected:
  static constexpr uint32_t kKey = 0x100010;
  static constexpr PcomRect kOutput = {0, 0, 64, 32};

  void Open() {
    UseSmallDisplay();
    m_pChannel = host().OpenChannel(d3d9::kCompositorChannel);
  }

  template <typename Record>
  PcomResult Call(Request::Function function, Record Request::*pRecord, const Record& record,
                  std::vector<sim::HostSurface*> surfaces = {}) {
    m_request.function = function;
    std::construct_at(&(m_request.*pRecord), record);
    EXPECT_EQ(m_pChannel->Call({.pJob = &m_request, .surfaces = std::move(surfaces)}), HResult::Ok);
    return m_request.result;
  }

  PcomResult Create(uint32_t flags) {
    return Call(Request::Function::Create, &Request::create, {{.flags = flags, .colorKey = kKey}});
  }

  void Compose(D3d9Surface& video, float frameRate) {
    PcomPlaneRequest planes{.planeCount = 1};
    planes.views[0][0] = {.flags = pcom_plane::kFrameRate | pcom_plane::kColorSpace,
                          .frameRate = frameRate,
                          .surface = video.Resource(),
                          .srcRect = kOutput,
                          .dstRect = kOutput,
                          .colorStandard = PcomColorStandard::Bt709};
    ASSERT_EQ(Call(Request::Function::BeginFrame, &Request::beginFrame, {.outputRect = kOutput}), PcomResult::Ok);
    ASSERT_EQ(Call(Request::Function::QueuePlanes, &Request::planes, planes, {&video}), PcomResult::Ok);
    ASSERT_EQ(Call(Request::Function::EndFrame, &Request::endFrame, {}), PcomResult::Ok);
  }

  PcomResult Present() { return Call(Request::Function::Present, &Request::present, {}); }
  Pixel Shown() { return machine().GetScreen().Scan(Picture::Solid(Format::Xrgb, 64, 32, {16, 0, 16})).Get(20, 10); }

  std::unique_ptr<sim::HostChannel> m_pChannel;
  Request m_request;
};

TEST_F(D3d9CompositorTest, FramesReachTheDisplayThroughTheRingInOrderAndSetItsRate) {
  Open();
  const auto pRed = Upload(Picture::Solid(Format::Nv12, 64, 32, {63, 102, 240}));
  const auto pWhite = Upload(Picture::Solid(Format::Nv12, 64, 32, {235, 128, 128}));
  sim::Screen& screen = machine().GetScreen();
  ASSERT_EQ(Create(pcom_create::kPresentationRing | pcom_create::kPresentWithoutWait), PcomResult::Ok);
  Compose(*pRed, 59.94f);
  EXPECT_EQ(screen.PresentRate(), (sim::Screen::Rate{60'000, 1001}));
  Compose(*pWhite, 60);
  EXPECT_EQ(screen.PresentRate(), (sim::Screen::Rate{60, 1}));

  ASSERT_EQ(Present(), PcomResult::Ok);
  EXPECT_THAT(Shown(), ColorNear({255, 0, 0}, 3));
  screen.SetLagging(true);
  EXPECT_EQ(Present(), PcomResult::StillFlipping);
  screen.SetLagging(false);
  ASSERT_EQ(Present(), PcomResult::Ok);
  EXPECT_THAT(Shown(), ColorNear({255, 255, 255}, 3));

  m_pChannel.reset();
  EXPECT_EQ(screen.PresentRate(), std::nullopt);
  EXPECT_THAT(Shown(), ColorNear({16, 0, 16}, 0));
}

// Only a rate above 0 is one: a plane that flags a rate of 0 leaves the display's as the last real one set it.
TEST_F(D3d9CompositorTest, ARateOfZeroLeavesTheDisplaysRate) {
  Open();
  const auto pVideo = Upload(Picture::Solid(Format::Nv12, 64, 32, {63, 102, 240}));
  ASSERT_EQ(Create(pcom_create::kPresentationRing | pcom_create::kPresentWithoutWait), PcomResult::Ok);
  Compose(*pVideo, 59.94f);
  Compose(*pVideo, 0);
  EXPECT_EQ(machine().GetScreen().PresentRate(), (sim::Screen::Rate{60'000, 1001}));
}

TEST_F(D3d9CompositorTest, EachPlaneGetsTheSurfaceOfItsOwnSample) {
  Open();
  const auto pTarget = Upload(Picture(Format::Xrgb, 64, 32));
  const auto pVideo = Upload(Picture::Solid(Format::Nv12, 64, 32, {63, 102, 240}));
  const auto pLogo = Upload(Picture::Solid(Format::Argb, 16, 32, {0, 0, 255, 255}));
  PcomPlaneRequest planes{.planeCount = 3};
  planes.views[0][0] = {.surface = 1, .srcRect = kOutput, .dstRect = kOutput};
  planes.views[0][1] = {.planeKind = PcomPlaneKind::Graphics,
                        .flags = pcom_plane::kSolid,
                        .dstRect = {16, 0, 32, 32},
                        .fillColor = 0xFF00FF00};
  planes.views[0][2] = {
      .planeKind = PcomPlaneKind::Graphics, .surface = 1, .srcRect = {0, 0, 16, 32}, .dstRect = {48, 0, 64, 32}};

  ASSERT_EQ(Create(pcom_create::kDirectTarget), PcomResult::Ok);
  ASSERT_EQ(
      Call(Request::Function::BeginFrame, &Request::beginFrame, {.outputRect = kOutput, .target = 1}, {pTarget.get()}),
      PcomResult::Ok);
  ASSERT_EQ(Call(Request::Function::QueuePlanes, &Request::planes, planes, {pVideo.get(), nullptr, pLogo.get()}),
            PcomResult::Ok);
  ASSERT_EQ(Call(Request::Function::EndFrame, &Request::endFrame, {}), PcomResult::Ok);
  const Picture result = pTarget->ReadBack();
  EXPECT_GT(result.Get(8, 16)[0], 220);
  EXPECT_THAT(result.Get(24, 16), ColorNear({0, 255, 0}, 1));
  EXPECT_THAT(result.Get(56, 16), ColorNear({0, 0, 255}, 1));
}

TEST_F(D3d9CompositorTest, CountsBeyondTheSamplesAndStrangeRequestsAreRefused) {
  Open();
  ASSERT_EQ(Create(pcom_create::kDirectTarget), PcomResult::Ok);
  EXPECT_EQ(Call(Request::Function::BeginFrame, &Request::beginFrame, {.outputRect = kOutput, .target = 1}),
            PcomResult::InvalidArgument);
  EXPECT_EQ(Call(Request::Function::QueuePlanes, &Request::planes, {.planeCount = 2}, {nullptr}),
            PcomResult::InvalidArgument);
  EXPECT_EQ(Call(Request::Function{8}, &Request::endFrame, {}), PcomResult::InvalidArgument);

  m_request.size -= 1;
  m_request.result = PcomResult::NoFreeBuffer;
  EXPECT_EQ(Create(pcom_create::kDirectTarget), PcomResult::NoFreeBuffer);
}

TEST_F(D3d9CompositorTest, AFloodOfDisplayModesFillsOneListAndLeavesTheOther) {
  platform::control::SystemFacts facts = platform::control::GetSystemFacts();
  facts.displays[0].modes = {{1280, 720, 60}, {1280, 720, 60}, {800, 600, 60, 16}};
  for (uint32_t i = 0; i < 1500; ++i) facts.displays[0].modes.push_back({640 + i, 480, 120});
  platform::control::SetSystemFacts(facts);
  Open();

  ASSERT_EQ(Call(Request::Function::GetCaps, &Request::getCaps, {}), PcomResult::Ok);
  const auto& lists = m_request.getCaps.caps.displayModes;
  EXPECT_EQ(lists[0].count, 32u);
  EXPECT_EQ(lists[0].items[0].width, 640u + 1022);
  ASSERT_EQ(lists[1].count, 1u);
  EXPECT_EQ(lists[1].items[0].height, 720u);
}

// What the viewer sees of a ring's frames, on both compositors.
class D3d9DisplayTest : public D3d9CompositorTest, public WithParamInterface<ChipId> {
 protected:
  static constexpr Pixel kKeyColor = {16, 0, 16};

  D3d9DisplayTest() { options.chip = GetParam(); }

  void Start(uint32_t quarterTurns = 0, PcomStereoFormat stereo = PcomStereoFormat::None) {
    kernel().SetDisplays({{kDisplayWidth, kDisplayHeight, 60, quarterTurns}});
    m_pChannel = host().OpenChannel(d3d9::kCompositorChannel);
    const uint32_t flags =
        pcom_create::kPresentationRing | (stereo != PcomStereoFormat::None ? pcom_create::kStereo : 0);
    ASSERT_EQ(
        Call(Request::Function::Create, &Request::create, {{.flags = flags, .colorKey = kKey, .stereoFormat = stereo}}),
        PcomResult::Ok);
  }

  void Finish() {
    m_pChannel.reset();
    m_surfaces.clear();
    Stop();
  }

  void Begin(const PcomRect& output, uint32_t flags = 0) {
    ASSERT_EQ(Call(Request::Function::BeginFrame, &Request::beginFrame, {.flags = flags, .outputRect = output}),
              PcomResult::Ok);
  }

  // `plane` needs only its place, and what is special about it.
  void Queue(const Picture& picture, PcomPlaneRecord plane, uint32_t view = 0) {
    plane.planeKind = IsYuv(picture.GetFormat()) ? PcomPlaneKind::MainVideo : PcomPlaneKind::Graphics;
    plane.flags |= pcom_plane::kColorSpace;
    plane.colorStandard = PcomColorStandard::Bt709;
    plane.surface = 1;
    plane.srcRect = {0, 0, static_cast<int32_t>(picture.Width()), static_cast<int32_t>(picture.Height())};
    PcomPlaneRequest planes{.planeCount = 1};
    planes.views[view][0] = plane;
    ASSERT_EQ(Call(view == 0 ? Request::Function::QueuePlanes : Request::Function::QueueSecondViewPlanes,
                   &Request::planes, planes, {m_surfaces.emplace_back(Upload(picture)).get()}),
              PcomResult::Ok);
  }

  void Show() {
    ASSERT_EQ(Call(Request::Function::EndFrame, &Request::endFrame, {}), PcomResult::Ok);
    ASSERT_EQ(Present(), PcomResult::Ok);
  }

  static Picture Solid(const Pixel& color, uint32_t width = kDisplayWidth, uint32_t height = kDisplayHeight) {
    return Picture::Solid(Format::Xrgb, width, height, color);
  }
  Picture Scan(uint32_t view = 0) { return machine().GetScreen().Scan(Solid(kKeyColor), view); }

  std::vector<std::unique_ptr<D3d9Surface>> m_surfaces;
};

TEST_P(D3d9DisplayTest, ATurnedDisplayGetsTheWholeFrameTurned) {
  const Picture video = Picture::Paint(Format::Nv12, 32, 24, [](float x, float y) {
    return Pixel{40 + 4 * x + 2 * y, 110, 140};
  });
  const Picture logo = Picture::Solid(Format::Argb, 16, 8, {0, 0, 255, 255});
  for (uint32_t turns = 0; turns < 4; ++turns) {
    Start(turns);
    Begin({4, 2, 52, 42});
    Queue(video, {.dstRect = {8, 6, 40, 30}});
    Queue(logo, {.dstRect = {30, 26, 46, 34}});
    Show();

    Picture upright = turns % 2 ? Solid(kKeyColor, kDisplayHeight, kDisplayWidth) : Solid(kKeyColor);
    upright = Pasted(upright, Solid({}, 48, 40), 4, 2);
    upright = Pasted(Pasted(upright, video.Converted(Format::Xrgb), 8, 6), logo, 30, 26);
    EXPECT_THAT(Scan(), PixelsNear(Turned(upright, 90 * turns), 3)) << turns;
    Finish();
  }
}

TEST_P(D3d9DisplayTest, EachStereoFormatShowsBothViews) {
  using enum PcomStereoFormat;
  constexpr PcomRect kPlace = {8, 4, 40, 20};
  constexpr Pixel kFirst = {200, 200, 200, 255}, kSecond = {60, 60, 60, 255};
  for (PcomStereoFormat format : {FrameSequential, RowInterleaved, ColumnInterleaved, Checkerboard, Anaglyph}) {
    SCOPED_TRACE(static_cast<int>(format));
    Start(0, format);
    Begin(kPlace, pcom_begin::kView0 | pcom_begin::kView1 | pcom_begin::kSwapViews);
    Queue(Solid(kFirst, 32, 16).Converted(Format::Nv12), {.dstRect = kPlace}, 0);
    Queue(Solid(kSecond, 32, 16), {.dstRect = kPlace}, 1);
    Show();

    const Picture packed = Picture::Paint(Format::Xrgb, 32, 16, [&](uint32_t x, uint32_t y) {
      if (format == Anaglyph) return Pixel{kFirst[0], kSecond[1], kSecond[2]};
      const uint32_t parity = format == RowInterleaved ? y : format == ColumnInterleaved ? x : x + y;
      return format != FrameSequential && parity % 2 ? kSecond : kFirst;
    });
    EXPECT_THAT(Scan(), PixelsNear(Pasted(Solid(kKeyColor), packed, 8, 4), 2));
    EXPECT_EQ(machine().GetScreen().IsStereo(), format == FrameSequential);
    if (format == FrameSequential) {
      EXPECT_THAT(Scan(1).Get(20, 10), ColorNear(kSecond, 0));
    }
    Finish();
  }
}

TEST_P(D3d9DisplayTest, GammaAndProcAmpChangeTheVideoButNotTheGraphics) {
  options.settings = {
      {Setting::PAVONextVideoSettings_NA, 1}, {Setting::CmMode_StaticGamma, 1}, {Setting::StaticGamma, 200}};
  Start();
  Begin(kOutput);
  const Picture grey = Solid({64, 64, 64, 255}, 16, 32), colorful = Picture::Solid(Format::Yuy2, 16, 32, {71, 90, 200});
  Queue(grey.Converted(Format::Nv12), {.dstRect = {0, 0, 16, 32}});
  Queue(grey.Converted(Format::Argb), {.dstRect = {16, 0, 32, 32}});
  Queue(colorful, {.flags = pcom_plane::kProcAmp, .dstRect = {32, 0, 48, 32}, .procAmp = {0, 1, 0, 0}});
  Show();
  EXPECT_THAT(Scan().Get(8, 8), ColorNear({128, 128, 128}, 3));  // the square root of a quarter
  EXPECT_THAT(Scan().Get(24, 8), ColorNear({64, 64, 64}, 0));
  EXPECT_THAT(Scan().Get(40, 8), ColorNear({128, 128, 128}, 3));
}

// An alpha above 255 is opaque, and a plane that does not cover the output gets the black background under it, as one
// of alpha 255 does: what it leaves uncovered is not what the ring's buffer held before.
TEST_P(D3d9DisplayTest, APlaneOfAlphaAbove255IsOpaqueOverTheBackground) {
  const Picture plane = Picture::Solid(Format::Argb, 16, 16, {200, 40, 40, 255});
  Start();
  for (int frame = 0; frame < 4; ++frame) {  // every buffer of the ring holds white
    Begin(kOutput);
    Queue(Solid({255, 255, 255, 255}, 64, 32), {.dstRect = kOutput});
    Show();
  }
  Begin(kOutput);
  Queue(plane, {.flags = pcom_plane::kAlpha, .dstRect = {8, 8, 24, 24}, .alpha = 300});
  Show();
  EXPECT_THAT(Scan(), PixelsNear(Pasted(Pasted(Solid(kKeyColor), Solid({}, 64, 32), 0, 0), plane, 8, 8), 1));
}

TEST_P(D3d9DisplayTest, AVideoMayGoThroughStandardDefinition) {
  const Picture video = Waves(Format::Nv12, 64, 32);
  Start();
  Begin(kOutput);
  Queue(video, {.options = pcom_plane::kShrinkToStandardDefinition, .dstRect = kOutput});
  Show();
  EXPECT_THAT(Scan().Crop({0, 0, 64, 32}), PsnrAtLeast(video.Converted(Format::Xrgb), 30));
}

// A video under up to six translucent graphics planes, full or studio range: every kind of pass the ten-bit ring takes
// from the pixel programs, and the same picture. The kernels, which cannot compose into it, get an eight-bit ring.
TEST_P(D3d9DisplayTest, ATenBitRingShowsWhatTheEightBitRingShows) {
  options.settings = {{Setting::CmMode_MCOM, 1}};
  const bool tenBit = GetParam().family < 143;
  const Picture video = Picture::Paint(Format::Nv12, 48, 32, [](float x, float y) {
    return Pixel{40 + 2 * x + 2 * y, 110, 140};
  });
  std::vector<PaintedPlane> planes = {{.color = {0, 0, 0, 255}, .dest = {0, 0, 64, 32}},
                                      {.picture = video, .dest = {0, 0, 48, 32}}};
  for (int32_t left = 0; left < 48; left += 8)
    planes.push_back({.picture = Gradient(Format::Argb, 48, 16), .dest = {left, 0, left + 48, 16}, .alpha = 160});
  const Picture expected = Paint(Solid(kKeyColor), {0, 0, 64, 32}, planes);

  for (PcomColorRange range : {PcomColorRange::Studio, PcomColorRange::Full}) {
    SCOPED_TRACE(static_cast<int>(range));
    Start();
    ASSERT_EQ(Call(Request::Function::GetCaps, &Request::getCaps, {}), PcomResult::Ok);
    EXPECT_EQ((m_request.getCaps.caps.flags & pcom_cap::kDeepColor) != 0, tenBit);
    Begin(kOutput);
    // A full-range video of the same colours.
    Queue(range == PcomColorRange::Full ? Picture::Paint(Format::Nv12, 48, 32,
                                                         [&](uint32_t x, uint32_t y) {
                                                           const Pixel studio = video.Get(x, y);
                                                           return Pixel{(studio[0] - 16) * 255 / 219,
                                                                        128 + (studio[1] - 128) * 255 / 224,
                                                                        128 + (studio[2] - 128) * 255 / 224};
                                                         })
                                        : video,
          {.dstRect = {0, 0, 48, 32}, .colorRange = range});
    for (size_t n = 2; n < planes.size(); ++n) {
      const sim::Rect& place = planes[n].dest;
      Queue(*planes[n].picture,
            {.flags = pcom_plane::kAlpha, .dstRect = {place.left, place.top, place.right, place.bottom}, .alpha = 160});
    }
    Show();
    EXPECT_THAT(Scan(), PixelsNear(expected, 3));
    Finish();
  }
}

// The system turns a caller's target for a display turned by a quarter. The first generation draws it turned by half
// for a display turned by half; the second leaves that to the system as well.
TEST_P(D3d9DisplayTest, ACallersTargetIsDrawnTurnedOnlyByHalfAndOnlyByTheFirstGeneration) {
  const Picture logo = Picture::Solid(Format::Argb, 16, 8, {0, 0, 255, 255});
  for (uint32_t turns = 0; turns < 4; ++turns) {
    kernel().SetDisplays({{kDisplayWidth, kDisplayHeight, 60, turns}});
    m_pChannel = host().OpenChannel(d3d9::kCompositorChannel);
    ASSERT_EQ(Create(pcom_create::kDirectTarget), PcomResult::Ok);
    {
      const auto pTarget = Upload(Solid(kKeyColor, 64, 32));
      ASSERT_EQ(Call(Request::Function::BeginFrame, &Request::beginFrame, {.outputRect = kOutput, .target = 1},
                     {pTarget.get()}),
                PcomResult::Ok);
      Queue(logo, {.dstRect = {4, 2, 20, 10}});
      ASSERT_EQ(Call(Request::Function::EndFrame, &Request::endFrame, {}), PcomResult::Ok);

      const Picture upright = Pasted(Solid({}, 64, 32), logo, 4, 2);
      const bool turned = turns == 2 && GetParam().family < 143;
      EXPECT_THAT(pTarget->ReadBack(), PixelsNear(turned ? Turned(upright, 180) : upright, 1)) << turns;
    }
    Finish();
  }
}

INSTANTIATE_CHIPS(D3d9DisplayTest, (std::vector<ChipId>{{110, 20}, {142, 1}, {143, 40}}));

}  // namespace
}  // namespace zyl::test
