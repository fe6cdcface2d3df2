/*
 * Drives the decoder through the host's Direct3D 9 entry points and checks what comes back: result
 * codes, scheduler hints, recorded calls, semaphore contexts and extension records. A test fills
 * in its options first, then Create brings up a decoder, and Extension sends private functions to
 * that same decoder. The simulated host keeps logs of hints, contexts and calls; taking one
 * empties it, so a test can throw away what came earlier and look at a single step. Tests that try
 * several options call Stop between passes, after giving up the decoder.
 */
#include <map>

#include "core/cmd/cmd_buf_srv.h"
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "d3d9_fixture.h"
#include "decode/config/profile_table.h"
#include "runtime/events.h"
#include "sim/host/d3d9/d3d9_decoder.h"
#include "support/status_report_profiles.h"
#include "zyl/bits.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {
namespace {

using namespace testing;
using Funcs = VistaDeviceFuncs;

// These look at the host's side of decoding; the engine's work is not run.
class D3d9DecodeTest : public D3d9Test {
 protected:
  // Sets the Null run mode before the decoder exists, so nothing it submits is run. The reference
  // returned is to the object in m_pDecoder and ends with the next Create or reset. A second
  // Create makes the new decoder before the assignment destroys the old one.
  sim::D3d9Decoder& Create(const Guid& profile = profile::kH264Vld) {
    kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
    m_pDecoder = host().CreateDecoder({profile, 64, 48});
    return dynamic_cast<sim::D3d9Decoder&>(*m_pDecoder);
  }

  // Needs a decoder from Create. The arguments point at this function's own copies of input and
  // output, which live until the call returns; the memory those records point to belongs to the
  // caller.
  HResult Extension(uint32_t function, d3d9::PrivateData input, d3d9::PrivateData output) {
    const d3d9::DecodeExtensionArgs args{dynamic_cast<sim::D3d9Decoder&>(*m_pDecoder).Handle(), function, &input,
                                         &output};
    return ddi9().Call(&Funcs::decodeExtensionExecute, &args);
  }

  // Tests whose surfaces are locals reset this at their end. Locals go before the fixture's
  // members, so without the reset the decoder would outlive the target it was given.
  std::unique_ptr<sim::HostDecoder> m_pDecoder;
};

// A decoder follows the other decoders' creations and destructions only while the setting asks for the notices.
TEST_F(D3d9DecodeTest, ADecoderHearsOfOtherDecodersOnlyWhenTheSettingSaysSo) {
  for (const uint32_t notices : {1u, 0u}) {
    options.settings = {{"EnableDecodeCreateDestroyEvents", notices}};
    Create();
    ZylEventDispatcher::DispatchEvent({EventType::DecoderCreateDestroy, &device(), ZylEvent::kBefore});
    // A timeout of 0 turns the wait into a question. Between the two events it must answer false
    // with notices at 1, because the device counts as busy, and true with notices at 0, because
    // the event was ignored. After the second event both passes must answer true.
    EXPECT_EQ(device().WaitWhileProcessing(DeviceLock::DecoderLifetime, 0), notices == 0) << notices;
    ZylEventDispatcher::DispatchEvent({EventType::DecoderCreateDestroy, &device(), ZylEvent::kAfter});
    EXPECT_TRUE(device().WaitWhileProcessing(DeviceLock::DecoderLifetime, 0));
    m_pDecoder.reset();
    Stop();
  }
}

TEST_F(D3d9DecodeTest, AnUnknownProfileIsRefusedAndAnUnsupportedOneRefusesItsFrames) {
  options.chip = {110, 5};
  // Keeps just the result; a decoder that did get made would be destroyed at the end of the
  // statement.
  const auto create = [&](const Guid& profile, uint32_t width) {
    return ResultOf([&] { host().CreateDecoder({profile, width, 48, Format::Nv12, DecoderConfig{}}); });
  };
  EXPECT_EQ(create(Guid{1}, 64), HResult::Fail);
  // The profile is a known one here, so it is the width of 30,000 that gets the refusal.
  EXPECT_EQ(create(profile::kH264Vld, 30'000), HResult::Fail);

  const auto pTarget = host().CreateSurface({Format::Nv12, 64, 48});
  // Creation is outside ResultOf because it has to succeed: the lack of support shows up later,
  // when a frame is begun or ended.
  const auto pHollow = host().CreateDecoder({profile::kNoCodec, 64, 48, Format::Nv12, DecoderConfig{}});
  EXPECT_EQ(ResultOf([&] { pHollow->BeginFrame(*pTarget); }), HResult::Unexpected);
  EXPECT_EQ(ResultOf([&] { pHollow->EndFrame(); }), HResult::Unexpected);
}

// The scheduler is told of a stream's size and kind: 1 when it opens, 2, of any size, when it closes; neither carries
// a value.
TEST_F(D3d9DecodeTest, TheSchedulerHearsWhenAStreamOpensAndCloses) {
  options.settings = {{Setting::EnableVCOPforclocks, 1}};
  kernel().KernelInfo().cachedClocks = 1;
  // The kind, the picture size and the value of each hint that names a kind.
  const auto streamStates = [&] {
    // Hints that name no kind are skipped. A missing size or value is read as 0, so a 0 in the
    // last place stands for no value.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> states;
    for (const auto& hint : ddi9().TakeEngineHints())
      if (const auto kind = hint.Value(scheduler_param::kWorkloadKind))
        states.emplace_back(*kind, hint.Value(scheduler_param::kPictureSize).value_or(0),
                            hint.Value(scheduler_param::kWorkloadValue).value_or(0));
    return states;
  };
  Create();
  // The size packs the width into the upper 16 bits and the height into the lower: 64 << 16 | 48
  // is 0x00400030.
  EXPECT_THAT(streamStates(), ElementsAre(std::tuple(1u, 64u << 16 | 48u, 0u)));
  m_pDecoder.reset();
  // Taking the hints above emptied the list, so this one holds the closing hint alone.
  EXPECT_THAT(streamStates(), ElementsAre(std::tuple(2u, 0xFFFF'FFFFu, 0u)));

  // Only the value 1 lets the driver ask for clocks.
  Stop();
  options.settings = {{Setting::EnableVCOPforclocks, 2}};
  // Set again as in the first pass, so that the setting is the one difference between them.
  kernel().KernelInfo().cachedClocks = 1;
  Create();
  m_pDecoder.reset();
  EXPECT_THAT(streamStates(), IsEmpty());
}

TEST_F(D3d9DecodeTest, BadTargetsAndBuffersAreRefusedAndLeaveTheDecoderUsable) {
  sim::D3d9Decoder& decoder = Create();
  // No frame has been begun yet, which has a result code of its own rather than a general failure.
  EXPECT_EQ(ResultOf([&] { decoder.EndFrame(); }), d3d9::kFrameIncomplete);
  const d3d9::DecodeTargetArgs stranger{decoder.Handle(), 0xBAD};
  EXPECT_EQ(ddi9().Call(&Funcs::setDecodeRenderTarget, &stranger), HResult::OutOfMemory);
  EXPECT_EQ(ddi9().Call(&Funcs::decodeBeginFrame, nullptr), HResult::Fail);

  const auto pTarget = host().CreateSurface({.width = 64, .height = 48, .decodeTarget = true});
  decoder.BeginFrame(*pTarget);
  // After BeginFrame the target reads as black: luma 0 with both chroma values at the neutral 128.
  EXPECT_THAT(pTarget->ReadBack(), SamePixels(Picture::Solid(Format::Nv12, 64, 48, {0, 128, 128})));

  const std::array<uint8_t, 16> data{};
  const d3d9::DecodeBufferDesc good = decoder.Stage({sim::BufferType::Bitstream, data});
  d3d9::DecodeBufferDesc unknown = good, overlong = good;
  unknown.resource = 0xBAD;
  overlong.dataSize = 1 << 30;
  // Three ways to spoil a list: an unknown resource ahead of a good buffer, a size of 1 << 30
  // bytes for a buffer staged with 16, and the same buffer twice in one call. A good entry does
  // not rescue the list it is in.
  for (const std::vector<d3d9::DecodeBufferDesc>& list : {std::vector{unknown, good}, {overlong}, {good, good}}) {
    const d3d9::DecodeExecuteArgs args{decoder.Handle(), static_cast<uint32_t>(list.size()), list.data()};
    EXPECT_EQ(ddi9().Call(&Funcs::decodeExecute, &args), HResult::OutOfMemory);
  }
  // The frame begun above is still open, and an empty submission to it succeeds despite the three
  // refusals.
  EXPECT_EQ(ResultOf([&] { decoder.Submit({}); }), HResult::Ok);
  m_pDecoder.reset();
}

TEST_F(D3d9DecodeTest, TheProcessorWaitsForTheDecodersSignalAndHandsThePictureBack) {
  sim::D3d9Decoder& decoder = Create();
  const auto pPicture = host().CreateSurface({.width = 64, .height = 48, .decodeTarget = true});
  const auto pTarget = host().CreateSurface({Format::Xrgb, 64, 48});
  const auto semaphoreCalls = [&] {
    auto calls = ddi9().Calls().Take();
    std::erase_if(calls, [](std::string_view name) { return !name.ends_with("Semaphores"); });
    return calls;
  };
  decoder.BeginFrame(*pPicture);
  // Recording starts after BeginFrame, so the semaphore calls counted next belong to EndFrame.
  ddi9().Calls().Start();
  // The result is dropped because no buffers were submitted; the test is about the synchronisation
  // alone.
  static_cast<void>(ResultOf([&] { decoder.EndFrame(); }));
  EXPECT_THAT(semaphoreCalls(), ElementsAre("WaitForSemaphores", "SignalSemaphores"));
  host().CreateProcessor({64, 48, 64, 48})->Blit(*pTarget, {pPicture.get()});
  // Taking the log does not stop the recording, so this second list holds the calls of the blit
  // and none of EndFrame's.
  EXPECT_THAT(semaphoreCalls(), ElementsAre("WaitForSemaphores", "SignalSemaphores"));
  m_pDecoder.reset();
}

// Where the decoder has a ring of its own, the decode target is waited for and signalled there.
TEST_F(D3d9DecodeTest, TheDecodeTargetIsSignalledOnTheDecodersOwnRing) {
  options.chip = {142, 1};
  sim::D3d9Decoder& decoder = Create();
  std::map<sim::ContextHandle, uint32_t> nodes;
  // Contexts are requested while the decoder is created. Noting the node of each one here lets the
  // handles seen later be traced back to a ring.
  for (const auto& request : ddi9().TakeContextRequests()) nodes[request.context] = request.node;
  const auto pPicture = host().CreateSurface({.width = 64, .height = 48, .decodeTarget = true});
  decoder.BeginFrame(*pPicture);
  // Throws away what BeginFrame and the creation left, so that the two contexts below are
  // EndFrame's wait and signal.
  static_cast<void>(ddi9().TakeSemaphoreContexts());
  static_cast<void>(ResultOf([&] { decoder.EndFrame(); }));
  const auto contexts = ddi9().TakeSemaphoreContexts();
  ASSERT_EQ(contexts.size(), 2u);
  for (const sim::ContextHandle context : contexts)
    EXPECT_EQ(nodes[context], ToUnderlying(device().GetResourceCollector().GetEngineType(Engine::SecondDecode)));
  m_pDecoder.reset();
}

TEST_F(D3d9DecodeTest, ExtensionFunctionsCheckTheirRecords) {
  using Args = d3d9::DecodeExtensionArgs;
  using Input = d3d9::TargetAccessInput;
  const sim::D3d9Decoder& decoder = Create();
  void* pHandle = nullptr;
  // The output has to hold a 64-bit pointer, so 7 bytes are one too few and 8 are enough.
  EXPECT_EQ(Extension(Args::kGetDriverHandle, {}, {&pHandle, 7}), HResult::InvalidArgument);
  EXPECT_EQ(Extension(Args::kGetDriverHandle, {}, {&pHandle, 8}), HResult::Ok);
  EXPECT_EQ(pHandle, decoder.Handle());
  EXPECT_EQ(Extension(0x42, {}, {&pHandle, 8}), HResult::Unexpected);

  d3d9::TargetAccessOutput output;
  // The defaults, 40 and 8 bytes, are sizes the driver accepts, and a test overrides one to fall a
  // byte short. The output is shared with the test body, which reads the pitch from it after the
  // call.
  const auto begin = [&](Input input, uint32_t inputSize = 40, uint32_t outputSize = 8) {
    return Extension(Args::kBeginTargetAccess, {&input, inputSize}, {&output, outputSize});
  };
  EXPECT_EQ(begin({}, 39), HResult::InvalidArgument);
  EXPECT_EQ(begin({}, 40, 7), HResult::InvalidArgument);
  // A scaled copy needs both dimensions, with or without the filter; further down a height without
  // a width is refused too.
  EXPECT_EQ(begin({.size = Input::Size::Scaled}), HResult::InvalidArgument);
  EXPECT_EQ(begin({.layout = Input::Layout{3}}), HResult::InvalidArgument);
  EXPECT_EQ(begin({.size = Input::Size::Scaled, .width = 32, .height = 32}), HResult::Ok);
  EXPECT_GE(output.pitch, 32u);
  // Each access that was granted is ended before the next one begins.
  EXPECT_EQ(Extension(Args::kEndTargetAccess, {&output, 8}, {&output, 8}), HResult::Ok);
  EXPECT_EQ(begin({.size = Input::Size{3}, .width = 32, .height = 32}), HResult::InvalidArgument);
  EXPECT_EQ(begin({.size = Input::Size::ScaledWithFilter, .height = 32}), HResult::InvalidArgument);
  EXPECT_EQ(begin({.size = Input::Size::ScaledWithFilter, .width = 32, .height = 32}), HResult::Ok);
  EXPECT_GE(output.pitch, 32u);
  EXPECT_EQ(Extension(Args::kEndTargetAccess, {&output, 8}, {&output, 8}), HResult::Ok);
  // Only a copy without a size leaves the pitch 0; a YUY2 copy takes the picture's size.
  using enum Input::Layout;
  for (const auto& [input, hasPitch] : {std::pair{Input{.height = 32}, true},
                                        {Input{}, false},
                                        {Input{.layout = Yuy2}, true},
                                        {Input{.layout = Yv12}, false}}) {
    // A non-zero start value shows that the call itself writes the 0 when there is no pitch to
    // report.
    output.pitch = 7;
    EXPECT_EQ(begin(input), HResult::Ok) << ToUnderlying(input.layout);
    EXPECT_EQ(output.pitch != 0, hasPitch) << ToUnderlying(input.layout) << " " << input.height;
    EXPECT_EQ(Extension(Args::kEndTargetAccess, {&output, 8}, {&output, 8}), HResult::Ok);
  }

  // Replaces the decoder, so the reference taken at the top must not be used from here on. An
  // MPEG-2 decoder has no status report, which is what function 7 asks for.
  Create(profile::kMpeg2Vld);
  EXPECT_EQ(Extension(7, {}, {&output, 8}), HResult::NotAvailable);
}

// Of the modes that report their status through Direct3D 11, this host leaves MPEG-4 Part 2 out.
TEST_F(D3d9DecodeTest, StatusReportsLeaveMpeg4Out) {
  std::array<std::byte, 64> reports{};
  for (const auto& [profile, result] :
       {std::pair{profile::kH264Vld, HResult::Ok}, {profile::kMpeg4AdvancedSimple, HResult::NotAvailable}}) {
    Create(profile);
    EXPECT_EQ(Extension(7, {}, {reports.data(), reports.size()}), result) << std::hex << profile.data1;
  }
}

// The modes with a status report, each through a profile of its own; this host leaves MPEG-4 Part 2 out, and a
// profile that the chip cannot decode makes a decoder without a session, which answers nothing.
TEST_F(D3d9DecodeTest, EachModeWithAStatusReportAnswersItAndTheOthersAreRefused) {
  const auto kProfiles = StatusReportProfiles(/*reportsMpeg4Part2=*/false);
  std::array<std::byte, 256> reports{};
  int created = 0;
  for (const ChipId chip : {ChipId{143, 1}, ChipId{146, 1}}) {
    options.chip = chip;
    // Read after the chip is chosen, since asking for the device starts it with the options of
    // that moment.
    const DecodeModeSet supported = device().GetDecodeHWConfig()->GetSupportedModes();
    for (const auto& [guid, reported] : kProfiles) {
      // A profile may be refused outright on a chip; the count at the end keeps such skips from
      // emptying the test.
      if (ResultOf([&] { Create(guid); }) != HResult::Ok) continue;
      const auto mode = FindDecodeMode(guid);
      ASSERT_TRUE(mode);
      const bool decodes = supported.Has(*mode);
      created += decodes;
      for (const uint32_t function : {7u, 0x307u}) {
        // Whether the chip decodes the mode is asked first: without a session the answer is
        // Unexpected even for a mode that has a report. Functions 7 and 0x307 must answer alike.
        EXPECT_EQ(Extension(function, {}, {reports.data(), 256}), !decodes   ? HResult::Unexpected
                                                                  : reported ? HResult::Ok
                                                                             : HResult::NotAvailable)
            << std::hex << guid.data1 << " function " << function;
      }
      m_pDecoder.reset();
    }
    Stop();
  }
  // Counts decoders with a session over both chips together, so the loop cannot pass by skipping
  // nearly everything.
  EXPECT_GE(created, 30);
}

}  // namespace
}  // namespace zyl::test
