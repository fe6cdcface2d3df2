// What filters keep from frame to frame, and the fields that they choose.
#include <deque>
#include <random>

#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "core/video/video_process_params.h"
#include "platform/control.h"
#include "support/device_fixture.h"
#include "vp/filters/base/pyramid.h"
#include "vp/filters/base/surface_ring.h"
#include "vp/filters/deinterlace/deinterlacer.h"

namespace zyl {
namespace {

using enum SurfaceFormatId;
using Histories = test::DeviceTest;

// The queue is checked against a plain model. Each new frame is read back with GetFrame(0) and
// pushed on inputs, and shown notes how many inputs there were at each output frame. After new,
// repeat, new, shown is {2, 1, 1} and there are two inputs, so the output frames 0, 1 and 2 back
// map to ages 0, 1 and 1.
TEST_F(Histories, TheFrameQueueEqualsAListOfOutputFrames) {
  const SurfacePtr frame = MakeSurface(device(), 16, 16, Nv12);
  FrameQueue queue;
  std::deque<Surface*> inputs;  // the latest first
  std::deque<size_t> shown;     // for each output frame, how many inputs there had been
  std::minstd_rand random;
  for (int step = 0; step < 300; ++step) {
    // The first step must bring a new frame: with no inputs, the subtraction that yields oldest
    // would wrap around.
    const bool newFrame = step == 0 || random() % 3 == 0;
    ASSERT_EQ(queue.Execute(device(), *frame, newFrame), Status::Ok);
    if (newFrame) inputs.push_front(queue.GetFrame(0));
    shown.push_front(inputs.size());

    for (size_t back = 0; back < 30; ++back) {
      const size_t oldest = std::min<size_t>(inputs.size(), FrameQueue::kFrames) - 1;
      // An output frame from before the first one, or one whose input has left the queue, gives
      // the oldest input still held.
      const size_t age = back < shown.size() ? std::min(inputs.size() - shown[back], oldest) : oldest;
      ASSERT_EQ(queue.GetUniqueFrame(-static_cast<int>(back)), inputs[age]) << step << ", " << back;
      // GetFrame counts input frames instead of output frames, and past the oldest one held it
      // gives null, not the oldest.
      ASSERT_EQ(queue.GetFrame(-static_cast<int>(back)), back <= oldest ? inputs[back] : nullptr);
    }
  }
  queue.ReleaseResources(device());
}

TEST_F(Histories, ARingCountsNoSurfaceThatCouldNotBeMade) {
  RingSurfaceBuffer ring(2);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ring.AddSurfaceEx(device(), {16, 16}, Nv12), Status::Ok);
  const Surface* newest = ring.Get();

  AllowAssertions();
  ExpectAssertion("Error creating surface!");
  platform::control::FailAllocation(1);
  // The ring was full with two surfaces. The failed call costs it the older one, so the count
  // drops to 1, while Get() still returns the newest that was made.
  EXPECT_EQ(ring.AddSurfaceEx(device(), {32, 32}, Nv12), Status::Fail);
  EXPECT_EQ(ring.GetCount(), 1u);
  EXPECT_EQ(ring.Get(), newest);
  ring.ReleaseResources(device());
}

TEST_F(Histories, PyramidLevelsHalveAndKeepWholeQuads) {
  const SurfacePtr picture = MakeSurface(device(), 94, 41, X8);
  std::unique_ptr<PyramidStorage> pyramid;
  ASSERT_EQ(PyramidScalerFilter::CreateSurfacesPyramid(device(), *picture, X8, 3, pyramid), Status::Ok);
  // Level 0 is the picture itself, not a copy.
  EXPECT_EQ(pyramid->Get(0), picture.get());
  // Half of 94 is 47, which goes up to 48, and half of 41 goes up to 21. The next level starts
  // from these sizes: 24 by 11.
  EXPECT_EQ(pyramid->Get(1)->GetSize(), (Size{48, 21}));
  EXPECT_EQ(pyramid->Get(2)->GetSize(), (Size{24, 11}));
  PyramidStorage::ReleaseSurfaces(device(), pyramid);
}

// Empty overrides make the base class usable, as the test needs only its SelectSamples.
struct IdleFilter : DeinterlacingFilter {
  using DeinterlacingFilter::DeinterlacingFilter;
  Status Execute(Device&, const FieldJob&) override { return Status::Ok; }
  void ReleaseResources(Device&) override {}
};

TEST_F(Histories, TheFieldWindowIsInDisplayOrder) {
  for (SampleKind order : {SampleKind::TopFieldFirst, SampleKind::BottomFieldFirst}) {
    const bool topFirst = order == SampleKind::TopFieldFirst;
    std::vector<SurfacePtr> surfaces;
    std::vector<VideoSample> samples;
    std::vector<Sample*> fields;
    for (int64_t i = 0; i < 3; ++i) {
      Surface* surface = surfaces.emplace_back(MakeSurface(device(), 16, 16, Nv12)).get();
      samples.push_back({.start = i * 100, .end = i * 100 + 100, .surface = surface, .format = {order}});
      // The field shown first is pushed first, so fields is in display order and sample i owns
      // entries 2i and 2i + 1.
      for (bool top : {topFirst, !topFirst})
        fields.push_back(surface->GetSample(top ? SampleIndex::TopField : SampleIndex::BottomField));
    }
    VideoProcessParamsBlt blt;
    ASSERT_EQ(blt.ParseParameters(samples), Status::Ok);

    // Entries 2 and 3 are the two fields of sample 1, with a full window of two fields on either
    // side. Entry 0 has no past.
    for (size_t now : {2, 3, 0}) {
      blt.referenceIndex = now / 2;
      blt.bottomField = fields[now]->GetIndex() == SampleIndex::BottomField;
      DeinterlaceSampleSet set;
      IdleFilter(DeinterlacingFilter::Window::FiveFields).SelectSamples(set, *surfaces[0], blt);
      EXPECT_EQ(set.outputSameField->GetIndex(), fields[now]->GetIndex());
      const std::vector window{set.beforePrevious, set.previous, set.current, set.next, set.afterNext};
      if (now == 0) {
        // At the first field the next one, which has the parity of the missing one, stands in for
        // the previous, and the place before that stays null.
        EXPECT_THAT(window, testing::ElementsAre(nullptr, fields[1], fields[0], fields[1], fields[2]));
      } else {
        EXPECT_THAT(window, testing::ElementsAreArray(&fields[now - 2], 5));
      }
    }
  }
}

}  // namespace
}  // namespace zyl
