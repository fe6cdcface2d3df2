/*
 * Drives the Direct3D 9 video processor on a simulated host, with capability queries sent to the
 * adapter and blits sent through a processor object. Both start from the same input: a GUID, a
 * video description and a target format. A blit test uploads a source and a target, opens a
 * processor, sets the target, wraps the source in a sample, blits and reads the target back to
 * compare pixels. Refusals are compared as exact HResult values, and good blits after bad ones
 * show that a failure leaves no damage in the processor.
 */
#include "d3d9_fixture.h"
#include "sim/host/d3d9/d3d9_processor.h"
#include "sim/kernel/log_device.h"
#include "zyl/d3d9/channels.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {
namespace {

using namespace testing;
using d3d9::CapsType;
using d3d9::ExtendedFormat;
using d3d9::kProcessorGuids;
using sim::D3d9VideoProcess;

class D3d9VideoProcessTest : public D3d9Test {
 protected:
  // The result points at the caller's GUID, so the GUID must outlive each use of it. The size of
  // 32 by 16 matches the pictures that the blit tests upload.
  static d3d9::ProcessorInput Input(const Guid& guid, uint32_t kind = ExtendedFormat::kProgressive) {
    return {&guid, {32, 16, kind, d3d9::Format::Nv12}, d3d9::Format::Nv12};
  }
  // The description goes in with the count query, so the list can differ by kind of video. The
  // GUID passed to Input is only a filler, as nothing but the video part is kept.
  std::vector<Guid> Guids(uint32_t kind) {
    const d3d9::VideoDesc video = Input(kProcessorGuids[0], kind).video;
    return ddi9().GetAdapter().List<Guid>(CapsType::ProcessorGuidCount, &video);
  }
};

TEST_F(D3d9VideoProcessTest, ListsTheBestProcessorFirstAndEveryListedGuidOpens) {
  EXPECT_THAT(Guids(ExtendedFormat::kProgressive), ElementsAre(kProcessorGuids[0]));
  std::vector<Guid> expected = Guids(ExtendedFormat::kTopFieldFirst);
  // An ASSERT, because last(3) on a shorter span is undefined. More than three also means that
  // interlaced video gets something ahead of the three GUIDs compared below.
  ASSERT_GT(expected.size(), 3u);
  EXPECT_THAT(std::span(expected).last(3), ElementsAre(kProcessorGuids[2], kProcessorGuids[1], kProcessorGuids[0]));

  // Discovery must give the interlaced list with these three channels after it, in this order. The
  // longer list then serves as the set of GUIDs to open.
  expected.insert(expected.end(), {d3d9::kCompositorChannel, d3d9::kEncoderCapsChannel, profile::kComputeChannel});
  EXPECT_EQ(Guids(ExtendedFormat::kDiscovery), expected);
  // Each GUID is opened with progressive input, even those that were listed only for interlaced
  // video or discovery.
  for (const Guid& guid : expected) EXPECT_EQ(ResultOf([&] { D3d9VideoProcess(ddi9(), Input(guid)); }), HResult::Ok);
  const Guid unknown{1};
  EXPECT_EQ(ResultOf([&] { D3d9VideoProcess(ddi9(), Input(unknown)); }), HResult::NotImplemented);
}

TEST_F(D3d9VideoProcessTest, AnswersRangesInFixedPointAndRefusesWhatItLacks) {
  ExpectAssertion("AdapterVista::GetCaps");
  const sim::D3d9Adapter& adapter = ddi9().GetAdapter();
  d3d9::ProcessorInput input = Input(kProcessorGuids[3]);
  d3d9::ValueRange range;
  // For range queries this field is the property number. Number 1 has a ProcAmp range but no
  // filter range on this processor, and number 3 is refused for ProcAmp as well.
  input.maxSubStreamsOrProperty = 1;
  ASSERT_EQ(adapter.GetCaps(CapsType::ProcAmpRange, &input, &range), HResult::Ok);
  // The value has 16 fraction bits, so -100 is stored as -100 * 65536 = -6553600.
  EXPECT_EQ(range.minimum.bits, -100 * 65536);
  EXPECT_EQ(adapter.GetCaps(CapsType::FilterPropertyRange, &input, &range), HResult::InvalidArgument);
  input.maxSubStreamsOrProperty = 3;
  EXPECT_EQ(adapter.GetCaps(CapsType::ProcAmpRange, &input, &range), HResult::InvalidArgument);

  d3d9::ProcessorCaps caps;
  ASSERT_EQ(adapter.GetCaps(CapsType::ProcessorCaps, &input, &caps), HResult::Ok);
  EXPECT_GE(caps.backwardReferences, 2u);
  // Only the video format changes from the query that just succeeded, so the RGB format alone must
  // cause the refusal.
  input.video.format = d3d9::Format::X8R8G8B8;
  EXPECT_EQ(adapter.GetCaps(CapsType::ProcessorCaps, &input, &caps), HResult::InvalidCall);
}

TEST_F(D3d9VideoProcessTest, BadBlitsFailAndLeaveTheProcessorUsable) {
  const Picture picture = Gradient(Format::Nv12, 32, 16);
  const auto pSource = Upload(picture);
  auto pTarget = Upload(Picture(Format::Nv12, 32, 16));
  const D3d9VideoProcess process(ddi9(), Input(kProcessorGuids[0]));
  const d3d9::VideoProcessBltArgs args{.targetRect = {0, 0, 32, 16}};
  const d3d9::VideoSample good = D3d9VideoProcess::SampleOf(pSource.get());
  EXPECT_EQ(process.Blt(args, {&good, 1}), HResult::Fail) << "without a target";

  ASSERT_EQ(process.SetTarget(*pTarget), HResult::Ok);
  d3d9::VideoSample subStream = good, unknown = good;
  subStream.format = ExtendedFormat::Of(ExtendedFormat::kSubStream);
  // This handle stands second in its list below, so the lookup has to check samples beyond the
  // first.
  unknown.resource = 0xBAD;
  // The lists are too many samples, none, a sub-stream with no main picture, and an unknown
  // resource. Their sizes are 17, 0, 1 and 2, so the size printed on failure tells which one it
  // was.
  for (const auto& samples : {std::vector(17, good), std::vector(0, good), {subStream}, {good, unknown}})
    EXPECT_EQ(process.Blt(args, samples), HResult::Fail) << samples.size();

  // Drops what was logged so far, so that the count below covers just the two good blits.
  kernel().GetLogDevice().TakeRecords();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(process.Blt(args, {&good, 1}), HResult::Ok);
  EXPECT_THAT(pTarget->ReadBack(), PixelsNear(picture, 1));
  // Two equal blits must leave exactly one record with id 2 and a payload of 68 + 76 = 144 bytes,
  // so the repeat must not log it again.
  EXPECT_THAT(
      kernel().GetLogDevice().TakeRecords(),
      Contains(AllOf(Field(&sim::LoggedRecord::id, 2), Field(&sim::LoggedRecord::payload, SizeIs(68 + 76)))).Times(1));

  // The processor still has this target set and has to notice at blit time that it is gone.
  pTarget.reset();
  EXPECT_EQ(process.Blt(args, {&good, 1}), HResult::Fail) << "after the target has gone";
}

// The target's nominal range tells whether video black (16) stays 16 in an RGB target or becomes 0.
TEST_F(D3d9VideoProcessTest, TheTargetsRangeChoosesTheLevelsOfAnRgbTarget) {
  const auto pSource = Upload(Picture::Solid(Format::Nv12, 32, 16, {16, 128, 128}));
  const auto pTarget = Upload(Picture(Format::Xrgb, 32, 16));
  d3d9::ProcessorInput input = Input(kProcessorGuids[0]);
  input.targetFormat = d3d9::Format::X8R8G8B8;
  const D3d9VideoProcess process(ddi9(), input);
  ASSERT_EQ(process.SetTarget(*pTarget), HResult::Ok);
  const d3d9::VideoSample sample = D3d9VideoProcess::SampleOf(pSource.get());
  // The range travels with each blit, so one processor serves all three rows. A range of 0 must
  // act like kFullRange.
  for (const auto& [range, black] :
       {std::pair{0u, 16.0f}, {ExtendedFormat::kFullRange, 16.0f}, {ExtendedFormat::kStudioRange, 0.0f}}) {
    const d3d9::VideoProcessBltArgs args{.targetRect = {0, 0, 32, 16},
                                         .targetFormat = ExtendedFormat::Of(ExtendedFormat::kProgressive, range)};
    ASSERT_EQ(process.Blt(args, {&sample, 1}), HResult::Ok);
    // One pixel is enough, since the source is a single solid colour.
    EXPECT_THAT(pTarget->ReadBack().Get(7, 5), ColorNear({black, black, black}, 1)) << range;
  }
}

// The later chips shrink a packed picture by halves, and sizes made from a rectangle turned inside out would wrap; an
// empty one would have them halve towards nothing.
TEST_F(D3d9VideoProcessTest, ABlitOfARectangleTurnedInsideOutOrEmptyFails) {
  options.chip = {143, 40};
  const Picture picture = Gradient(Format::Yuy2, 32, 16);
  const auto pSource = Upload(picture);
  const auto pTarget = Upload(Picture(Format::Yuy2, 32, 16));
  d3d9::ProcessorInput input = Input(kProcessorGuids[0]);
  input.video.format = input.targetFormat = d3d9::Format::Yuy2;
  const D3d9VideoProcess process(ddi9(), input);
  ASSERT_EQ(process.SetTarget(*pTarget), HResult::Ok);

  const d3d9::VideoProcessBltArgs args{.targetRect = {0, 0, 32, 16}};
  const d3d9::VideoSample good = D3d9VideoProcess::SampleOf(pSource.get());
  struct Unsound {
    const char* name;
    d3d9::Rect target, source, destination;
  };
  // Rectangles are left, top, right, bottom, so {0, 0, 32, -16} has a height of -16, which as an
  // unsigned 32-bit size would be 4294967280. Rectangles that are not part of a case come from the
  // good blit, so that they can't be the cause of the failure.
  const Unsound cases[] = {
      {"source", args.targetRect, {0, 0, 32, -16}, {0, 0, 16, -16}},
      {"destination", args.targetRect, good.sourceRect, {16, 0, 0, 16}},
      {"target", {0, 16, 32, 0}, good.sourceRect, good.destinationRect},
      {"empty source", args.targetRect, {0, 0, 0, 16}, {0, 0, 16, 16}},
      {"empty destination", args.targetRect, good.sourceRect, {0, 8, 32, 8}},
  };
  for (const Unsound& blit : cases) {
    d3d9::VideoSample sample = good;
    sample.sourceRect = blit.source;
    sample.destinationRect = blit.destination;
    d3d9::VideoProcessBltArgs turned = args;
    turned.targetRect = blit.target;
    EXPECT_EQ(process.Blt(turned, {&sample, 1}), HResult::Fail) << blit.name;
  }
  // The same processor must still do a good blit after all the refused ones.
  ASSERT_EQ(process.Blt(args, {&good, 1}), HResult::Ok);
  EXPECT_THAT(pTarget->ReadBack(), PixelsNear(picture, 1));
}

}  // namespace
}  // namespace zyl::test
