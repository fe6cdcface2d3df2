/*
 * Drives the decoder entries of the D3D11 device table through a simulated host and checks their
 * answers, the log and the stored state. DecoderProfilesTest runs on each chip and compares the
 * lists with their counts, while DecoderTest covers creation, frames, buffers, capability queries
 * and extension calls. Options must be set before the device is started by the first use of
 * host(), device() or ddi(), so a test that goes through several settings or chips calls Stop()
 * after each round. Failures come from a sweep or from FailCallback, which is armed right before
 * the call under test.
 */
#include <filesystem>
#include <fstream>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "runtime/events.h"
#include "runtime/settings.h"
#include "sim/host/d3d11/d3d11_decoder.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "sim/kernel/log_device.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/own_folder.h"
#include "support/status_report_profiles.h"
#include "zyl/decode_profiles.h"
#include "zyl/encoder_channel.h"

namespace zyl::test {
namespace {

using Funcs = ZylDxxDeviceFuncs;
using sim::D3d11Decoder;
using testing::Contains;
using testing::Not;

// These GUIDs stand among the decoder profiles but are opened as channels with OpenChannel, so the
// creation test has to pass over them.
bool IsChannel(const Guid& guid) {
  using namespace profile;
  return guid == kExtensionChannel || guid == kExtensionChannelAlternate || guid == kComputeChannel ||
         guid == kShaderTestChannel;
}

class DecoderProfilesTest : public EveryChipTest {};

TEST_P(DecoderProfilesTest, EveryListEndsWhereItsCountSays) {
  const std::vector<Guid> profiles = host().DecoderProfiles();
  Guid beyond;
  // The valid indices end at size() - 1, so this asks for the first one past the list and must get
  // an empty GUID.
  ddi().Call(&Funcs::getDecoderProfile, static_cast<uint32_t>(profiles.size()), &beyond);
  EXPECT_EQ(beyond, Guid{});
  // A chip may list either of these two profiles, but not both.
  EXPECT_THAT(profiles, Not(testing::IsSupersetOf({profile::kMpeg2Idct, profile::kMpeg2And1Vld})));
  for (const Guid& guid : profiles) EXPECT_EQ(std::ranges::count(profiles, guid), 1) << std::hex << guid.data1;
  EXPECT_EQ(std::ranges::count(profiles, profile::kVp9Profile2),
            device().GetDecodeHWConfig()->GetSupportedModes().Has(DecodeMode::Vp9Profile2) ? 1 : 0);

  for (const Guid& guid : profiles) {
    const dxx::DecoderDescription description{guid, 720, 576, DxgiFormat::Nv12};
    uint32_t count = 0;
    ddi().Call(&Funcs::getDecoderBufferTypeCount, &description, &count);
    // The loop runs one step past the count on purpose. With a count of 3, indices 0 to 2 must
    // fill in a type and a size, and index 3 must leave the zeroed record as it is.
    for (uint32_t index = 0; index <= count; ++index) {
      dxx::DecoderBufferInfo info{};
      ddi().Call(&Funcs::getDecoderBufferInfo, &description, index, &info);
      EXPECT_EQ(info.type != dxx::BufferType::None && info.size != 0, index < count);
    }

    ddi().Call(&Funcs::getDecoderConfigCount, &description, &count);
    for (uint32_t index = 0; index <= count; ++index) {
      // The encryption GUID starts out as zeros, so finding kNoEncryption in it proves that the
      // driver wrote this record.
      PictureDecodeConfig config{.bitstreamEncryption = {}};
      ddi().Call(&Funcs::getDecoderConfig, &description, index, &config);
      EXPECT_EQ(config.bitstreamEncryption == profile::kNoEncryption, index < count);
    }
  }
}

TEST_P(DecoderProfilesTest, EveryListedCodecCanBeCreated) {
  // The mode is set before host() starts the device, so that no engine work is run for any chip.
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  for (const Guid& guid : host().DecoderProfiles()) {
    // The last listed format is used. The list may not be empty, not even for a channel, because
    // the description is built before channels are skipped.
    const sim::DecoderDesc desc{guid, 176, 144, host().DecoderFormats(guid).back()};
    if (IsChannel(guid)) continue;
    EXPECT_EQ(ResultOf([&] { host().CreateDecoder(desc); }), HResult::Ok) << std::hex << guid.data1;
  }
}

INSTANTIATE_CHIPS(DecoderProfilesTest, AllChips());

// These look at the host's side of decoding; the engine's work is not run.
class DecoderTest : public DeviceTest {
 protected:
  // Hides the base fixture's host() so that the run mode is set before the device starts. Later
  // calls only set the same mode again.
  sim::Host& host() {
    kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
    return DeviceTest::host();
  }

  // The decoder is dropped as soon as it is made; only the result of the creation is kept.
  HResult Create(const Guid& guid, uint32_t width, uint32_t height) {
    return ResultOf([&] { host().CreateDecoder({guid, width, height}); });
  }

  static constexpr sim::DecoderDesc kHevc = {profile::kHevcMain, 128, 128, Format::Nv12, DecoderConfig{}};
};

// A decoder follows the other decoders' creations and destructions only while the setting asks for the notices.
TEST_F(DecoderTest, ADecoderHearsOfOtherDecodersOnlyWhenTheSettingSaysSo) {
  for (const uint32_t notices : {1u, 0u}) {
    options.settings = {{"EnableDecodeCreateDestroyEvents", notices}};
    {
      // The inner block ends the decoder's life before Stop() takes the device away.
      const auto pDecoder = host().CreateDecoder({profile::kH264Vld, 64, 48});
      ZylEventDispatcher::DispatchEvent({EventType::DecoderCreateDestroy, &device(), ZylEvent::kBefore});
      // With a timeout of 0 the wait only reports the present state. After the first notice a
      // listening decoder has marked the lifetime lock as busy, so the wait fails with notices at
      // 1 and succeeds with 0.
      EXPECT_EQ(device().WaitWhileProcessing(DeviceLock::DecoderLifetime, 0), notices == 0) << notices;
      // The second notice must clear that mark again, or whoever waits for the lock would stay
      // blocked.
      ZylEventDispatcher::DispatchEvent({EventType::DecoderCreateDestroy, &device(), ZylEvent::kAfter});
      EXPECT_TRUE(device().WaitWhileProcessing(DeviceLock::DecoderLifetime, 0));
    }
    Stop();
  }
}

// With the setting on, each run of the self-test channel, passed or not, appends the last shader time to a file.
TEST_F(DecoderTest, TheSelfTestChannelLogsItsTimesOnlyWhenTheSettingSaysSo) {
  for (const uint32_t submitOnDraw : {0u, 1u}) {
    const OwnFolder folder("zyl_self_test");
    // create_directory makes one level at a time, so the parent has to come first.
    std::filesystem::create_directory("c:");
    std::filesystem::create_directory("c:/log");
    options.settings = {{"SubmitOnDraw", submitOnDraw}};
    {
      const auto pChannel = host().OpenChannel(profile::kShaderTestChannel);
      const auto pSurface = host().CreateSurface({sim::Format::Nv12, 16, 16});
      // The results are dropped because a run that fails must add its line too. Two runs give two
      // lines, which shows that the file is appended to and not rewritten.
      for (int run = 0; run < 2; ++run)
        static_cast<void>(pChannel->Call({.function = 0, .surfaces = {pSurface.get()}}));
    }
    // With the setting off there may be no file at all. The stream then fails to open, getline
    // yields nothing and the count is 0, as expected.
    std::ifstream results("c:/log/ShaderTestResults.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(results, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), submitOnDraw ? 2u : 0u);
    for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(" ms")) << line;
    Stop();
  }
}

TEST_F(DecoderTest, ASettingWithholdsThePublicHevcProfileAlone) {
  // Only the public GUID disappears; the private one for the same codec must stay in the list.
  options.settings = {{Setting::VForceKESTOH265, 0}};
  EXPECT_THAT(host().DecoderProfiles(),
              testing::AllOf(Not(Contains(profile::kHevcMain)), Contains(profile::kHevcMainPrivate)));
}

TEST_F(DecoderTest, CreationChecksTheProfileAndTheSize) {
  // The refusals differ: this profile is an invalid argument, while a picture too large or a
  // profile the chip lacks is a plain failure. The last check uses kHevcMain again at 128 by 128,
  // so it was the size alone that failed above.
  EXPECT_EQ(Create(profile::kMpeg2SdOnly, 720, 576), HResult::InvalidArgument);
  EXPECT_EQ(Create(profile::kHevcMain, 65'536, 65'536), HResult::Fail);
  EXPECT_EQ(Create(profile::kAv1Profile0, 128, 128), HResult::Fail);  // not on this chip
  EXPECT_EQ(Create(profile::kHevcMain, 128, 128), HResult::Ok);
}

// A creation or a submission that fails says so in the log, once; one that succeeds says nothing.
TEST_F(DecoderTest, AFailedCreationOrSubmissionIsLoggedAndASuccessIsNot) {
  const auto lines = [&](std::string_view text) {
    size_t count = 0;
    // Taking the records empties the log, so each count covers only what was written since the
    // last one. The 0 after the second creation relies on this, as the first one did leave a line.
    for (const sim::LoggedRecord& record : kernel().GetLogDevice().TakeRecords())
      count += record.payload.find(text) != std::string::npos;
    return count;
  };
  // The search compares character by character, so these must match the driver's wording, odd
  // capitals included.
  constexpr std::string_view kCreation = "Creation of Decoder Handle not Successful!";
  constexpr std::string_view kSubmission = "Decoder Submit Buffer not SuccessFul!";
  EXPECT_EQ(Create(profile::kAv1Profile0, 128, 128), HResult::Fail);
  EXPECT_EQ(lines(kCreation), 1u);
  const auto pTarget = host().CreateSurface({Format::Nv12, 128, 128, 1, /*decodeTarget=*/true});
  D3d11Decoder decoder(ddi(), kHevc);
  EXPECT_EQ(lines(kCreation), 0u);

  decoder.BeginFrame(*pTarget);
  dxx::BufferDescription buffer = decoder.Stage({dxx::BufferType::Bitstream});
  EXPECT_EQ(ddi().Call(&Funcs::decoderSubmitBuffers, decoder.Handle(), 1, &buffer), HResult::Ok);
  EXPECT_EQ(lines(kSubmission), 0u);
  // The same buffer now claims 1 GiB, far more than was staged, so the size is the only reason for
  // the refusal.
  buffer.dataSize = 1 << 30;
  EXPECT_EQ(ddi().Call(&Funcs::decoderSubmitBuffers, decoder.Handle(), 1, &buffer), HResult::InvalidArgument);
  EXPECT_EQ(lines(kSubmission), 1u);
}

// A recording profile is marked as used once its second frame ends, and only then.
TEST_F(DecoderTest, TheSecondFrameOfARecordingHevcProfileMarksItUsed) {
  // The setting holds a character, not a number: it starts as '0', which is 48, and the mark is
  // '1', which is 49.
  options.settings = {{Setting::VForceKESTOH265ISV, '0'}};
  const auto recorded = [&] {
    uint32_t stored = 0;
    // Registry reads go through the device's escape call. This adapts it to the form that
    // ReadValue takes, turning the escape code into a Status.
    const auto escape = [&](std::span<const std::byte> request, std::span<std::byte> reply) {
      return ToStatus(device().Escape(EscapeCode::Service, request, reply, EscapeAccess::Software) == kEscapeOk);
    };
    const Status status = RegistryVista::ReadValue(escape, "VForceKESTOH265ISV", WritableBytesOf(stored), "UMD\\DXVA",
                                                   platform::RegistryType::Binary);
    // A value that was not stored reads as 0, which is neither '0' nor '1', so the first frame is
    // seen to write nothing.
    return status == Status::Ok ? stored : 0;
  };
  const auto pTarget = host().CreateSurface({Format::Nv12, 128, 128, 1, /*decodeTarget=*/true});
  D3d11Decoder decoder(ddi(), {profile::kHevcMainOffered, 128, 128, Format::Nv12, DecoderConfig{}});
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    decoder.BeginFrame(*pTarget);
    decoder.EndFrame();
    // Frame 1 reads 0, frame 2 reads '1', and frame 3 must leave that in place.
    EXPECT_EQ(recorded(), frame < 2 ? 0u : uint32_t{'1'}) << frame;
  }
}

TEST_F(DecoderTest, AChipLimitedToStandardDefinitionRefusesMpeg2UpToFullHd) {
  options.settings = {{Setting::VForceMPEG2SDOnly, 1}};
  EXPECT_THAT(host().DecoderProfiles(), Contains(profile::kMpeg2SdOnly));
  EXPECT_EQ(Create(profile::kMpeg2Vld, 768, 576), HResult::Ok);
  // Sizes above standard definition answer OutOfMemory here, not the Fail that an oversized HEVC
  // picture gets, so a change to the limit must keep the two codes apart.
  EXPECT_EQ(Create(profile::kMpeg2Vld, 1280, 720), HResult::OutOfMemory);
  EXPECT_EQ(Create(profile::kMpeg2Idct, 1920, 1088), HResult::OutOfMemory);
}

TEST_F(DecoderTest, NoFailingCallbackLeavesHalfADecoder) {
  AllowAssertions();
  // The device is started before the sweep, so the failures strike the creation of the decoder and
  // not that of the device.
  host();
  for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
    // A new optional in each round destroys whatever decoder was made before the next failure is
    // set up. The result does not matter; what counts is that a refused creation leaves nothing
    // behind that breaks the teardown.
    std::optional<D3d11Decoder> decoder;
    std::ignore = sweep.Run(kernel(), [&] { return ResultOf([&] { decoder.emplace(ddi(), kHevc); }); });
  }
}

// The caps say whether the chip converts the profile's pictures as it decodes them, and whether it may change the
// size from picture to picture (the ten-bit HEVC profile only); a size beyond the chip is unsupported. The oldest
// chip converts nothing, and recommends no smaller size either.
TEST_F(DecoderTest, DecoderCapsSayWhatTheChipConvertsAtEachSize) {
  using Caps = dxx::DecoderCapsQuery;
  // The same profile appears with a supported width and one beyond the chip, so that size and
  // profile are told apart. The GUID made from 1 is a profile that no chip lists.
  const struct {
    ChipId chip;
    Guid profile;
    uint32_t width;
    uint32_t caps;
  } cases[] = {
      {{110, 5}, profile::kH264Vld, 1920, 0},
      {{110, 5}, profile::kH264Vld, 8192, Caps::kUnsupported},
      {{142, 1}, profile::kH264Vld, 1920, Caps::kDownsampling},
      {{142, 1}, profile::kHevcMain, 1920, Caps::kDownsampling},
      {{142, 1}, profile::kHevcMain10, 1920, Caps::kDownsampling | Caps::kDynamicDownsampling},
      {{142, 1}, profile::kMpeg2Vld, 1920, 0},
      {{142, 1}, profile::kVc1Vld, 1920, 0},
      {{142, 1}, profile::kHevcMain10, 20000, Caps::kUnsupported},
      {{142, 1}, Guid{1}, 1920, Caps::kUnsupported},
  };
  for (const auto& c : cases) {
    options.chip = c.chip;
    // The height follows from the width at 16 to 9, so 1920 gives 1080 and 8192 gives 4608. The
    // caps start as 0x70 so that an expected 0 proves the driver wrote the field.
    Caps query{.profile = c.profile, .width = c.width, .height = c.width * 9 / 16, .caps = 0x70};
    ddi().Call(&Funcs::queryVideoCapabilities, dxx::DecoderQuery::Caps, sizeof query, &query);
    EXPECT_EQ(query.caps, c.caps) << c.chip.family << ":" << c.chip.revision << " " << c.width;
    Stop();
  }

  for (ChipId chip : {ChipId{110, 5}, ChipId{142, 1}}) {
    options.chip = chip;
    const dxx::DecoderDescription coded{profile::kH264Vld, 1920, 1080, DxgiFormat::Nv12};
    // The output starts as 1 by 1 of unknown format. A chip that converts replaces it with the
    // coded size and format, and one that does not leaves these values standing.
    dxx::DecoderDescription output{profile::kH264Vld, 1, 1, DxgiFormat::Unknown};
    dxx::RecommendedDownsamplingQuery query{
        .pInput = &coded, .inputColorSpace = DxgiColorSpace::YcbcrStudioG22LeftP709, .pOutput = &output};
    ddi().Call(&Funcs::queryVideoCapabilities, dxx::DecoderQuery::RecommendedDownsampling, sizeof query, &query);
    const bool converts = chip.family == 142;
    EXPECT_EQ(output.width, converts ? 1920u : 1u) << chip.family;
    EXPECT_EQ(output.height, converts ? 1080u : 1u) << chip.family;
    EXPECT_EQ(output.format, converts ? DxgiFormat::Nv12 : DxgiFormat::Unknown) << chip.family;
    // The colour space is answered on both chips and equals that of the input, even where no size
    // is recommended.
    EXPECT_EQ(query.outputColorSpace, DxgiColorSpace::YcbcrStudioG22LeftP709) << chip.family;
    Stop();
  }
}

TEST_F(DecoderTest, CapabilityQueriesLeaveShortAndIncompleteRecordsAlone) {
  ExpectAssertion("Answer");
  dxx::DecoderCapsQuery caps{.profile = profile::kMpeg2SdOnly, .caps = 0x70};
  // A record 8 bytes short must not be written to, so the preset 0x70 survives. The same record at
  // its full size is answered just below, which shows that the size made the difference.
  ddi().Call(&Funcs::queryVideoCapabilities, dxx::DecoderQuery::Caps, sizeof caps - 8, &caps);
  EXPECT_EQ(caps.caps, 0x70u);
  ddi().Call(&Funcs::queryVideoCapabilities, dxx::DecoderQuery::Caps, sizeof caps, &caps);
  EXPECT_EQ(caps.caps, caps.kUnsupported);

  const dxx::DecoderDescription coded{profile::kHevcMain, 1920, 1080, DxgiFormat::Nv12};
  // No output description is given, so the query is incomplete and the preset 7 must remain.
  dxx::DownsamplingQuery downsampling{.pInput = &coded, .supported = 7};
  ddi().Call(&Funcs::queryVideoCapabilities, dxx::DecoderQuery::Downsampling, sizeof downsampling, &downsampling);
  EXPECT_EQ(downsampling.supported, 7u);
}

TEST_F(DecoderTest, AHostileCallIsRefused) {
  AllowAssertions();
  const auto pTarget = host().CreateSurface({Format::Nv12, 128, 128, 2, /*decodeTarget=*/true});
  D3d11Decoder decoder(ddi(), kHevc);
  const dxx::DecoderHandle handle = decoder.Handle();
  // No frame has been begun yet, so there is none to end.
  EXPECT_EQ(ddi().Call(&Funcs::decoderEndFrame, handle), HResult::Fail);

  // The view has storage and a handle, but createDecoderView has not been called for it.
  sim::DriverObject<DecoderOutputView> view(ddi(), &Funcs::destroyDecoderView);
  const dxx::BeginFrameArgs begin{view.Get()};
  EXPECT_EQ(ddi().Call(&Funcs::decoderBeginFrame, handle, &begin), HResult::InvalidArgument);
  // The target has two slices, 0 and 1, so slice 2 is the first one beyond it. Creating the view
  // still succeeds; the slice is refused only when a frame is begun on it.
  const dxx::DecoderViewDescription beyond{.pResource = sim::D3d11Surface::Of(*pTarget).Resource(), .firstSlice = 2};
  ASSERT_EQ(ddi().Call(&Funcs::createDecoderView, &beyond, view.Get(), nullptr), HResult::Ok);
  EXPECT_EQ(ddi().Call(&Funcs::decoderBeginFrame, handle, &begin), HResult::Fail);

  // A proper frame is opened first, so that the submissions below are refused for their buffers
  // and not for the lack of a frame.
  decoder.BeginFrame(*pTarget);
  dxx::BufferDescription tooLong = decoder.Stage({dxx::BufferType::PictureParameters});
  tooLong.dataSize = 1 << 30;
  EXPECT_EQ(ddi().Call(&Funcs::decoderSubmitBuffers, handle, 1, &tooLong), HResult::InvalidArgument);
  EXPECT_EQ(ddi().Call(&Funcs::decoderSubmitBuffers, handle, 1, nullptr), HResult::InvalidArgument);
  // Ten empty descriptions come before the overlong one, so it is the eleventh entry.
  std::vector<dxx::BufferDescription2> eleven(11);
  eleven.back() = {.pResource = tooLong.pResource, .type = tooLong.type, .dataSize = tooLong.dataSize};
  EXPECT_EQ(ddi().Call(&Funcs::decoderSubmitBuffers2, handle, 11, eleven.data()), HResult::InvalidArgument);

  // The low byte is 0x23, not the 7 of a status report, so this is an unknown function and gets an
  // answer of its own, Unexpected.
  const dxx::DecoderExtension unknown{.function = 0x123};
  EXPECT_EQ(ddi().Call(&Funcs::decoderExtension, handle, &unknown), HResult::Unexpected);
  const dxx::DecoderDescription half{profile::kHevcMain, 64, 64, DxgiFormat::Nv12};
  EXPECT_EQ(ddi().Call(&Funcs::decoderEnableDownsampling, handle, &half, DxgiColorSpace::YcbcrFullG22LeftP2020),
            HResult::Fail);
}

// The two shorter description forms cannot count macroblocks: a buffer of macroblocks through them is reported, and
// still handed on; a bitstream buffer goes through without a word.
TEST_F(DecoderTest, TheShorterBufferFormsReportMacroblockBuffersAndPassThemOn) {
  for (const bool macroblocks : {false, true}) {
    for (const bool longer : {false, true}) {
      SCOPED_TRACE(longer ? "64-byte form" : "56-byte form");
      // The expectation has to be in place before the submission, and only for macroblock buffers,
      // so that a report about a bitstream buffer would fail the test.
      if (macroblocks) ExpectAssertion("ReadBuffer");
      {
        const auto pTarget = host().CreateSurface({Format::Nv12, 128, 128, 1, /*decodeTarget=*/true});
        D3d11Decoder decoder(ddi(), kHevc);
        decoder.BeginFrame(*pTarget);
        const dxx::BufferDescription staged = decoder.Stage({dxx::BufferType::Bitstream});
        // The second argument only selects the description type, as its contents are replaced at
        // once. One body thus serves both entries, each with its own form.
        const auto submit = [&]<typename Description>(auto entry, Description description) {
          description = {.pResource = staged.pResource,
                         .type = macroblocks ? dxx::BufferType::MacroblockControl : staged.type,
                         .dataOffset = staged.dataOffset,
                         .dataSize = staged.dataSize};
          return ddi().Call(entry, decoder.Handle(), 1u, &description);
        };
        EXPECT_EQ(longer ? submit(&Funcs::decoderSubmitBuffers2, dxx::BufferDescription2{})
                         : submit(&Funcs::decoderSubmitBuffers1, dxx::BufferDescription1{}),
                  HResult::Ok);
      }
      Stop();
    }
  }
}

// A buffer that cannot be locked is refused before the session hears of the call: handing the session an empty entry
// would decode a picture without its data and answer success. The surface is not left locked.
TEST_F(DecoderTest, ABufferThatCannotBeLockedIsRefused) {
  const auto pTarget = host().CreateSurface({Format::Nv12, 128, 128, 1, /*decodeTarget=*/true});
  D3d11Decoder decoder(ddi(), kHevc);
  decoder.BeginFrame(*pTarget);
  dxx::BufferDescription buffer = decoder.Stage({dxx::BufferType::Bitstream});
  // Armed after Stage and BeginFrame, which may use callbacks themselves. Index 0 strikes the very
  // next callback, which is the lock of the buffer.
  kernel().Failures().FailCallback(0);
  EXPECT_EQ(ddi().Call(&Funcs::decoderSubmitBuffers, decoder.Handle(), 1, &buffer), HResult::OutOfMemory);
  // Shows that the refusal came from the injected failure and not from some earlier check.
  EXPECT_TRUE(kernel().Failures().HasStruck());
  // Disarmed before the decoder and the surface go out of scope, so their teardown runs without
  // injected failures.
  kernel().Failures().Disarm();
}

// A frame whose access to the target the host cannot end has failed, though the engine's work was sent.
TEST_F(DecoderTest, AnAccessThatCannotEndFailsTheFrame) {
  const auto pTarget = host().CreateSurface({Format::Nv12, 128, 128, 1, /*decodeTarget=*/true});
  D3d11Decoder decoder(ddi(), kHevc);
  decoder.BeginFrame(*pTarget);
  // Naming the callback lets the others in the same call succeed, so the frame gets as far as the
  // end of the access.
  kernel().Failures().FailCallback(0, "EndAccess");
  EXPECT_EQ(ddi().Call(&Funcs::decoderEndFrame, decoder.Handle()), HResult::Fail);
  EXPECT_TRUE(kernel().Failures().HasStruck());
  kernel().Failures().Disarm();
}

// A code that no parser serves is refused, and a parser that cannot be allocated is told as such.
TEST_F(DecoderTest, AnExtensionChannelThatCannotBeMadeSaysWhy) {
  constexpr uint32_t kUnserved = 77;
  // This also starts the host, so the sweep below fails only allocations made while a channel is
  // opened.
  EXPECT_EQ(ResultOf([&] { host().OpenChannel(profile::kExtensionChannel, kUnserved); }), HResult::Fail);
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    const HResult result = sweep.Run(kernel(), [&] {
      return ResultOf([&] { host().OpenChannel(profile::kExtensionChannel, encoder_channel::kH264Code); });
    });
    // A plain Fail is not accepted here: it is the answer for an unserved code, and a caller could
    // not tell the two apart.
    EXPECT_THAT(result, testing::AnyOf(HResult::Ok, HResult::OutOfMemory));
  }
}

// Each profile's decode mode decides whether its status can be asked for; the others are refused. A function whose
// low byte is that of the status report is one, whatever its higher bytes.
TEST_F(DecoderTest, EachModeWithAStatusReportAnswersItAndTheOthersAreRefused) {
  const auto kProfiles = StatusReportProfiles(/*reportsMpeg4Part2=*/true);
  std::array<std::byte, 256> reports{};
  int created = 0;
  for (const ChipId chip : {ChipId{143, 1}, ChipId{146, 1}}) {
    options.chip = chip;
    {
      const auto pTarget = host().CreateSurface({Format::Nv12, 128, 128, 1, /*decodeTarget=*/true});
      for (const auto& [guid, reported] : kProfiles) {
        std::optional<D3d11Decoder> decoder;
        // A profile that this chip cannot create is skipped and not counted.
        if (ResultOf([&] {
              decoder.emplace(ddi(), sim::DecoderDesc{guid, 128, 128, Format::Nv12, DecoderConfig{}});
            }) != HResult::Ok)
          continue;
        ++created;
        decoder->BeginFrame(*pTarget);  // the session is made with the first frame
        decoder->EndFrame();
        // 0x307 has the low byte 0x07, so it must be answered just like 7.
        for (const uint32_t function : {7u, 0x307u}) {
          const dxx::DecoderExtension status{.function = function, .pOutput = reports.data(), .outputSize = 256};
          EXPECT_EQ(ddi().Call(&Funcs::decoderExtension, decoder->Handle(), &status),
                    reported ? HResult::Ok : HResult::Fail)
              << std::hex << guid.data1 << " function " << function;
        }
      }
    }
    Stop();
  }
  // Keeps the skipping honest: across both chips at least 30 decoders must really have been asked.
  EXPECT_GE(created, 30);
}

TEST_F(DecoderTest, ATargetIsBlackenedWhenFirstUsedAndNotAgain) {
  options.settings = {{Setting::EnableDXXColorFillBlack, 1}};
  const auto pTargets = host().CreateSurface({Format::Nv12, 128, 128, 2, /*decodeTarget=*/true});
  // The second slice is used, so the fill has to find the right slice and not just the start of
  // the surface.
  sim::HostSurface& target = pTargets->Slice(1);
  D3d11Decoder decoder(ddi(), kHevc);
  decoder.BeginFrame(target);
  decoder.EndFrame();
  // Black in NV12 is luma 0 with both chroma values at the neutral 128. The engine's work is not
  // run, so these pixels can only come from the fill.
  EXPECT_THAT(target.ReadBack(), SamePixels(Picture::Solid(Format::Nv12, 128, 128, {0, 128, 128})));

  // Noise replaces the black, so a second fill at the next frame would show up in the pixels read
  // back.
  const Picture picture = Noise(Format::Nv12, 128, 128);
  target.Upload(picture);
  decoder.BeginFrame(target);
  decoder.EndFrame();
  EXPECT_THAT(target.ReadBack(), SamePixels(picture));
}

}  // namespace
}  // namespace zyl::test
