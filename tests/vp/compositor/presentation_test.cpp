// The ring of back buffers against a display that answers as the test says.
#include "platform/control.h"
#include "support/device_fixture.h"
#include "vp/compositor/presentation_ring.h"

namespace zyl::test {
namespace {

using enum PcomResult;

// Checks how a ring of back buffers queues frames, retries flips that are refused and reports
// failure, with a fake display in place of a real one. A test sets the fake's buffer count before
// it creates the flip chain, and its number of refusals before a present; afterwards it reads back
// the positions shown, the tries and the rectangles. Frames are queued first, then presented or
// drained. The fake belongs to the fixture, so its counters start afresh in each test.
struct ScriptedDisplay final : PresentService {
  Status CreateRing(Device&, const PresentRingDesc&) override { return Status::Ok; }
  void DestroyRing(Device&) override {}
  uint32_t GetBufferCount() const override { return buffers; }
  Surface* GetBackBuffer(uint32_t, uint32_t) override { return nullptr; }
  void Enable(Device&, uint32_t) override {}
  void Reset(Device&) override {}
  void SetDestination(Device&, const RectF& rect) override { destinations.push_back(rect); }
  FlipStatus Start(Device&, uint32_t) override { return FlipStatus::Done; }
  FlipStatus Stop(Device&) override { return FlipStatus::Done; }
  FlipStatus Queue(Device&, uint32_t, bool) override { return FlipStatus::Done; }

  FlipStatus Flip(Device&, uint32_t position, const PcomFlipData*, bool) override {
    ++tries;
    // A position is noted only when the flip is accepted, so a frame refused twice still appears
    // once in the list, while the tries come to three.
    if (busyTries == 0) shown.push_back(position);
    return busyTries == 0 ? FlipStatus::Done : (--busyTries, FlipStatus::StillDrawing);
  }

  uint32_t buffers = 3;
  uint32_t busyTries = 0;
  uint32_t tries = 0;
  std::vector<uint32_t> shown;
  std::vector<RectF> destinations;
};

class Presentation : public DeviceTest {
 protected:
  // Must stay declared before the ring, whose initializer uses it: members are built in order of
  // declaration.
  ScriptedDisplay display;
  PresentationRing ring{display, 0, /*waits=*/true};
};

TEST_F(Presentation, FramesGoRoundTheRingOneAtATime) {
  ASSERT_EQ(ring.CreateFlipChain(device(), {}), Ok);
  EXPECT_EQ(ring.Present(device(), {}), Fail);
  for (uint32_t frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(ring.HasFreeBuffer());
    ASSERT_EQ(ring.QueueBackBuffer(device(), {}), Ok);
    // Three buffers less the two that the display holds leave room for one waiting frame.
    EXPECT_FALSE(ring.HasFreeBuffer());
    // Frame 3 is refused three times and accepted on the fourth try, all within one call.
    display.busyTries = frame;
    EXPECT_EQ(frame % 2 ? ring.Present(device(), {}) : ring.Drain(device(), {}), Ok);
  }
  EXPECT_THAT(display.shown, testing::ElementsAre(0, 1, 2, 0));
}

// Two buffers stay in the display's hands.
TEST_F(Presentation, ARingOfFourHoldsTwoFramesThatWait) {
  display.buffers = 4;
  ASSERT_EQ(ring.CreateFlipChain(device(), {}), Ok);
  EXPECT_EQ(ring.GetQueueDepth(), 2u);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(ring.HasFreeBuffer());
    ASSERT_EQ(ring.QueueBackBuffer(device(), {}), Ok);
  }
  EXPECT_FALSE(ring.HasFreeBuffer());
  ASSERT_EQ(ring.Present(device(), {}), Ok);
  EXPECT_TRUE(ring.HasFreeBuffer());
}

TEST_F(Presentation, AFlipThatStaysBusyIsGivenUp) {
  ExpectAssertion("Present");
  ASSERT_EQ(ring.CreateFlipChain(device(), {}), Ok);
  ASSERT_EQ(ring.QueueBackBuffer(device(), {}), Ok);
  platform::control::FreezeClock(true);
  // Too many refusals to run out in 1000 tries. With the clock frozen, the count of 500 tries per
  // call has to end the wait.
  display.busyTries = UINT32_MAX;
  // From here on a mismatch must not leave the test early, or the clock would stay frozen; hence
  // EXPECT and not ASSERT.
  EXPECT_EQ(ring.Present(device(), {}), StillDrawing);
  EXPECT_EQ(display.tries, 500u);
  EXPECT_EQ(ring.Drain(device(), {}), Fail);
  EXPECT_EQ(display.tries, 1000u);
  EXPECT_EQ(ring.GetPendingFrames(), 1u);
  platform::control::FreezeClock(false);
}

// The display keeps the rectangle it was given: it hears of it when the presents start and again only when it moves.
TEST_F(Presentation, TheDisplayIsToldTheRectangleWhenItChanges) {
  ASSERT_EQ(ring.CreateFlipChain(device(), {}), Ok);
  const RectF small = {0, 0, 320, 240}, large = {0, 0, 640, 480};
  for (const RectF& rect : {small, small, large, large, small}) {
    ASSERT_EQ(ring.QueueBackBuffer(device(), {}), Ok);
    ASSERT_EQ(ring.Present(device(), {rect}), Ok);
  }
  // Five presents give three calls, as the second and fourth repeat the rectangle before them.
  EXPECT_THAT(display.destinations, testing::ElementsAre(small, large, small));
}

TEST_F(Presentation, ARingWithoutBuffersIsRefused) {
  ExpectAssertion("CreateFlipChain");
  // The fake still answers Ok to the ring's creation, so the refusal comes from the count alone.
  display.buffers = 0;
  EXPECT_EQ(ring.CreateFlipChain(device(), {}), OutOfMemory);
}

}  // namespace
}  // namespace zyl::test
