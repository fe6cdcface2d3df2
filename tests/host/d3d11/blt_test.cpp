/*
 * Exercises the Direct3D 11 blit at two depths. One group goes through the device function table
 * and judges result codes, pixels read back, and the logs, escapes and timers of the simulated
 * system. The CompositorPathTest group works below that table: it builds BltJob values by hand,
 * asks whether they need the compositor and which intermediate they take, or hands them to a
 * compositor that only inspects its input. Options count for the device started after them, so
 * tests set them before first using the host and call Stop before changing them.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/device.h"
#include "host/d3d11/vp/video_processor.h"
#include "platform/clock.h"
#include "platform/control.h"
#include "sim/host/d3d11/d3d11_processor.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "sim/kernel/log_device.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "zyl/caps_override.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {
namespace {

using Funcs = ZylDxxDeviceFuncs;
using sim::D3d11Processor;
using sim::D3d11Views;

constexpr sim::ProcessorDesc kContent = {64, 32, 64, 32};

class DirectBltTest : public DeviceTest {
 protected:
  // Set in the constructor, so the mode is in place before a test body can start the device; a
  // test that needs another mode replaces the whole list.
  DirectBltTest() { options.settings = {{Setting::DX11_1_VpBltMode, 1}}; }
};

TEST_F(DirectBltTest, AHostileCallIsRefusedAndLeavesTheProcessorUsable) {
  const Picture picture = Noise(Format::Nv12, 64, 32);
  const auto pSource = host().Upload(picture);
  const auto pTarget = host().CreateSurface({Format::Nv12, 64, 32, 2});
  D3d11Processor processor(ddi(), kContent);
  D3d11Views views(ddi(), processor.Enumerator());
  const dxx::OutputViewHandle output = views.Output(*pTarget);
  const dxx::Stream good{.enable = true, .left = {.current = views.Input(pSource.get())}};
  const auto blit = [&](dxx::OutputViewHandle view, std::vector<dxx::Stream> streams) {
    return processor.Call(&Funcs::processorBlt, view, 0, static_cast<uint32_t>(streams.size()), streams.data());
  };

  // Storage for a view in which no view was created. Its handle is not null, so a check of the
  // handle alone would let it through.
  dxx::PrivateArea<ProcessorInputView> emptyView;
  const dxx::InputViewHandle missing[] = {nullptr};
  // In order: no streams, one more than the processor keeps, an enabled stream without a view, one
  // with the empty view, a disabled stream before a good one, an enabled one without a view after
  // a good one, a past count without a list, and a future list that holds a null handle. In the
  // last row the two counts add up to UINT32_MAX + 1, which wraps to 0 in 32 bits, so a check of
  // the sum alone would miss it.
  const std::vector<dxx::Stream> kBadCalls[] = {
      {},
      std::vector(dxx::kMaxStreams + 1, good),
      {{.enable = true}},
      {{.enable = true, .left = {.current = &emptyView}}},
      {{.enable = false}, good},
      {good, {.enable = true}},
      {{.enable = true, .pastCount = 1, .left = good.left}},
      {{.enable = true, .futureCount = 1, .left = {nullptr, good.left.current, missing}}},
      {{.enable = true, .pastCount = UINT32_MAX, .futureCount = 1, .left = {&good.left.current, good.left.current}}},
  };
  // The printed number is the index of the failing row.
  for (const auto& streams : kBadCalls)
    EXPECT_EQ(blit(output, streams), HResult::InvalidArgument) << &streams - kBadCalls;
  EXPECT_EQ(blit(nullptr, {good}), HResult::InvalidArgument);
  EXPECT_EQ(blit(views.Output(*pTarget, 2), {good}), HResult::InvalidArgument);

  // These setters are judged only by the blit that follows. Each gets one bad argument: a stream
  // one past the last, a stream of UINT32_MAX, a filter one past the last on a valid stream, and
  // an enabled rectangle without data on stream 0, the very stream that is then drawn.
  const dxx::Rect rect{};
  processor.Call(&Funcs::setStreamSourceRect, dxx::kMaxStreams, true, &rect);
  processor.Call(&Funcs::setStreamFrameFormat, UINT32_MAX, dxx::FrameFormat::TopFieldFirst);
  processor.Call(&Funcs::setStreamFilter, dxx::kMaxStreams - 1, dxx::Filter{dxx::kFilterCount}, true, 1);
  processor.Call(&Funcs::setStreamDestRect, 0, true, nullptr);

  // The same processor must now draw the whole picture unchanged, so neither the refused blits nor
  // the bad settings left anything behind in its state.
  EXPECT_EQ(blit(output, {good}), HResult::Ok);
  EXPECT_THAT(pTarget->ReadBack(), SamePixels(picture));
}

using StreamRectangleTest = DeviceTest;

// This host mirrors by a state of its own. From family 143 on a filtered blit of a packed picture shrinks it by halves,
// and the sizes of the halves made from a rectangle turned inside out would be negative, and from an empty one zero.
TEST_F(StreamRectangleTest, ABlitOfARectangleTurnedInsideOutOrEmptyIsRefusedAndTheNextIsDrawn) {
  options.chip = {143, 40};
  const Picture picture = Gradient(Format::Yuy2, 32, 16);
  const auto pSource = host().Upload(picture);
  const auto pTarget = host().CreateSurface({Format::Yuy2, 32, 16});
  D3d11Processor processor(ddi(), {32, 16, 32, 16});
  struct Unsound {
    const char* name;
    std::optional<sim::Rect> target, source, destination;
  };
  // Rectangles are left, top, right, bottom: {0, 16, 32, 0} has a height of 0 - 16 = -16, and {8,
  // 0, 0, 16} a width of -8. The sound destinations are 8 wide for a source of 32, a shrink to a
  // quarter, so that the path by halves is the one asked for.
  const Unsound kCases[] = {
      {"source", {}, sim::Rect{0, 16, 32, 0}, sim::Rect{0, 0, 8, 16}},
      {"destination", {}, sim::Rect{0, 0, 32, 16}, sim::Rect{8, 0, 0, 16}},
      {"both", {}, sim::Rect{0, 16, 32, 0}, sim::Rect{8, 0, 0, 16}},
      {"target", sim::Rect{32, 0, 0, 16}, {}, sim::Rect{0, 0, 8, 16}},
      {"empty source", {}, sim::Rect{0, 0, 0, 16}, sim::Rect{0, 0, 8, 16}},
      {"empty destination", {}, sim::Rect{0, 0, 32, 16}, sim::Rect{8, 0, 8, 16}},
      {"empty target", sim::Rect{0, 0, 32, 0}, {}, {}},
  };
  for (const Unsound& blit : kCases) {
    const sim::BlitStream stream{.pSurface = pSource.get(), .source = blit.source, .destination = blit.destination};
    EXPECT_EQ(ResultOf([&] { processor.Blit(*pTarget, stream, {.target = blit.target}); }), HResult::InvalidArgument)
        << blit.name;
  }
  // Drawn by the same processor with no rectangles given, so a rectangle left over from a refused
  // blit would show in the picture.
  processor.Blit(*pTarget, {.pSurface = pSource.get()});
  EXPECT_THAT(pTarget->ReadBack(), PixelsNear(picture, 1));
}

using StreamMirrorTest = DeviceTest;

// A horizontal mirror swaps left for right; a vertical one alone, or a mirror left off, keeps the sides.
TEST_F(StreamMirrorTest, FlipsOnlyTheSidesItNames) {
  // Dark on the left and light on the right, so that one sample near each edge tells which way
  // round the picture is.
  const Picture picture = Picture::Paint(Format::Nv12, 64, 32, [](uint32_t x, uint32_t) {
    return sim::Pixel{x < 32 ? 0.1f : 0.9f, 0.5f, 0.5f, 1};
  });
  const auto pSource = host().Upload(picture);
  const struct {
    dxx::Bool enable, horizontal, vertical;
    bool sidesSwapped;
  } cases[] = {{1, 1, 0, true}, {1, 0, 1, false}, {0, 1, 1, false}};
  // Each case has its own target and processor, so no mirror state or pixels pass from one to the
  // next.
  for (const auto& c : cases) {
    const auto pTarget = host().CreateSurface({Format::Nv12, 64, 32, 2});
    D3d11Processor processor(ddi(), kContent);
    D3d11Views views(ddi(), processor.Enumerator());
    processor.Call(&Funcs::setStreamMirror, 0, c.enable, c.horizontal, c.vertical);
    const dxx::Stream stream{.enable = true, .left = {.current = views.Input(pSource.get())}};
    ASSERT_EQ(processor.Call(&Funcs::processorBlt, views.Output(*pTarget), 0, 1u, &stream), HResult::Ok);
    const Picture result = pTarget->ReadBack();
    // Columns 2 and 61 are mirror images in a width of 64, as 63 - 2 = 61. Unmirrored, column 2
    // has 0.1 and column 61 has 0.9; a horizontal mirror exchanges them.
    EXPECT_EQ(result.Get(2, 16)[0] > 0.5f, c.sidesSwapped) << &c - cases;
    EXPECT_EQ(result.Get(61, 16)[0] > 0.5f, !c.sidesSwapped) << &c - cases;
  }
}

// A side-by-side stream shows its left half, but only while its stereo format is switched on.
TEST_F(StreamMirrorTest, ASideBySideStreamShowsItsLeftHalfOnlyWhenSwitchedOn) {
  const Picture picture = Picture::Paint(Format::Nv12, 64, 32, [](uint32_t x, uint32_t) {
    return sim::Pixel{x < 32 ? 0.1f : 0.9f, 0.5f, 0.5f, 1};
  });
  const auto pSource = host().Upload(picture);
  for (const dxx::Bool enable : {1, 0}) {
    const auto pTarget = host().CreateSurface({Format::Nv12, 64, 32, 2});
    D3d11Processor processor(ddi(), kContent);
    D3d11Views views(ddi(), processor.Enumerator());
    processor.Call(&Funcs::setStreamStereoFormat, 0, enable, dxx::StereoFormat::SideBySide, 1, 1, dxx::StereoFlip::None,
                   0);
    const dxx::Stream stream{.enable = true, .left = {.current = views.Input(pSource.get())}};
    ASSERT_EQ(processor.Call(&Funcs::processorBlt, views.Output(*pTarget), 0, 1u, &stream), HResult::Ok);
    // With the format on, the left half is stretched over the whole target, so column 61 comes
    // from about column 30 of the source and is dark. With it off, column 61 is its own source and
    // is light.
    EXPECT_EQ(pTarget->ReadBack().Get(61, 16)[0] > 0.5f, enable == 0) << enable;
  }
}

// Each way that the drawing fails names itself, and the blit answers the failure and logs it.
TEST_F(DirectBltTest, EachFailedPathSaysWhyAndTheHostHearsOfIt) {
  // Taking the records empties the log, so each call counts only the lines since the call before.
  // A successful blit is not followed by a count of its own, but a line from it would spoil the
  // next count.
  const auto failedLines = [&] {
    size_t lines = 0;
    for (const sim::LoggedRecord& record : kernel().GetLogDevice().TakeRecords())
      lines += record.id == 0 && record.payload.ends_with("TelemetryLog: Blt Video Process not Successful!");
    return lines;
  };
  for (const uint32_t mode : {1u, 2u, 5u}) {
    options.settings = {{Setting::DX11_1_VpBltMode, mode}};
    {
      // The surfaces live in a block of their own so that they are gone before Stop ends the
      // device of this mode.
      const Picture picture = Noise(Format::Nv12, 64, 32);
      const auto pSource = host().Upload(picture);
      const auto pTarget = host().CreateSurface({Format::Nv12, 64, 32, 2});
      const auto pDeep = host().Upload(Noise(Format::P010, 64, 32));
      // A new processor for each blit keeps a failed one from influencing the next.
      const auto blit = [&](sim::HostSurface& source, const sim::BlitOutput& output = {}) {
        return ResultOf([&] { host().CreateProcessor(kContent)->Blit(*pTarget, {&source}, output); });
      };
      if (mode == 5) {
        EXPECT_EQ(blit(*pSource), HResult::Fail) << "a mode that names no path";
        EXPECT_EQ(failedLines(), 1u);
      } else {
        EXPECT_EQ(blit(*pSource), HResult::Ok);
        EXPECT_THAT(pTarget->ReadBack(), SamePixels(picture));
        if (mode == 1) {
          ExpectAssertion("DXXBlt failed!");
          kernel().Failures().FailCallback(0, "Blit");
          EXPECT_EQ(blit(*pSource), HResult::Fail);
          EXPECT_EQ(failedLines(), 1u);
          // Without this the armed callback could fail the blits below as well, and space 8 is
          // expected to succeed.
          kernel().Failures().Disarm();
        }
        // Ten bits into the BT.601 spaces are refused whatever the path.
        for (uint32_t space : {6u, 7u, 8u}) {
          // The expected count follows the result: spaces 6 and 7 fail with one line each, and
          // space 8 draws and logs none.
          EXPECT_EQ(blit(*pDeep, {.colorSpace = DxgiColorSpace{space}}), space == 8 ? HResult::Ok : HResult::Fail)
              << "space " << space;
          EXPECT_EQ(failedLines(), space == 8 ? 0u : 1u);
        }
      }
    }
    Stop();
  }
}

// A call of exactly as many streams as the processor keeps is taken.
TEST_F(DirectBltTest, TheLastStreamThatTheProcessorKeepsIsTaken) {
  const Picture picture = Noise(Format::Nv12, 64, 32);
  const auto pSource = host().Upload(picture);
  const auto pTarget = host().CreateSurface({Format::Nv12, 64, 32, 2});
  D3d11Processor processor(ddi(), kContent);
  D3d11Views views(ddi(), processor.Enumerator());
  // The upper bound from the other side: one stream more is refused in the test of bad calls. All
  // the streams show the same view, so the result equals the single picture however many are laid
  // over each other.
  const std::vector<dxx::Stream> streams(dxx::kMaxStreams,
                                         {.enable = true, .left = {.current = views.Input(pSource.get())}});
  EXPECT_EQ(processor.Call(&Funcs::processorBlt, views.Output(*pTarget), 0, dxx::kMaxStreams, streams.data()),
            HResult::Ok);
  EXPECT_THAT(pTarget->ReadBack(), SamePixels(picture));
}

// Either the object is made, or the host hears of the lack of memory.
TEST_F(DirectBltTest, AProcessorOrViewWithoutMemoryIsRefusedAsSuch) {
  AllowAssertions();
  const auto pSurface = host().CreateSurface({Format::Nv12, 64, 32});
  D3d11Processor first(ddi(), kContent);
  // The result and the object must agree: Ok comes with an object, and OutOfMemory leaves the
  // pointer null. A half-made object reported as a failure would break the second check.
  const auto expectMadeOrOutOfMemory = [](HResult result, const void* pObject) {
    EXPECT_THAT(result, testing::AnyOf(HResult::Ok, HResult::OutOfMemory));
    EXPECT_EQ(result == HResult::Ok, pObject != nullptr);
  };
  // Each round runs the body with allocations set to fail. The enumerator comes from a processor
  // made before the sweep, so the failures fall on the two objects under test, and both of those
  // are released at the end of their round.
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    sweep.Run(kernel(), [&] {
      sim::DriverObject<VideoProcessorDX11> processor(ddi(), &Funcs::destroyProcessor);
      const dxx::CreateProcessorArgs args{first.Enumerator(), 0};
      expectMadeOrOutOfMemory(ddi().Call(&Funcs::createProcessor, &args, processor.Get(), nullptr),
                              processor.Get()->pObject);

      sim::DriverObject<ProcessorInputView> view(ddi(), &Funcs::destroyInputView);
      const dxx::InputViewDescription description{.pResource = sim::D3d11Surface::Of(*pSurface).Resource(),
                                                  .enumerator = first.Enumerator()};
      expectMadeOrOutOfMemory(ddi().Call(&Funcs::createInputView, &description, view.Get(), nullptr),
                              view.Get()->pObject);
    });
  }
}

// The record's own size word claims more than the host passes.
TEST_F(DirectBltTest, APrivateRequestIsReadOnlyAsFarAsTheHostsSize) {
  D3d11Processor processor(ddi(), kContent);
  const auto request = [&](const CapsOverrideHook& hook, uint32_t size, bool given = true) {
    // The buffer is exactly as long as the size passed, so a driver that trusted the record's own
    // size word would read beyond the allocation. The copy stops at the shorter of the two
    // lengths.
    std::vector<std::byte> bytes(size);
    std::memcpy(bytes.data(), &hook, std::min<size_t>(size, sizeof hook));
    return processor.Call(&Funcs::setOutputExtension, &profile::kFeatureManagerRequest, size,
                          given ? bytes.data() : nullptr);
  };
  const CapsOverrideHook clear{.callback = {}};
  // One byte short, only the first four bytes, and the full size without data all fail; the full
  // record alone is taken.
  EXPECT_EQ(request(clear, sizeof clear - 1), HResult::Fail);
  EXPECT_EQ(request(clear, 4), HResult::Fail);
  EXPECT_EQ(request(clear, sizeof clear, false), HResult::Fail);
  EXPECT_EQ(request(clear, sizeof clear), HResult::Ok);
}

TEST_F(DirectBltTest, ConstrictionLosesDetailButKeepsThePlaceAndOnlyForThatCall) {
  // Columns alternate between 100 and 200, the finest detail there is, so any loss of width turns
  // them into their mean.
  const Picture stripes = Picture::Paint(Format::Nv12, 32, 16, [](uint32_t x, uint32_t) {
    return Pixel{x % 2 ? 200.0f : 100.0f, 128, 128, 255};
  });
  const auto pSource = host().Upload(stripes);
  const auto pTarget = host().CreateSurface({Format::Rgba16, 64, 32});
  D3d11Processor processor(ddi(), kContent);
  const sim::Rect place = {32, 16, 64, 32};

  processor.Blit(*pTarget, {.pSurface = pSource.get(), .destination = place}, {.constriction = dxx::Size{32, 16}});
  // The constriction is half the target in each direction, so the 32 columns of the place pass
  // through 16 and each pair becomes (100 + 200) / 2 = 150. The sample lies in the middle of the
  // place, (32 + 64) / 2 = 48 and (16 + 32) / 2 = 24.
  EXPECT_THAT(pTarget->ReadBack().Converted(Format::Nv12).Get(48, 24), ColorNear({150, 128, 128}, 1));

  // The second blit goes straight to the entry and sets no rectangle. That the stripes still land
  // in the same place shows that the destination stays in the processor's state while the
  // constriction is gone.
  processor.Call(&Funcs::setOutputConstriction, false, dxx::Size{});
  D3d11Views views(ddi(), processor.Enumerator());
  const dxx::Stream stream{.enable = true, .left = {.current = views.Input(pSource.get())}};
  ASSERT_EQ(processor.Call(&Funcs::processorBlt, views.Output(*pTarget), 0, 1, &stream), HResult::Ok);
  EXPECT_THAT(pTarget->ReadBack().Converted(Format::Nv12).Crop(place), SamePixels(stripes));
}

// A constriction without rows or columns leaves no intermediate picture to draw into: the blit fails and says so.
TEST_F(DirectBltTest, AConstrictionWithoutRowsOrColumnsLeavesNoIntermediate) {
  ExpectAssertion("Failed to create virtual surface - intermediate surface is null");
  const auto pSource = host().Upload(Gradient(Format::Nv12, 64, 32));
  const auto pTarget = host().CreateSurface({Format::Rgba16, 64, 32});
  D3d11Processor processor(ddi(), kContent);
  // Each size is empty in one direction only, so a check of just the width or just the height
  // would let one of them pass.
  for (const dxx::Size size : {dxx::Size{0, 16}, dxx::Size{32, 0}}) {
    EXPECT_EQ(ResultOf([&] { processor.Blit(*pTarget, {pSource.get()}, {.constriction = size}); }), HResult::Fail)
        << size.width << " x " << size.height;
  }
}

TEST_F(DirectBltTest, NoFailingCallbackIsReportedAsAPictureDrawn) {
  AllowAssertions();
  // A flat picture survives the detour through the half-size intermediate unchanged, so a low PSNR
  // can only mean that it was not drawn properly.
  const Picture grey = Picture::Solid(Format::Nv12, 64, 32, {99, 128, 128, 255});
  const auto pSource = host().Upload(grey);
  const auto pProcessor = host().CreateProcessor(kContent);
  for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
    // A new target each round, or the picture of an earlier round could pass for this one. The
    // processor is kept, so it has to go on working after the rounds that failed.
    const auto pTarget = host().CreateSurface({Format::Rgba16, 64, 32});
    const auto blit = [&] { pProcessor->Blit(*pTarget, {pSource.get()}, {.constriction = dxx::Size{32, 16}}); };
    const HResult result = sweep.Run(kernel(), [&] { return ResultOf(blit); });
    // Holds both ways: Ok without the picture is wrong, and so is a failure reported for a picture
    // that was fully drawn.
    EXPECT_EQ(result == HResult::Ok, Psnr(pTarget->ReadBack().Converted(Format::Nv12), grey) > 50);
  }
}

TEST_F(DirectBltTest, TheClocksDropOnceWhenTheBlitsStop) {
  options.chip = {130, 80};  // later chips leave the clocks to the scheduler
  // With the clock frozen, time moves only through AdvanceClock, so the timer's behaviour does not
  // depend on the speed of the machine.
  platform::control::FreezeClock(true);
  const auto pSource = host().Upload(Gradient(Format::Nv12, 64, 32));
  const auto pTarget = host().CreateSurface({Format::Nv12, 64, 32});
  const auto pProcessor = host().CreateProcessor(kContent);
  const auto clockRequests = [&] { return kernel().GetEscapes().TakeLog(ServiceFunction::ClockRequest).size(); };
  // Counted before the first blit, so that the timer started by the blits can be told from those
  // that were already there.
  const size_t otherTimers = platform::control::LiveTimerCount();

  // This blit comes before the log is started, so whatever it asks of the clocks is not counted.
  pProcessor->Blit(*pTarget, {pSource.get()});
  kernel().GetEscapes().StartLog();
  // 25 steps of 100 ms make 2.5 seconds with a blit in each: the clocks are left alone all that
  // time, and one timer runs, not one per blit.
  for (int blit = 0; blit < 25; ++blit) {
    platform::control::AdvanceClock(100);
    pProcessor->Blit(*pTarget, {pSource.get()});
  }
  EXPECT_EQ(clockRequests(), 0u);
  EXPECT_EQ(platform::control::LiveTimerCount(), otherTimers + 1);

  // Five seconds without a blit give one request in all, not one per second, and the timer is gone
  // at the end.
  for (int second = 0; second < 5; ++second) platform::control::AdvanceClock(1000);
  EXPECT_EQ(clockRequests(), 1u);
  EXPECT_EQ(platform::control::LiveTimerCount(), otherTimers);
}

TEST_F(DirectBltTest, TheWatchdogThreadNeverOutlivesItsDevice) {
  // Added to the fixture's settings, which keeps its blit mode.
  options.settings.emplace_back(Setting::BltTimerFrequency, 1);
  // Pauses of 0 to 3 ms let Stop arrive at different points in the life of the thread. The blit of
  // each round starts a new device after the Stop of the round before.
  for (uint32_t pauseMs = 0; pauseMs < 4; ++pauseMs) {
    host().Blit(Gradient(Format::Nv12, 16, 16), Format::Nv12);
    platform::Sleep(pauseMs);
    Stop();
    EXPECT_EQ(platform::control::LiveTimerCount(), 0u);
  }
}

// What the compositor is told.
class CompositorPathTest : public DeviceTest {
 protected:
  using Inspection = std::function<void(const PcomStreamBlt&)>;

  // Passes each BltStreams call to the test's inspection and draws nothing. The inspection returns
  // no value, so a fatal assertion in it leaves only the inspection, and the call still answers
  // Ok.
  struct InspectingCompositor final : PcomInterface {
    explicit InspectingCompositor(Inspection inspection) : inspect(std::move(inspection)) {}
    void UseDirectTarget() override {}
    Status BltStreams(Device&, const PcomStreamBlt& blt, bool) override { return inspect(blt), Status::Ok; }
    void ReleaseResources(Device&) override {}

    // The Direct3D 9 protocol, which this host must not use.
    static PcomResult Unexpected() { throw std::logic_error("a call of the other host's protocol"); }
    using Surfaces = std::span<Surface* const>;
    PcomResult GetCaps(Device&, const PcomCapsRequest&, PcomCaps&) override { return Unexpected(); }
    PcomResult Create(Device&, const PcomCreateRecord&, PcomCreateResult&, uint32_t) override { return Unexpected(); }
    PcomResult BeginFrame(Device&, const PcomBeginFrameRecord&, Surface*) override { return Unexpected(); }
    PcomResult QueuePlanes(Device&, const PcomPlaneRequest&, Surfaces, uint32_t) override { return Unexpected(); }
    PcomResult AddPlanes(Device&, std::span<const PcomPlaneRecord>, Surfaces, Surface&, const RectF&) override {
      return Unexpected();
    }
    PcomResult EndFrame(Device&, const PcomEndFrameRecord&) override { return Unexpected(); }
    PcomResult Present(Device&, PcomPresentRecord&) override { return Unexpected(); }
    PcomResult DrainPresentation(Device&) override { return Unexpected(); }
    std::optional<float> GetChangedFrameRate() const override { return std::nullopt; }
    uint32_t GetCreateFlags() const override { return 0; }

    Inspection inspect;
  };

  // The fixture owns the surface, and the pointer returned is good until m_surfaces is cleared.
  // The vector holds pointers, so adding further surfaces does not move those already handed out.
  SurfaceDxx* MakeSurface(Format format, bool swapChain = false) {
    m_surfaces.push_back(host().CreateSurface({format, 64, 32, 2, false, swapChain}));
    return sim::D3d11Surface::Of(*m_surfaces.back()).Resource();
  }

  // MakeSurface runs once for the source, so all the streams of a job share one surface and one
  // view; a test that wants them to differ replaces the pointer in a single stream.
  BltJob MakeJob(Format from, Format to, size_t streamCount = 1) {
    BltJob job{.targets = {MakeSurface(to)}};
    job.streams.resize(streamCount, {.enabled = true, .left = {{MakeSurface(from), &m_view}}});
    return job;
  }

  // The inspection runs inside VideoProcessorBltPcom, so it may capture locals of the caller by
  // reference. The path takes over the compositor, and its resources are released while the device
  // is still at hand.
  void Run(const BltJob& job, Inspection inspect, RateConversion rate = RateConversion::None) {
    CompositorPath path(DeinterlaceMode::Bob, rate, 0, std::make_unique<InspectingCompositor>(std::move(inspect)));
    EXPECT_EQ(path.VideoProcessorBltPcom(device(), job, true), Status::Ok);
    path.ReleaseResources(device());
  }

  // At 30000/1001 frames a second one frame lasts 333,666.67 units of 100 ns, the base of the
  // times expected below.
  ProcessorInputView m_view{.outputRate = {30'000, 1001}};
  std::vector<std::unique_ptr<sim::HostSurface>> m_surfaces;
};

TEST_F(CompositorPathTest, AStreamsStateBecomesItsRecord) {
  options.settings = {{Setting::EnableDX11Timestamps, 1}};
  BltJob job = MakeJob(Format::Nv12, Format::Xrgb, 3);
  job.outputFrame = 3;
  job.output.colorSpace = {ColorSpaceSetting::Kind::Dxgi, 0};
  // With FiveFromTwo the phase repeats after five output frames, so index 7 gives phase 7 - 5 = 2.
  job.streams[0].outputIndex = 7;
  job.streams[1].enabled = false;
  job.streams[2].outputIndex = 1;
  job.streams[2].state = {.frameFormat = dxx::FrameFormat::TopFieldFirst,
                          .colorSpace = {ColorSpaceSetting::Kind::Dxgi, 6},
                          .rotation = dxx::Rotation::By90,
                          .mirror = kMirrorVertical,
                          .filterLevels = {-250, std::nullopt, 90}};
  const auto inspect = [](const PcomStreamBlt& blt) {
    // Three streams went in and the disabled one has no record. The record of the last keeps its
    // number in the call, 2, though it stands second in the list.
    ASSERT_EQ(blt.streams.size(), 2u);
    const PcomStream &progressive = *blt.streams[0], &interlaced = *blt.streams[1];
    // The frame time is cut to 333,666 before it is multiplied: output frame 3 starts at 3 *
    // 333,666 = 1,000,998 and ends at 4 * 333,666 = 1,334,664. Cutting after the multiplication
    // would give other numbers.
    EXPECT_THAT(progressive.eyes[0].current, testing::FieldsAre(testing::_, 1'000'998, 1'334'664));
    EXPECT_EQ(progressive.cadencePhase, 2u);
    EXPECT_FALSE(progressive.color.valid);

    EXPECT_EQ(interlaced.index, 2u);
    // An interlaced stream advances by fields of half a frame, 333,666 / 2 = 166,833. With the top
    // field first, output index 1 is the second field and so the bottom one.
    EXPECT_EQ(interlaced.eyes[0].current.start, 3 * 166'833);
    EXPECT_TRUE(interlaced.bottomField);
    EXPECT_EQ(interlaced.deinterlaceMode, DeinterlaceMode::Bob);
    EXPECT_EQ(interlaced.rateConversion, 0u);
    // The turn is given in the opposite sense, so 90 becomes 360 - 90 = 270.
    EXPECT_EQ(interlaced.rotation, 270u);
    // The first level is in tenths, -250 to -25, while the third passes as 90; levels that were
    // not set become 1.
    EXPECT_EQ(interlaced.procAmp, (ProcAmp{-25, 1, 90, 1}));
    EXPECT_THAT(interlaced.color, testing::FieldsAre(true, ColorPrimaries::Bt601, ColorRange::Studio, testing::_));
    EXPECT_EQ(interlaced.eyes[0].current.surface->Traits().chromaSiting, ChromaSiting::Left);
  };
  Run(job, inspect, RateConversion::FiveFromTwo);
}

TEST_F(CompositorPathTest, EachEyeGetsItsHalfOfAPackedFrame) {
  using enum dxx::StereoFormat;
  // The last two columns are the source rectangles of eye 0 and eye 1. Mono gives both the whole
  // frame, side by side splits it at column 32, and the flip in the last row gives eye 0 the lower
  // half.
  const std::tuple<dxx::StereoFormat, dxx::StereoFlip, RectF, RectF> kCases[] = {
      {Mono, dxx::StereoFlip::None, {0, 0, 64, 32}, {0, 0, 64, 32}},
      {SideBySide, dxx::StereoFlip::None, {0, 0, 32, 32}, {32, 0, 64, 32}},
      {TopAndBottom, dxx::StereoFlip::Frame1, {0, 16, 64, 32}, {0, 0, 64, 16}},
  };
  BltJob job = MakeJob(Format::Nv12, Format::Xrgb);
  job.output.stereo = true;
  // Stereo output draws each eye into a target of its own, so the job needs a second one beside
  // that of MakeJob.
  job.targets[1] = MakeSurface(Format::Xrgb);
  for (const auto& c : kCases) {
    job.streams[0].state = {.stereoFormat = std::get<0>(c), .stereoFlip = std::get<1>(c)};
    Run(job, [&](const PcomStreamBlt& blt) {
      EXPECT_EQ(blt.streams[0]->eyes[0].sourceRect, std::get<2>(c));
      EXPECT_EQ(blt.streams[0]->eyes[1].sourceRect, std::get<3>(c));
    });
  }
}

TEST_F(CompositorPathTest, OnlyPlainVideoGoesStraightIntoTheTarget) {
  using enum Format;
  EXPECT_FALSE(MakeJob(Nv12, Nv12).NeedsFullProcessing(device()));
  EXPECT_FALSE(MakeJob(Yuy2, Argb).NeedsFullProcessing(device()));
  EXPECT_FALSE(MakeJob(Rgb10, P010).NeedsFullProcessing(device()));
  EXPECT_TRUE(MakeJob(Nv12, Nv12, 2).NeedsFullProcessing(device()));
  EXPECT_TRUE(MakeJob(Nv12, P010).NeedsFullProcessing(device()));
  EXPECT_TRUE(MakeJob(Argb, Nv12).NeedsFullProcessing(device()));

  // Equal formats are not enough: the stream's space 9 is full range and the target's space 8 is
  // studio range, and that change alone calls for the compositor.
  BltJob fullRange = MakeJob(Nv12, Nv12);
  fullRange.streams[0].state.colorSpace = {ColorSpaceSetting::Kind::Dxgi, 9};
  fullRange.output.colorSpace = {ColorSpaceSetting::Kind::Dxgi, 8};
  EXPECT_TRUE(fullRange.NeedsFullProcessing(device()));

  // Another matrix of standard video, in either way of naming it; the tone mapping takes the other curves.
  const std::tuple<ColorSpaceSetting::Kind, uint32_t, uint32_t, bool> kSpaces[] = {
      {ColorSpaceSetting::Kind::Dxgi, 6, 8, true},       {ColorSpaceSetting::Kind::Dxgi, 10, 8, true},
      {ColorSpaceSetting::Kind::Dxgi, 8, 8, false},      {ColorSpaceSetting::Kind::Dxgi, 13, 8, false},
      {ColorSpaceSetting::Kind::Bits, 0x10, 0x14, true}, {ColorSpaceSetting::Kind::Bits, 0x14, 0x14, false},
  };
  for (const auto& [kind, stream, target, composed] : kSpaces) {
    BltJob matrix = MakeJob(Nv12, Nv12);
    matrix.streams[0].state.colorSpace = {kind, stream};
    matrix.output.colorSpace = {kind, target};
    EXPECT_EQ(matrix.NeedsFullProcessing(device()), composed) << stream << " to " << target;
  }
}

// One stream without rotation or a change of range: only video into video of its kind, or deep and packed video into
// two planes, or two-plane and packed video into the five RGB targets, goes without the compositor.
TEST_F(CompositorPathTest, EachPairOfFormatsIsComposedOrNotByItsRow) {
  using enum Format;
  constexpr Format kFormats[] = {Nv12, P010, Yuy2, Xrgb, Argb, Abgr, Rgb10, Rgba16F, Ayuv};
  // One letter per target in the order above: 'c' composed, '-' straight into the target.
  const std::pair<Format, std::string_view> kRows[] = {
      {Nv12, "-cc-----c"}, {P010, "--c-----c"},  {Yuy2, "--------c"},    {Xrgb, "ccccccccc"}, {Argb, "ccccccccc"},
      {Abgr, "ccccccccc"}, {Rgb10, "--ccccccc"}, {Rgba16F, "--ccccccc"}, {Ayuv, "ccccccccc"},
  };
  for (const auto& [from, row] : kRows)
    for (size_t i = 0; i < std::size(kFormats); ++i) {
      BltJob job = MakeJob(from, kFormats[i]);
      EXPECT_EQ(job.NeedsFullProcessing(device()), row[i] == 'c') << NameOf(from) << " to " << NameOf(kFormats[i]);
      if (row[i] == 'c') continue;
      // Only pairs that went straight get this far, so the rotation is the one cause of the
      // changed answer.
      job.streams[0].state.rotation = dxx::Rotation::By180;
      EXPECT_TRUE(job.NeedsFullProcessing(device())) << "rotated " << NameOf(from) << " to " << NameOf(kFormats[i]);
    }
}

TEST_F(CompositorPathTest, SwapChainsAndToneMappingDrawThroughAnIntermediate) {
  options.settings = {{Setting::ToneMapper_Enable, 3}};
  // An empty answer means that the job is drawn into its target directly. The choice depends on
  // whether the job is composed, so that answer is worked out first and passed in.
  const auto intermediate = [&](const BltJob& job) {
    return job.ChooseIntermediate(device(), job.NeedsFullProcessing(device()));
  };
  BltJob swapChain = MakeJob(Format::Nv12, Format::Nv12, 2);
  swapChain.targets[0] = MakeSurface(Format::Nv12, /*swapChain=*/true);
  EXPECT_EQ(intermediate(swapChain), SurfaceFormatId::Nv12);

  BltJob hdr = MakeJob(Format::P010, Format::Argb, 2);
  EXPECT_EQ(intermediate(hdr), std::nullopt);
  // Space 13 in one stream is enough to bring in the tone mapping, and the intermediate takes the
  // format of the target. Equal luminances of 1000 on the stream and the output take it away
  // again.
  hdr.streams[1].state.colorSpace = {ColorSpaceSetting::Kind::Dxgi, 13};
  EXPECT_EQ(intermediate(hdr), SurfaceFormatId::Argb8888);
  hdr.streams[1].state.hdr = hdr.output.hdr = HdrMetadata{.maxLuminance = 1000};
  EXPECT_EQ(intermediate(hdr), std::nullopt);
}

// The intermediate of a composition: a swap chain, or tone mapping of a blend with deep surfaces among two or three
// streams (by the transfer of a stream's colour space, and by the luminances), or a YUY2 copy, or a constriction.
TEST_F(CompositorPathTest, TheIntermediateFollowsTheTransferAndTheLuminanceOfEachStream) {
  using enum Format;
  constexpr auto kDxgi = ColorSpaceSetting::Kind::Dxgi;
  const auto intermediate = [&](const BltJob& job) {
    return job.ChooseIntermediate(device(), job.NeedsFullProcessing(device()));
  };
  options.settings = {{Setting::ToneMapper_Enable, 3}};
  // Only the transfer class of ST 2084 makes the blend draw aside: 12, 13 and 16, in any stream of the call.
  for (uint32_t space : {0u, 1u, 2u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u}) {
    for (size_t stream : {0u, 1u}) {
      BltJob job = MakeJob(Nv12, Argb, 2);
      // Only stream 1 gets the deep surface; stream 0 keeps the Nv12 one that both shared. The
      // space is then tried on each of them, so it need not belong to the deep stream.
      job.streams[1].left.current.pSurface = MakeSurface(Rgba16F);
      job.streams[stream].state.colorSpace = {kDxgi, space};
      const bool pq = space == 12 || space == 13 || space == 16;
      EXPECT_EQ(intermediate(job), pq ? std::optional(SurfaceFormatId::Argb8888) : std::nullopt)
          << "space " << space << " in stream " << stream;
    }
  }
  BltJob three = MakeJob(Nv12, Argb, 3);
  three.targets[0] = MakeSurface(Rgba16F);
  three.streams[2].state.colorSpace = {kDxgi, 16};
  EXPECT_EQ(intermediate(three), SurfaceFormatId::R16G16B16A16F) << "the target's own format";
  // One stream and four lie on either side of the two or three that count as a blend. The rotation
  // makes even the single stream need the compositor, which P010 into Argb would otherwise go
  // without, so the empty answer comes from the count.
  for (size_t count : {1u, 4u}) {
    BltJob job = MakeJob(P010, Argb, count);
    job.streams[0].state.colorSpace = {kDxgi, 12};
    job.streams[0].state.rotation = dxx::Rotation::By90;
    EXPECT_EQ(intermediate(job), std::nullopt) << count << " streams are not a blend for the tone mapper";
  }

  // A stream whose mastering fits the display (up to half a nit above it) takes the blend out of the intermediate
  // for two streams and into it for three.
  const struct {
    float display;
    float stream;
    size_t streamCount;
    bool intermediate;
  } kLuminances[] = {
      {1000, 1000, 2, false},    {1000, 1000.25f, 2, false}, {1000, 1000.5f, 2, false},
      {1000, 1000.75f, 2, true}, {1000, 1001, 2, true},      {0, 0, 2, false},
      {1000, 1000, 3, true},     {1000, 1001, 3, false},     {33'554'432, 33'554'432, 2, false},
  };
  for (const auto& c : kLuminances) {
    BltJob job = MakeJob(P010, Argb, c.streamCount);
    // Two streams get space 13, which by itself asks for the intermediate, and three get space 0,
    // which does not. So the fit is seen to remove it in one case and to bring it in in the other.
    // Only the last stream carries metadata.
    for (BltStream& stream : job.streams) stream.state.colorSpace = {kDxgi, c.streamCount == 2 ? 13u : 0u};
    job.output.hdr = HdrMetadata{.maxLuminance = c.display};
    job.streams.back().state.hdr = HdrMetadata{.maxLuminance = c.stream};
    EXPECT_EQ(intermediate(job).has_value(), c.intermediate)
        << c.stream << " nits on " << c.display << " in " << c.streamCount << " streams";
  }

  // The surfaces must go before the device they were made on, and the new settings need a new
  // device. The next call to MakeJob or device() starts it.
  m_surfaces.clear();
  Stop();
  options.settings = {{Setting::ToneMapper_Enable, 2}, {Setting::EnableYUY2ToYUY2, 1}};
  BltJob pq = MakeJob(P010, Argb, 2);
  pq.streams[0].state.colorSpace = {kDxgi, 13};
  EXPECT_EQ(intermediate(pq), std::nullopt) << "without the tone mapper for blends";
  pq.streams[1].state.hdr = HdrMetadata{.maxLuminance = 10};
  pq.output.hdr = HdrMetadata{.maxLuminance = 1000};
  EXPECT_EQ(intermediate(MakeJob(P010, Argb, 3)), std::nullopt);
  // A YUY2 copy goes by way of Nv12 when EnableYUY2ToYUY2 is 1; with 2, at the end of the test, it
  // is drawn directly.
  EXPECT_EQ(intermediate(MakeJob(Yuy2, Yuy2)), SurfaceFormatId::Nv12);
  BltJob constricted = MakeJob(Nv12, Nv12);
  constricted.output.constriction = Size{32, 16};
  EXPECT_EQ(intermediate(constricted), SurfaceFormatId::Nv12);
  BltJob swapChain = MakeJob(Nv12, Nv12);
  swapChain.targets[0] = MakeSurface(Nv12, /*swapChain=*/true);
  EXPECT_EQ(intermediate(swapChain), std::nullopt) << "a single plain stream is drawn without the compositor";
  m_surfaces.clear();
  Stop();
  options.settings = {{Setting::EnableYUY2ToYUY2, 2}};
  EXPECT_EQ(intermediate(MakeJob(Yuy2, Yuy2)), std::nullopt);
}

// Only the record of HDR10 metadata of its own size is taken; a shorter or a longer one leaves the stream without
// metadata, as if none were set, and so its tones are mapped from the peak that the driver assumes.
using HdrMetadataTest = DeviceTest;

TEST_F(HdrMetadataTest, OnlyARecordOfItsOwnSizeReachesTheToneMapping) {
  options.chip = {142, 1};
  const Picture video = Noise(Format::P010, 64, 32);
  // The size is handed over apart from the record, so the same contents can be announced with a
  // wrong length.
  const sim::Hdr10Metadata master{.chromaticities = {35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450},
                                  .maxMasteringLuminance = 1000};
  const auto blit = [&](std::optional<sim::Hdr10Metadata> hdr, uint32_t size) {
    return host().Blit(video, Format::Xrgb, {},
                       {.colorSpace = sim::ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = hdr, .hdrSize = size});
  };
  const Picture without = blit(std::nullopt, sizeof master);
  // The metadata has to change the picture visibly first. Otherwise the equality below, for 24 and
  // 32 bytes, would hold even if those records were taken.
  EXPECT_THAT(blit(master, sizeof master), testing::Not(PixelsNear(without, 2)));
  for (uint32_t size : {24u, 32u}) EXPECT_THAT(blit(master, size), SamePixels(without)) << size << " bytes";
}

using ProcessorEntriesTest = DeviceTest;

// The entries that came with the later versions of the interface report a missing processor under their own names,
// and then do nothing; the shader-usage entry is the table's empty entry, which reports nothing.
TEST_F(ProcessorEntriesTest, TheLaterEntriesReportAMissingProcessorUnderTheirNames) {
  // The assertions are announced before the calls that raise them. Six names stand against seven
  // calls, because the shader-usage entry raises none.
  for (const char* name :
       {"VideoProcessorSetStreamMirror", "VideoProcessorSetOutputColorSpace1", "VideoProcessorSetStreamColorSpace1",
        "VideoProcessorGetBehaviorHints", "VideoProcessorSetOutputHDRMetadata", "VideoProcessorSetStreamHDRMetaData"})
    ExpectAssertion(name);
  const dxx::Hdr10Metadata hdr{};
  ddi().Call(&Funcs::setStreamMirror, nullptr, 0, dxx::kTrue, dxx::kTrue, 0);
  ddi().Call(&Funcs::setOutputColorSpace1, nullptr, DxgiColorSpace::YcbcrStudioG22LeftP709);
  ddi().Call(&Funcs::setStreamColorSpace1, nullptr, 0, DxgiColorSpace::YcbcrStudioG22LeftP709);
  ddi().Call(&Funcs::setOutputShaderUsage, nullptr, dxx::kTrue);
  // Starts at zero and must still be zero after the call, which answers Ok although it has no
  // processor to ask.
  uint32_t hints = 0;
  EXPECT_EQ(ddi().Call(&Funcs::getBehaviorHints, nullptr, 64, 32, DxgiFormat{}, 0, nullptr, &hints), HResult::Ok);
  EXPECT_EQ(hints, 0u);
  ddi().Call(&Funcs::setOutputHdrMetadata, nullptr, dxx::HdrMetadataType::Hdr10, sizeof hdr, &hdr);
  ddi().Call(&Funcs::setStreamHdrMetadata, nullptr, 0, dxx::HdrMetadataType::Hdr10, sizeof hdr, &hdr);
}

}  // namespace
}  // namespace zyl::test
