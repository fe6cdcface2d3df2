// The scene-change detector: its histograms against a count of the pixels, and its measure on cuts and repeats.

#include <algorithm>
#include <array>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "shaders/motion_vectors.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/surfaces.h"
#include "vp/filters/motion/frc_ver2_kernels.h"
#include "vp/filters/motion/scene_change_detector.h"

namespace zyl {
namespace {

using namespace test;
using Variant = MoravelSceneChangeDetectorFilter::Variant;

// Feeds generated pictures to the scene-change detector on a test device and checks its GPU
// results from the CPU. Run uploads a picture and executes one pass, Value reads the score back,
// and Words copies a histogram into memory that can be locked, to be compared with CountLuma's own
// count. The detector remembers earlier frames, so the order of the Run calls within a test is
// part of what is tested. One test drives a second pair of kernels directly and must itself carry
// the buffers from frame to frame.
constexpr uint32_t kWidth = 320, kHeight = 180;

class SceneChange : public DeviceTest {
 protected:
  SceneChange() { options.chip = {142, 1}; }
  ~SceneChange() override { m_detector.ReleaseResources(device()); }

  // The default rectangle fits only 320 x 180 pictures; a test with another picture size has to
  // pass its own.
  Status Run(const Picture& picture, Variant variant = Variant::FrameRateConversion,
             RectF rect = RectF::Of(Size{kWidth, kHeight})) {
    const SurfacePtr source = ToSurface(device(), picture, SurfaceFormatId::Nv12);
    const Status status = m_detector.Execute(device(), *source, rect, variant);
    host().Flush();
    return status;
  }

  float Value() {
    // Starts at -1 so that a call which succeeds without writing a value cannot pass for the score
    // of 0 that several tests expect.
    float value = -1;
    EXPECT_EQ(m_detector.GetSceneChangeValue(device(), nullptr, &value), Status::Ok);
    return value;
  }

  // The words of a surface that the CPU cannot lock, through a copy.
  std::vector<uint32_t> Words(Surface& surface) {
    const Size size = surface.GetSize();
    const SurfacePtr copy =
        MakeSurface(device(), size.width, size.height, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferCached});
    EXPECT_EQ(device().GetBltSrv().BltPlaneFull(device(), *copy->GetPlane(), *surface.GetPlane()), Status::Ok);
    const SurfaceLock lock(device(), *copy, lock_flag::kReadOnly);
    // Takes the first row alone, as many words as the surface is wide. Comparing the result with
    // CountLuma's vector therefore also requires a histogram surface of exactly 9 * 256 = 2304
    // words. The vector is built before the lock is released.
    return {lock.Data<uint32_t>(), lock.Data<uint32_t>() + size.width};
  }

  // Shared by all Run calls of one test, which is how a frame finds its predecessor; GoogleTest
  // builds a new fixture, and so a new detector, for each test.
  MoravelSceneChangeDetectorFilter m_detector;
};

// 256 bins for each region of a 3 x 3 grid from the top left; a region is a whole number of four-pixel columns.
std::vector<uint32_t> CountLuma(const Picture& picture, uint32_t width, uint32_t height) {
  std::vector<uint32_t> bins(9 * 256);
  // The divisions round down in this order: 320 / 4 = 80 columns, 80 / 3 = 26 for a region, so 104
  // pixels; 180 rows give 60. The three regions span 312 pixels, and the last 8 of each row are
  // not counted.
  const uint32_t regionWidth = width / 4 / 3 * 4, regionHeight = height / 3;
  for (uint32_t y = 0; y < 3 * regionHeight; ++y) {
    for (uint32_t x = 0; x < 3 * regionWidth; ++x) {
      const uint32_t region = y / regionHeight * 3 + x / regionWidth;
      // Rows are stepped by the picture's own width, not by the counted one, and each luma sample
      // is taken as one byte, so 10-bit pictures must be converted first.
      ++bins[region * 256 + picture.Bytes()[size_t{y} * picture.Width() + x]];
    }
  }
  return bins;
}

TEST_F(SceneChange, TheHistogramsAreACountOfTheRegions) {
  const Clip frames = Generated("mandelbrot=size=320x180:rate=25", 2);
  // The converters' pass leaves the histogram as the previous one and clears the current; the tone mapper's keeps it.
  ASSERT_EQ(Run(frames[0]), Status::Ok);
  EXPECT_EQ(Words(*m_detector.GetPreviousHistogram()), CountLuma(frames[0], kWidth, kHeight));
  EXPECT_EQ(Words(*m_detector.GetCurrentHistogram()), std::vector<uint32_t>(9 * 256));

  // A rectangle that needs the same dispatch keeps the regions of the first.
  ASSERT_EQ(Run(frames[1], Variant::ToneMapping, {2, 0, 318, 170}), Status::Ok);
  // The expected count is over the full 320 x 180: regions stay 60 rows high, where a third of the
  // rectangle's 170 rows would be 56.
  EXPECT_EQ(Words(*m_detector.GetCurrentHistogram()), CountLuma(frames[1], kWidth, kHeight));
}

// Of 16-bit samples the bin is the top byte.
TEST_F(SceneChange, TheHistogramsOfTenBitVideoCountItsTopBits) {
  const Picture frame = Generated("mandelbrot=size=320x180:rate=25", 1)[0];
  const SurfacePtr source = ToSurface(device(), frame.Converted(Format::P010), SurfaceFormatId::P010);
  ASSERT_EQ(m_detector.Execute(device(), *source, RectF::Of(Size{kWidth, kHeight}), Variant::ToneMapping), Status::Ok);
  host().Flush();
  // Read back from the surface instead of reusing the 8-bit frame, so that whatever the conversion
  // to P010 did to the samples is in the expected count too.
  const Picture stored = FromSurface(device(), *source, Format::P010).Converted(Format::Nv12);
  EXPECT_EQ(Words(*m_detector.GetCurrentHistogram()), CountLuma(stored, kWidth, kHeight));
}

TEST_F(SceneChange, ACutStandsOutAndARepeatScoresNothing) {
  Clip frames = Generated("mandelbrot=size=320x180:rate=25", 12);
  const Clip other = Generated("testsrc2=size=320x180:rate=25", 2);
  frames.insert(frames.end(), other.begin(), other.end());
  // The sequence is now 15 frames: 0 to 11 of one clip, the cut at 12, another frame of the new
  // clip at 13, and 13 again at 14.
  frames.push_back(frames.back());

  std::vector<float> values;
  for (const Picture& frame : frames) {
    ASSERT_EQ(Run(frame), Status::Ok);
    values.push_back(Value());
  }
  const auto [cut, repeat] = std::pair{values[12], values.back()};
  EXPECT_EQ(values[0], 0) << "nothing to compare yet";
  EXPECT_EQ(repeat, 0);
  // Covers frames 1 to 11: frame 0 had no predecessor, and frame 12 is the cut itself.
  const float others = *std::max_element(values.begin() + 1, values.begin() + 12);
  EXPECT_GE(cut, 5 * others) << "cut " << cut << ", others up to " << others;
  EXPECT_GE(cut, motion::kSceneCutValue);

  const SurfaceLock lock(device(), *m_detector.GetDivergenceOutput(), lock_flag::kReadOnly);
  const auto record = *lock.Data<motion::SceneChangeRecord>();
  EXPECT_EQ(record.isCut, 0u);
  // The record is that of the last pass, frame 14, so its previous value must be the score read
  // after frame 13.
  EXPECT_FLOAT_EQ(record.previousValue, values[values.size() - 2]);
}

// The second frame-rate converter's pair of kernels, with the buffers it gives them.
TEST_F(SceneChange, TheKernelsOfTheSecondConverterCountAndMeasureAlike) {
  Clip frames = Generated("mandelbrot=size=320x180:rate=25", 8);
  frames.push_back(Generated("testsrc2=size=320x180:rate=25", 1)[0]);
  frames.push_back(frames.back());
  const auto buffer = [&](uint32_t words) {
    SurfacePtr surface =
        MakeSurface(device(), words, 1, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
    // Zeroed because frame 0 already hands the previous histogram and both running buffers to the
    // kernel.
    EXPECT_EQ(device().GetBltSrv().FillSurface(device(), *surface, 0), Status::Ok);
    return surface;
  };
  const SurfacePtr current = buffer(9 * 256), previous = buffer(9 * 256), output = buffer(16);
  const std::array<SurfacePtr, 2> running = {buffer(16), buffer(16)};

  std::vector<float> values;
  for (size_t n = 0; n < frames.size(); ++n) {
    const SurfacePtr source = ToSurface(device(), frames[n], SurfaceFormatId::Nv12);
    // The count has to come before the divergence, which moves it to the previous histogram and
    // clears the current one.
    ASSERT_EQ(MoravelFRCVer2Kernel::SceneChangeHistogram(device(), source.get(), current.get(), 3), Status::Ok);
    // The two running buffers swap places every frame: frame 0 passes them as 0 and 1, frame 1 as
    // 1 and 0.
    ASSERT_EQ(MoravelFRCVer2Kernel::SceneChangeDivergence(device(), previous.get(), current.get(), running[n % 2].get(),
                                                          running[1 - n % 2].get(), output.get(), 256, 3, 3),
              Status::Ok);
    host().Flush();
    ASSERT_EQ(Words(*previous), CountLuma(frames[n], kWidth, kHeight)) << n;
    ASSERT_EQ(Words(*current), std::vector<uint32_t>(9 * 256)) << "cleared for the next frame";
    const SurfaceLock lock(device(), *output, lock_flag::kReadOnly);
    values.push_back(lock.Data<motion::SceneChangeRecord>()->value);
  }
  // Frame 0 was measured against a zeroed histogram, so its value is left out; frames 1 to 7 are
  // the ordinary steps and 8 is the cut.
  const float others = *std::max_element(values.begin() + 1, values.begin() + 8);
  EXPECT_GE(values[8], 5 * others) << "cut " << values[8] << ", others up to " << others;
  EXPECT_EQ(values[9], 0) << "a repeat";
}

TEST_F(SceneChange, ASmallRectangleIsRefusedWithoutWork) {
  const Picture picture = Generated("testsrc2=size=320x180:rate=25", 1)[0];
  // Each rectangle is too small in one direction only: 11 pixels hold two whole four-pixel
  // columns, fewer than three regions need, and 2 rows cannot be split in three.
  for (const RectF rect : {RectF{0, 0, 11, 100}, RectF{0, 0, 100, 2}}) {
    ExpectAssertion("too low resolution");
    EXPECT_EQ(Run(picture, Variant::FrameRateConversion, rect), Status::Fail);
  }
  EXPECT_EQ(Value(), 0);
  float* pNothing = nullptr;
  EXPECT_EQ(m_detector.GetSceneChangeValue(device(), nullptr, pNothing), Status::Fail);
}

// 1900 pixels make the same dispatch as 1920, so the count of compared frames goes on; 1280 pixels start it again.
TEST_F(SceneChange, AWidthOfAnotherDispatchStartsAgain) {
  const Clip frames = Generated("testsrc2=size=1920x360:rate=25", 3);
  ASSERT_EQ(Run(frames[0], Variant::FrameRateConversion, {0, 0, 1920, 360}), Status::Ok);
  ASSERT_EQ(Run(frames[1], Variant::FrameRateConversion, {0, 0, 1900, 360}), Status::Ok);
  EXPECT_GT(Value(), 0);
  // Frame 2 is a new picture, so the 0 expected next comes from the restart and not from a repeat.
  ASSERT_EQ(Run(frames[2], Variant::FrameRateConversion, {0, 0, 1280, 360}), Status::Ok);
  EXPECT_EQ(Value(), 0);
}

}  // namespace
}  // namespace zyl
