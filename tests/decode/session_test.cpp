/*
 * Tests what a decode session does around the codecs: setting the engine up and tearing it down,
 * cycling bitstream buffers, reporting status, scaling, and coping with failures. A test picks a
 * chip and settings, opens a decoder and decodes frames, then inspects the jobs that the simulated
 * engine has recorded, in order, in engine->jobs. Settings have to be in place before the rig is
 * opened or its engines attached. Holding the engine leaves submitted work pending, which lets the
 * tests fill the buffer pools and see whether the driver waits.
 */
#include <map>
#include <set>
#include <thread>

#include "core/cmd/cmd_buf_srv.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "decode/decoder_rig.h"
#include "platform/control.h"
#include "sim/host/d3d9/d3d9_device.h"
#include "sim/kernel/log_device.h"
#include "support/failure_sweep.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

constexpr auto kCreate = MessageType::Create;
constexpr auto kDecode = MessageType::Decode;
constexpr auto kDestroy = MessageType::Destroy;

using testing::ElementsAre;
using testing::IsEmpty;

// The feedback numbers of 12-byte status reports.
std::vector<uint32_t> ReportedFrames(const Blob& reports) {
  // Reading stops at the first entry whose number is zero, since that marks the unused rest of the
  // array. Frames that a test wants to see reported therefore need a number other than zero. A
  // tail shorter than 12 bytes is left out.
  std::vector<uint32_t> numbers;
  for (size_t at = 0; at + 12 <= reports.size() && reports.At(at) != 0; at += 12) numbers.push_back(reports.At(at));
  return numbers;
}

// Runs a test once per chip, whose jobs differ in form. Because the fixture is itself a rig, the
// tests call Open, Decode and ReadStatus directly.
class EveryForm : public testing::TestWithParam<ChipId>, public DecoderRig {
 protected:
  EveryForm() : DecoderRig(GetParam()) {}
  Job DecodeH264(uint32_t feedbackNumber, uint32_t width = 64, uint32_t height = 48) {
    return Decode(H264Frame(H264Picture(width, height, feedbackNumber)));
  }
};
INSTANTIATE_TEST_SUITE_P(, EveryForm, testing::Values(kFlatChip, kPerfChip, kIndexedChip, kRegisterBlockChip),
                         ChipName);

TEST_P(EveryForm, TheEngineIsSetUpAgainWhenTheStreamChanges) {
  Open(profile::kH264Vld, 64, 48);
  DecodeH264(1);
  DecodeH264(2);
  // The rig decodes into its current target, so the larger surface has to be in place before the
  // larger picture is decoded.
  target = MakeTarget(640, 480);
  const Job large = DecodeH264(3, 640, 480);
  // Releasing the decoder sends the last destroy message, so this has to come before the list of
  // messages is checked.
  decoder.reset();

  EXPECT_THAT(engine->MessageTypes(),
              ElementsAre(kCreate, kDestroy, kCreate, kDecode, kDecode, kDestroy, kCreate, kDecode, kDestroy));
  // Job 6 is the create message for 640x480. It sits at a different offset in the indexed form, as
  // do the fields read from it.
  const Blob& create = engine->jobs[6].Message();
  EXPECT_EQ(create.At(large.IsIndexed() ? 64 : 28), 640u);
  EXPECT_EQ(large.Height(), 480u);
  for (const Job& job : engine->jobs) {
    EXPECT_EQ(job.Message().At(job.IsIndexed() ? 16 : 8), create.At(job.IsIndexed() ? 16 : 8)) << "the stream handle";
  }
  if (large.buffers.contains(BufferKind::Context)) {
    // Room for at least three 4:2:0 pictures: 3 * 640 * 480 * 3 / 2 = 1,382,400 bytes. The next
    // check makes sure that the buffer really is as large as the job says.
    EXPECT_GE(large.Parameter(36, 5), 3 * 640 * 480 * 3 / 2u);
    EXPECT_GE(large.buffers.at(BufferKind::Context).size, large.Parameter(36, 5));
  } else {
    EXPECT_GE(large.Part(PartType::References).At(12), 640 * 480u);
  }
}

TEST_P(EveryForm, TheTargetIsDescribedAsItLies) {
  Open(profile::kH264Vld, 64, 48);
  const Job job = DecodeH264(1);
  const sim::PictureView picture = target->Map();
  EXPECT_EQ(job.Parameter(112, 25), picture.planes[0].pitch);
  // The chroma pitch is given as half of its byte pitch: 256 bytes would be written as 128.
  EXPECT_EQ(job.Parameter(152, 26), picture.planes[1].pitch / 2);
  // The job holds GPU addresses and the map holds CPU pointers, so only the distance between the
  // planes can be compared.
  EXPECT_EQ(job.Parameter(136, 36) - job.Parameter(128, 34), picture.planes[1].pData - picture.planes[0].pData);
}

TEST_P(EveryForm, HeldBackFramesKeepTheirBuffersAndReportNewestFirst) {
  for (uint32_t renamingDisabled : {0, 1}) {
    for (uint32_t bufferType : {0, 2}) {
      options.settings = {{Setting::HWKESTO_DisableRenaming, renamingDisabled},
                          {Setting::HWKESTO_BitstreamBufferType, bufferType}};
      Open(profile::kH264Vld, 64, 48);
      DecodeH264(100);
      // Reading a report also removes it, so frame 100 does not turn up in the later reads.
      EXPECT_THAT(ReportedFrames(ReadStatus(24)), ElementsAre(100));

      // With the list empty, and no new setup needed for the same size, job N - 1 below belongs to
      // frame N.
      engine->jobs.clear();
      HoldEngine(true);
      // Each frame gets its own noise, so a buffer reused before the engine has read it would show
      // up as another frame's bytes. The 1000 bytes arrive with 24 zeros added, 1024 in all.
      const auto slice = [](uint32_t frame) { return Blob{0, 0, 1} + Blob::Noise(997, frame); };
      for (uint32_t frame = 1; frame <= 5; ++frame) Decode(H264Frame(H264Picture(64, 48, frame), slice(frame)));
      // This host renames nothing: its lock of a ring's only buffer waits for the engine.
      if (renamingDisabled) {
        EXPECT_EQ(engine->jobs.size(), 0u) << "the driver has waited for the engine";
        EXPECT_THAT(ReportedFrames(ReadStatus(36)), IsEmpty());
      }

      HoldEngine(false);
      ASSERT_EQ(engine->jobs.size(), 5u);
      for (uint32_t frame = 1; frame <= 5; ++frame)
        EXPECT_EQ(engine->jobs[frame - 1].Bitstream(), slice(frame) + Blob(24));
      // 36 bytes have room for three reports. The newest three come first, and the second read
      // returns the two that were left.
      EXPECT_THAT(ReportedFrames(ReadStatus(36)), ElementsAre(5, 4, 3));
      EXPECT_THAT(ReportedFrames(ReadStatus(36)), ElementsAre(2, 1));
      // The decoder and the target go before the rig is stopped, and the next pass starts over
      // with other settings.
      decoder.reset();
      target.reset();
      Stop();
    }
  }
}

TEST_P(EveryForm, AReportCarriesThePictureAndTheEnginesVerdict) {
  Open(profile::kH264Vld, 64, 48);
  engine->status = 2;
  // The count needs two bytes, 7 and 1 in the report, so a count cut to one byte would be noticed.
  // The report takes 12 of the 14 bytes requested, and the last two stay zero.
  engine->affectedBlocks = 0x107;
  Decode(H264Frame(H264Picture(64, 48, 0x11223344).Put<uint8_t>(4, 0x85).Put<uint8_t>(6, 0x11)));
  EXPECT_EQ(ReadStatus(14), (Blob{0x44, 0x33, 0x22, 0x11, 0x85, 1, 1, 0xFF, 2, 0, 7, 1, 0, 0}));
}

class FailingHost : public testing::TestWithParam<std::tuple<ChipId, bool>>, public DecoderRig {};
INSTANTIATE_TEST_SUITE_P(, FailingHost,
                         testing::Values(std::tuple(kFlatChip, true), std::tuple(kRegisterBlockChip, false)));

TEST_P(FailingHost, NoCallThatFailsCrashesOrLeaks) {
  const auto [chip, threaded] = GetParam();
  options.chip = chip;
  // Calls that fail on purpose may trip the driver's own assertions, which must not fail this
  // test.
  AllowAssertions();
  options.settings = {{Setting::EnableMTDecoder, threaded}, {Setting::HWKESTO_NumInputBuffers, 3}};
  AttachEngines();
  target = MakeTarget(64, 48);
  for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
    sweep.Run(kernel(), [&] {
      // If creation has failed there is no decoder to go on with, and the pass ends here. The
      // later results are ignored, because a frame may either succeed or fail; what counts is that
      // nothing crashes or leaks.
      if (ResultOf([&] { decoder = host().CreateDecoder({profile::kH264Vld, 64, 48}); }) != HResult::Ok) return;
      std::ignore = TryDecode(H264Frame(H264Picture(64, 48)));
      std::ignore = TryDecode(H264Frame(H264Picture(64, 48)));
      std::ignore = ResultOf([&] { ReadStatus(12); });
    });
    decoder.reset();
    engine->jobs.clear();
  }
}

// Padded to whole groups of 16 words, not 32: the later chip's job comes to 48.
TEST(Submission, TheClassicFormNamesItsBuffersInOrderAndIsPadded) {
  using enum BufferKind;
  DecoderRig rig(kPerfChip);
  rig.Open(profile::kH264Vld, 64, 48);
  const Job job = rig.Decode(H264Frame(H264Picture(64, 48)));
  EXPECT_THAT(job.kinds,
              ElementsAre(Work, Message, Bitstream, Target, Feedback, Context, ScalingMatrices, SecondContext));
  EXPECT_EQ(job.words.size(), 64u);
  // A create message concerns no picture, so the job lists nothing beyond the work buffer and the
  // message.
  EXPECT_THAT(rig.engine->jobs[0].kinds, ElementsAre(Work, Message));

  DecoderRig later({135, 97});
  later.Open(profile::kH264Vld, 64, 48);
  EXPECT_EQ(later.Decode(H264Frame(H264Picture(64, 48))).words.size(), 48u);
}

TEST(Submission, TheRegisterBlockHasABitAndAPairForEachBuffer) {
  DecoderRig rig(kRegisterBlockChip);
  rig.Open(profile::kH264Vld, 64, 48);
  const Job job = rig.Decode(H264Frame(H264Picture(64, 48)));
  ASSERT_EQ(job.words.size(), 39u);
  // The mask has seven bits set: 0, 2, 3, 4, 9, 11 and 20.
  EXPECT_EQ(job.words[6], 0x100A1Du);
  // Word 16 carries the lower half of the bitstream's address; the cast drops the upper half of
  // the expected value.
  EXPECT_EQ(job.words[6 + 2 * 5], static_cast<uint32_t>(job.buffers.at(BufferKind::Bitstream).address));
  EXPECT_EQ(job.Message().At(4), 1652 + 184u);
}

// The older codecs have sizes of their own, whatever the chip takes. The Direct3D 9 host hears of a failed
// creation at once.
TEST(Session, EachOlderCodecTakesPicturesUpToItsOwnSize) {
  // For each profile the table has the largest size that is accepted, then one pixel more in width
  // and one more in height.
  const struct {
    Guid profile;
    uint32_t width, height;
    bool made;
  } cases[] = {
      {profile::kMpeg2Idct, 1920, 1152, true},     {profile::kMpeg2Idct, 1921, 1088, false},
      {profile::kMpeg2Idct, 1920, 1153, false},    {profile::kMpeg4Private, 2304, 2304, true},
      {profile::kMpeg4Private, 2305, 1088, false}, {profile::kMpeg4Private, 1920, 2305, false},
      {profile::kVc1Idct, 1920, 1152, true},       {profile::kVc1Idct, 1921, 1088, false},
      {profile::kVc1Idct, 1920, 1153, false},      {profile::kVc1Vld, 2048, 2048, true},
      {profile::kVc1Vld, 2049, 1088, false},       {profile::kVc1Vld, 1920, 2049, false},
      {profile::kMpeg2Vld, 2048, 2048, true},      {profile::kMpeg2Vld, 2049, 1088, false},
      {profile::kMpeg2Vld, 1920, 2049, false},
  };
  for (const auto& c : cases) {
    // With the general size check turned off, a refusal can be put down to the codec's own limit.
    DecoderRig rig(kFlatChip, {{Setting::VForceDisableVideoSizeCheck, 1}});
    rig.options.host = sim::HostKind::D3d9;
    rig.AttachEngines();
    // A refused creation also raises an assertion in the driver, which the rig has to be told of
    // beforehand.
    if (!c.made) rig.ExpectAssertion("DecodeStrategy::CreateDecoder");
    const HResult result = ResultOf([&] { rig.decoder = rig.host().CreateDecoder({c.profile, c.width, c.height}); });
    EXPECT_EQ(result == HResult::Ok, c.made)
        << std::hex << c.profile.data1 << std::dec << " " << c.width << "x" << c.height;
  }
}

TEST(Session, ABufferThatClaimsMoreThanItHoldsIsRefused) {
  DecoderRig rig(kFlatChip);
  rig.Open(profile::kH264Vld, 64, 48);
  const Buffers frame = H264Frame(H264Picture(64, 48));
  for (size_t i = 0; i < frame.size(); ++i) {
    // A fresh copy for each pass, so that one buffer at a time makes the false claim. The honest
    // frame after the loop shows that the refusals leave the session usable.
    Buffers claiming = frame;
    claiming[i].claimedSize = UINT32_MAX;
    EXPECT_NE(rig.TryDecode(claiming), HResult::Ok) << i;
  }
  EXPECT_EQ(rig.TryDecode(frame), HResult::Ok);
}

TEST(Session, AFrameWithoutAWholePictureSubmitsNothing) {
  DecoderRig rig;
  rig.Open(profile::kMpeg2Vld, 64, 48);
  rig.decoder->BeginFrame(*rig.target);
  rig.decoder->EndFrame();
  EXPECT_THAT(rig.engine->jobs, IsEmpty());
  // The frame has already been ended above, so a second end has nothing to close.
  EXPECT_NE(ResultOf([&] { rig.decoder->EndFrame(); }), HResult::Ok) << "no frame was begun";

  // Without picture parameters the slices are accepted but lead to no decode; the create message
  // is all that the engine receives.
  EXPECT_EQ(rig.TryDecode({{BufferType::SliceControl, LongSlice(0, 32)}, {BufferType::Bitstream, Blob(4)}}),
            HResult::Ok);
  EXPECT_THAT(rig.engine->MessageTypes(), ElementsAre(kCreate));
}

TEST(Session, AFullPipelineDropsItsOldestFrameRatherThanWait) {
  DecoderRig rig(kIndexedChip, {{Setting::HWKESTO_NumInputBuffers, 1},  // raised to 3
                                {Setting::HWKESTO_DisableRenaming, 1}});
  rig.Open(profile::kH264Vld, 64, 48);
  rig.Decode(H264Frame(H264Picture(64, 48, 1)));
  // Frame 1 has finished before the engine is held, so its report can be read while frames 2 to 4
  // are pending. Once the engine is released frames 4 and 3 are reported, and frame 2 is missing.
  rig.HoldEngine(true);
  for (uint32_t frame = 2; frame <= 4; ++frame) rig.Decode(H264Frame(H264Picture(64, 48, frame)));
  EXPECT_THAT(ReportedFrames(rig.ReadStatus(48)), ElementsAre(1));
  rig.HoldEngine(false);
  EXPECT_THAT(ReportedFrames(rig.ReadStatus(48)), ElementsAre(4, 3));
}

TEST(Session, ThreeEngineFailuresInARowAreAbsorbed) {
  DecoderRig rig;
  rig.Open(profile::kVp9Profile0, 64, 64);
  const Buffers frame = {{BufferType::PictureParameters, Blob(208).Put<uint16_t>(2, 0x18).Put(4, 64).Put(8, 64)},
                         {BufferType::Bitstream, Blob(8)}};
  // The status stays set, so every frame in this test comes back as failed.
  rig.engine->status = engine::kFeedbackStreamLost;
  const uint64_t context = rig.Decode(frame).buffers.at(BufferKind::Context).address;
  // The engine is destroyed and created anew between the two frames, yet the context buffer must
  // stay where it is.
  EXPECT_EQ(rig.Decode(frame).buffers.at(BufferKind::Context).address, context);
  EXPECT_THAT(rig.engine->MessageTypes(), ElementsAre(kCreate, kDecode, kDestroy, kCreate, kDecode));
  EXPECT_EQ(rig.TryDecode(frame), HResult::Ok);
  EXPECT_EQ(rig.TryDecode(frame), HResult::Ok);
  // The fifth frame follows four failed ones and is the first to be refused.
  EXPECT_NE(rig.TryDecode(frame), HResult::Ok);
}

TEST(Session, EachTossPointKeepsPicturesFromTheEngineWithoutFailing) {
  // The points are bits that can be combined: 0x41 is 0x40 together with 0x1.
  for (uint32_t point : {0x4, 0x8, 0x40, 0x200, 0x41}) {
    DecoderRig rig(kIndexedChip, {{Setting::HWKESTO_TossPoints, point}});
    rig.Open(profile::kH264Vld, 64, 48);
    EXPECT_EQ(rig.TryDecode(H264Frame(H264Picture(64, 48))), HResult::Ok) << point;
    EXPECT_THAT(rig.engine->MessageTypes(), testing::Not(testing::Contains(kDecode))) << point;
  }
}

TEST(Session, TheBitstreamCanBeSentWithItsWordsReversed) {
  DecoderRig rig(kFlatChip, {{Setting::HWKESTO_InvertEndianBitstream, 1}});
  rig.Open(profile::kH264Vld, 64, 48);
  const Job job = rig.Decode(H264Frame(H264Picture(64, 48), {0, 0, 1, 4, 5, 6, 7, 8, 9, 10}));
  // The bytes are reversed within each four-byte word: 0 0 1 4 becomes 4 1 0 0. The last two do
  // not fill a word and keep their order.
  EXPECT_EQ(job.Bitstream().Slice(0, 10), (Blob{4, 1, 0, 0, 8, 7, 6, 5, 9, 10}));
}

TEST(Session, AFrameTakesTheSmallestTierThatHoldsItAndNoMoreThanTheLargest) {
  DecoderRig rig;
  rig.Open(profile::kH264Vld, 64, 48);
  // The size includes the three start code bytes. The sizes that must just fit, 61,440 and
  // 665,600, are multiples of 1024; one byte more moves to the next tier or is refused.
  const auto frame = [](size_t size) { return H264Frame(H264Picture(64, 48), Blob{0, 0, 1} + Blob(size - 3, 7)); };
  EXPECT_LT(rig.Decode(frame(61'440)).buffers.at(BufferKind::Bitstream).size, 92'160u);
  EXPECT_GE(rig.Decode(frame(61'441)).buffers.at(BufferKind::Bitstream).size, 92'160u);
  EXPECT_EQ(rig.Decode(frame(665'600)).Parameter(88, 4), 665'600u);
  EXPECT_NE(rig.TryDecode(frame(665'601)), HResult::Ok);
}

TEST(Session, TheTieredPoolSplitsItsBuffersAmongTheFourTiers) {
  // Buffers of each tier, from the smallest up; a tier may have none.
  const std::map<uint32_t, std::vector<size_t>> splits = {{3, {2, 1}}, {25, {16, 7, 1, 1}}, {32, {22, 8, 1, 1}}};
  for (const auto& [count, split] : splits) {
    DecoderRig rig(kIndexedChip, {{Setting::HWKESTO_NumInputBuffers, count}, {Setting::HWKESTO_DisableRenaming, 1}});
    rig.Open(profile::kH264Vld, 64, 48);
    // While the engine is held no buffer comes back, so as many frames as there are buffers bring
    // each one into use.
    rig.HoldEngine(true);
    for (uint32_t frame = 1; frame <= count; ++frame) rig.Decode(H264Frame(H264Picture(64, 48, frame)));
    rig.HoldEngine(false);
    rig.kernel().GetScheduler().RunHeldWork();

    // While the engine holds every buffer, each frame takes the next free one, from the smallest tier up.
    std::map<uint64_t, std::set<uint64_t>> addressesBySize;
    for (const Job& job : rig.engine->jobs) {
      // Create and destroy messages carry no bitstream and are passed over.
      if (!job.buffers.contains(BufferKind::Bitstream)) continue;
      const Job::Buffer& bitstream = job.buffers.at(BufferKind::Bitstream);
      // The map sorts by size, which puts the counts in order from the smallest tier up, and the
      // set counts a reused address once. A tier without buffers leaves no entry, so three buffers
      // give a list of two.
      addressesBySize[bitstream.size].insert(bitstream.address);
    }
    std::vector<size_t> counts;
    for (const auto& [size, addresses] : addressesBySize) counts.push_back(addresses.size());
    EXPECT_EQ(counts, split) << count;
  }
}

TEST(Session, DownsamplingUsesTheSecondOutputUntilItIsTakenBack) {
  DecoderRig rig;
  rig.Open(profile::kH264Vld, 128, 96);
  // For a 128x96 picture these halve the width alone, shrink the width sixteenfold, and enlarge
  // both sides.
  for (auto [width, height] : {std::pair{64, 96}, {8, 48}, {256, 192}}) {
    EXPECT_NE(ResultOf([&] { rig.decoder->SetDownsampling(sim::Format::Nv12, width, height); }), HResult::Ok);
  }
  EXPECT_TRUE(rig.Decode(H264Frame(H264Picture(128, 96))).buffers.contains(BufferKind::Target));

  // The width is divided by 2 and the height by 3, so a mix-up of the two directions would show in
  // the values below.
  rig.decoder->SetDownsampling(sim::Format::Nv12, 64, 32);
  const Job job = rig.Decode(H264Frame(H264Picture(128, 96)));
  const Blob scaled = job.Part(PartType::ScaledOutput);
  EXPECT_FALSE(job.buffers.contains(BufferKind::Target));
  EXPECT_TRUE(job.buffers.contains(BufferKind::ScaledTarget));
  EXPECT_EQ(scaled.At(4 * 1), rig.target->Map().planes[0].pitch);
  EXPECT_THAT((scaled.At<std::array<uint32_t, 8>>(4 * 11)), ElementsAre(1, 1, 0, 1, 0, 0, 0, 4096));
  // Read with 24 fraction bits, the last four words are 1, 3, 0.5 and 2. The ratios are 96 / 32 =
  // 3 and 128 / 64 = 2, and in front of each stands half of the ratio less one.
  EXPECT_THAT((scaled.At<std::array<uint32_t, 6>>(4 * 34)),
              ElementsAre(6 << 12, 0, 1 << 24, 3 << 24, 1 << 23, 2 << 24));
  const Blob& table = job.Bytes(BufferKind::Downsampling);
  // Compares the same entry, number 4, in two rows of eight 16-bit weights. A wider filter spreads
  // its weight over more lines, so its entry is the smaller one.
  EXPECT_LT(table.At<uint16_t>(2 * 4), table.At<uint16_t>(16 + 2 * 4)) << "the vertical filter is the wider one";

  // Asking for the decoder's own size switches scaling off, and the part must then be all zeros
  // again.
  rig.decoder->SetDownsampling(sim::Format::Nv12, 128, 96);
  EXPECT_EQ(rig.Decode(H264Frame(H264Picture(128, 96))).Part(PartType::ScaledOutput), Blob(168));
}

// A chip that only halves takes neither a smaller nor a larger ratio than two.
TEST(Session, AHalvingChipScalesByTwoAndByNoOtherRatio) {
  DecoderRig rig({135, 97});
  rig.AttachEngines();
  rig.decoder = rig.host().CreateDecoder({profile::kHevcMain10, 3840, 2160, sim::Format::P010});
  // The ratios are 2, 3 and 1.5.
  for (auto [width, height, taken] : {std::tuple{1920u, 1080u, true}, {1280u, 720u, false}, {2560u, 1440u, false}}) {
    const HResult result = ResultOf([&] { rig.decoder->SetDownsampling(sim::Format::P010, width, height); });
    EXPECT_EQ(result == HResult::Ok, taken) << width << "x" << height;
  }
}

TEST(Session, TheKernelDriverCanSpareItTheClosingDestroyMessage) {
  DecoderRig rig;
  // The flag has to be set before the decoder is opened. Compare the sequence at the start of
  // these tests, which ends with a destroy message.
  rig.kernel().KernelInfo().graphics.swizzled.flags.decodeEngineState = 1;
  rig.Open(profile::kH264Vld, 64, 48);
  rig.Decode(H264Frame(H264Picture(64, 48)));
  rig.decoder.reset();
  EXPECT_THAT(rig.engine->MessageTypes(), ElementsAre(kCreate, kDestroy, kCreate, kDecode));
}

// Once the frames have kept to one rate class long enough, the scheduler hears its rate; the verdict is the clock's,
// which moves only when the test moves it.
TEST(Session, TheSchedulerHearsTheFrameRateThatTheStreamSettlesOn) {
  struct FrozenClock {
    // The destructor starts the clock again even if the test is left early. The rig is declared
    // later and so destroyed first, while the clock still stands.
    FrozenClock() { platform::control::FreezeClock(true); }
    ~FrozenClock() { platform::control::FreezeClock(false); }
  } frozen;
  DecoderRig rig(kIndexedChip, {{Setting::EnableVCOPforclocks, 1}});
  rig.options.host = sim::HostKind::D3d9;
  rig.kernel().KernelInfo().cachedClocks = 1;
  rig.Open(profile::kH264Vld, 64, 48);
  // The chip decodes on its second ring, and the hints go to that ring's context, not the JPEG engine's.
  std::map<sim::ContextHandle, uint32_t> nodes;
  // Remembers which node each context was made for, so that a hint, which names just its context,
  // can be traced to an engine.
  for (const auto& request : rig.ddi9().TakeContextRequests()) nodes[request.context] = request.node;
  const uint32_t decodeNode = ToUnderlying(rig.device().GetResourceCollector().GetEngineType(Engine::SecondDecode));
  // A hint carries only what changed, so the kind of a stream may have come with an earlier one.
  uint32_t kind = 0;
  std::vector<uint32_t> rates;
  // 42 ms a frame is below 26 frames a second, 33 ms between 26 and 45, 16 ms above 45.
  for (auto [frames, milliseconds] : {std::pair{70, 42}, {60, 33}, {80, 16}}) {
    for (int frame = 0; frame < frames; ++frame) {
      // Time has to pass before each frame, as the rate is judged from the clock. 42 ms is about
      // 23.8 frames a second and must be announced as 24, 33 ms is about 30.3 and gives 30, and 16
      // ms is 62.5 and gives 60.
      platform::control::AdvanceClock(milliseconds);
      rig.Decode(H264Frame(H264Picture(64, 48)));
    }
    for (const auto& hint : rig.ddi9().TakeEngineHints()) {
      EXPECT_EQ(nodes[hint.context], decodeNode);
      // A hint without a kind keeps the one seen before. Values that come with a kind other than 3
      // are not collected as rates.
      kind = hint.Value(scheduler_param::kWorkloadKind).value_or(kind);
      if (const auto rate = hint.Value(scheduler_param::kWorkloadValue); rate && kind == 3) rates.push_back(*rate);
    }
  }
  EXPECT_THAT(rates, ElementsAre(24, 30, 60));
}

TEST(Session, OnlyTheFirstPictureParametersGoToTheLog) {
  DecoderRig rig;
  rig.Open(profile::kH264Vld, 64, 48);
  for (uint32_t frame : {1, 2}) rig.Decode(H264Frame(H264Picture(64, 48, frame)));
  auto records = rig.kernel().GetLogDevice().TakeRecords();
  // Records with other ids are dropped, so the count below concerns the picture parameters alone.
  std::erase_if(records, [](const sim::LoggedRecord& record) { return record.id != 2; });
  ASSERT_EQ(records.size(), 1u);
  Blob payload(records[0].payload.size());
  std::memcpy(payload.data(), records[0].payload.data(), payload.size());
  // The first four bytes are not compared. After them come four 32-bit values, beginning with the
  // size, and then the record of frame 1, whose number tells it from frame 2.
  EXPECT_EQ(payload.Slice(4, payload.size() - 4), Blob::Of(std::array{64, 48, 20, 2}) + H264Picture(64, 48, 1));
}

TEST(SessionThread, TheFirstFramesAreWaitedForAsTheSettingAsks) {
  DecoderRig rig(kIndexedChip, {{Setting::DelayedDecodeSubmissions, 2}, {Setting::HWKESTO_DelayedCreate, 0}});
  rig.Open(profile::kH264Vld, 64, 48);
  // The refused buffer leaves no decode behind, but the create message has already gone out.
  EXPECT_NE(ResultOf([&] { rig.Submit({{BufferType::FilmGrain, Blob(4)}}); }), HResult::Ok);
  EXPECT_THAT(rig.engine->MessageTypes(), ElementsAre(kCreate));

  // The first of the two frames that the setting covers. It runs before the engine is held; the
  // second has to wait for the engine thread.
  rig.Decode(H264Frame(H264Picture(64, 48)));
  rig.HoldEngine(true);
  std::atomic<bool> released = false, ended = false;
  std::jthread engineThread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set before any held work runs, so EndFrame can find it false only if it returned without
    // waiting for the engine.
    released = true;
    // The engine runs what is held until the frame has ended, however late a busy machine brings it the work.
    while (!ended) {
      rig.kernel().GetScheduler().RunHeldWork();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  rig.decoder->BeginFrame(*rig.target);
  rig.Submit(H264Frame(H264Picture(64, 48)));
  rig.decoder->EndFrame();
  // Lets the engine thread leave its loop; without it the join below would not return.
  ended = true;
  EXPECT_TRUE(released);
  engineThread.join();

  rig.kernel().GetScheduler().RunHeldWork();
  const size_t jobs = rig.engine->jobs.size();
  // The engine is still held, so this third frame stays pending. That Decode returns with the job
  // count unchanged shows that it did not wait.
  rig.Decode(H264Frame(H264Picture(64, 48)));
  EXPECT_EQ(rig.engine->jobs.size(), jobs);
}

}  // namespace
}  // namespace zyl::test
