/*
 * Checks how a blit's parameters are derived from its samples: the reference frame, the
 * deinterlacing mode that its neighbours in time permit, the field to show and the counts by kind.
 * Requests such as the mode, the future count or the target time are set first, because
 * InitFromSamples and ParseParameters work out the results from them.
 */
#include "core/video/video_process_params.h"

#include "core/surface/surface_srv.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using enum DeinterlaceMode;
using enum SampleKind;

// The length of one frame in the samples' time unit. Frame n runs from n * 400,000 to the start of
// n + 1, so a skipped number becomes a gap in time.
constexpr int64_t kDuration = 400'000;

class BlitRecord : public DeviceTest {
 protected:
  // One sample for each frame number.
  std::vector<VideoSample> Frames(SampleKind kind, std::vector<int64_t> numbers) {
    if (!m_pSurface) m_pSurface = MakeSurface(device(), 64, 48, SurfaceFormatId::Nv12);
    std::vector<VideoSample> samples;
    for (int64_t n : numbers) {
      samples.push_back({n * kDuration, (n + 1) * kDuration, m_pSurface.get(), {}, m_pSurface->GetRect(), {kind}});
    }
    return samples;
  }

  SurfacePtr m_pSurface;
};

TEST_F(BlitRecord, TheModeIsTheBestThatTheReferencesAllow) {
  // The reference is the last sample less the future ones: of four with one future, index 3 - 1 =
  // 2. If a motion mode needs a future frame and none is announced, the last sample serves as one,
  // provided that a past frame remains and there is no jump. Neighbours count up to three frames
  // away: 2 before 5 still allows Adaptive, 1 before 5 only Bob.
  const struct {
    const char* name;
    SampleKind kind;
    std::vector<int64_t> frames;
    // In "only future" both samples are announced as future, which would leave no reference. The
    // count is then disregarded and the last sample, index 1, is used.
    uint32_t futureCount;
    DeinterlaceMode requested, effective;
    uint32_t reference;
  } cases[] = {
      {"progressive", Progressive, {0, 1, 2, 3}, 1, VectorAdaptive, Weave, 2},
      {"alone", TopFieldFirst, {5}, 0, VectorAdaptive, Bob, 0},
      {"no future", TopFieldFirst, {4, 5}, 0, VectorAdaptive, Adaptive, 1},
      {"last as future", TopFieldFirst, {3, 4, 5}, 0, MotionAdaptive, MotionAdaptive, 1},
      {"future not needed", TopFieldFirst, {3, 4, 5}, 0, Adaptive, Adaptive, 2},
      {"three frames back", TopFieldFirst, {2, 5}, 0, VectorAdaptive, Adaptive, 1},
      {"four frames back", TopFieldFirst, {1, 5}, 0, VectorAdaptive, Bob, 1},
      {"three frames on", TopFieldFirst, {4, 5, 8}, 1, EnhancedVectorAdaptive, EnhancedVectorAdaptive, 1},
      {"four frames on", TopFieldFirst, {4, 5, 9}, 1, EnhancedVectorAdaptive, Adaptive, 1},
      {"after a jump", TopFieldFirst, {3, 4, 9}, 0, MotionAdaptive, Bob, 2},
      {"before a jump", BottomFieldFirst, {3, 4, 9}, 1, MotionAdaptive, Adaptive, 1},
      {"only future", TopFieldFirst, {3, 4}, 2, Adaptive, Adaptive, 1},
      {"unknown mode", TopFieldFirst, {3, 4, 5}, 1, DeinterlaceMode{9}, Weave, 1},
  };
  for (const auto& test : cases) {
    VideoProcessParamsBlt params;
    params.requestedMode = test.requested;
    params.futureCount = test.futureCount;
    ASSERT_EQ(params.InitFromSamples(Frames(test.kind, test.frames), false), Status::Ok);
    EXPECT_EQ(params.effectiveMode, test.effective) << test.name;
    EXPECT_EQ(params.referenceIndex, test.reference) << test.name;
  }
}

TEST_F(BlitRecord, VideoLargerThanTheOutputIsNotDeinterlaced) {
  VideoProcessParamsBlt params;
  params.requestedMode = Bob;
  // The 64 by 48 video exceeds this in both directions, so even an explicit Bob becomes Weave.
  params.targetWidth = params.targetHeight = 32;
  ASSERT_EQ(params.ParseParameters(Frames(TopFieldFirst, {0})), Status::Ok);
  EXPECT_EQ(params.effectiveMode, Weave);
}

TEST_F(BlitRecord, TheTargetTimePicksTheField) {
  // The second field takes over at 180,000, somewhat before the frame's middle at 200,000. For
  // BottomFieldFirst the answers are the other way round, and a progressive frame does not select
  // the bottom field even at the smallest possible time.
  const std::tuple<SampleKind, int64_t, bool> cases[] = {
      {TopFieldFirst, 0, false},       {TopFieldFirst, 179'999, false},    {TopFieldFirst, 180'000, true},
      {BottomFieldFirst, 0, true},     {BottomFieldFirst, 200'000, false}, {Progressive, 200'000, false},
      {Progressive, INT64_MIN, false},
  };
  for (const auto& [kind, time, bottom] : cases) {
    VideoProcessParamsBlt params;
    params.targetTime = time;
    ASSERT_EQ(params.ParseParameters(Frames(kind, {0})), Status::Ok);
    EXPECT_EQ(params.bottomField, bottom) << time;
  }
}

TEST_F(BlitRecord, SamplesAreSortedAndCountedSafely) {
  ExpectAssertion("VideoProcessParamsBlt::ParseParameters");
  // Sixteen samples are still accepted. All are substreams, so there is no main sample, which is
  // not an error.
  std::vector<VideoSample> samples = Frames(SubStream, std::vector<int64_t>(16, 0));
  VideoProcessParamsBlt params;
  ASSERT_EQ(params.InitFromSamples(samples, false), Status::Ok);
  EXPECT_EQ(params.GetSubCount(), 16u);
  EXPECT_EQ(params.GetMainSample(), nullptr);

  // The difference between these two times does not fit into 64 bits, so computing a duration from
  // them would overflow.
  samples[3] = {.start = INT64_MIN, .end = INT64_MAX, .format = {TopFieldFirst}};
  // Kind 1 counts neither as video nor as a substream, which leaves 1 and 14 of the 16.
  samples[4].format.kind = SampleKind{1};
  ASSERT_EQ(params.InitFromSamples(samples, true), Status::Ok);
  EXPECT_EQ(std::pair(params.GetVideoCount(), params.GetSubCount()), std::pair(1u, 14u));
  EXPECT_EQ(params.GetMainSample()->end, INT64_MAX);

  // The seventeenth sample is one too many, and the call fails as a whole.
  samples.emplace_back();
  EXPECT_EQ(params.InitFromSamples(samples, false), Status::Fail);
  EXPECT_EQ(params.InitFromSamples({}, false), Status::Fail);
  // After a failure the samples of the earlier, successful call are gone too.
  EXPECT_TRUE(params.AllSamples().empty());
}

}  // namespace
}  // namespace zyl::test
