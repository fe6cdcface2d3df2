// The deinterlacing filters that run kernels and compute passes, called directly.
#include "support/clips.h"
#include "support/filter_rig.h"
#include "vp/filters/deinterlace/directional_deinterlacing_filter.h"
#include "vp/filters/deinterlace/kolm_deinterlacing_filters.h"
#include "vp/filters/deinterlace/moravel_cadence_detection_filter.h"

namespace zyl::test {
namespace {

class FieldRig : public FilterRig {
 protected:
  // The job for field `t` of a clip with a surface for each field.
  static FieldJob JobFor(const std::vector<Surface*>& inputs, size_t t, Surface& output) {
    const auto field = [](Surface* surface, size_t time) {
      return surface->GetSample(time % 2 ? SampleIndex::BottomField : SampleIndex::TopField);
    };
    const auto input = [&](size_t time) { return time < inputs.size() ? field(inputs[time], time) : nullptr; };
    return {.samples = {input(t - 2), input(t - 1), input(t), input(t + 1), input(t + 2), field(&output, t),
                        field(&output, t + 1), output.GetSample()},
            .rect = input(t)->GetRect(),
            .bottomField = t % 2 == 1};
  }

  std::vector<Surface*> UploadAll(const Clip& pictures) {
    std::vector<Surface*> surfaces;
    for (const Picture& picture : pictures) surfaces.push_back(&Upload(picture));
    return surfaces;
  }

  // Gives the last field but two. The fields before `firstDeinterlaced` only update the history.
  Picture Deinterlace(DeinterlacingFilter& filter, const Clip& pictures, size_t firstDeinterlaced = 0) {
    const std::vector<Surface*> inputs = UploadAll(pictures);
    Surface& output = Blank(pictures[0].GetFormat(), pictures[0].Width(), pictures[0].Height());
    for (size_t t = 1; t + 2 < inputs.size(); ++t) {
      const FieldJob job = JobFor(inputs, t, output);
      EXPECT_EQ(t < firstDeinterlaced ? filter.UpdateHistory(device(), job) : filter.Execute(device(), job),
                Status::Ok);
    }
    filter.ReleaseResources(device());
    return Read(output);
  }

  // The luma that each field from the second on gives to the middle of its missing rows.
  std::vector<float> MissingLuma(DeinterlacingFilter& filter, const Clip& pictures) {
    const std::vector<Surface*> inputs = UploadAll(pictures);
    Surface& output = Blank(Format::Nv12, pictures[0].Width(), pictures[0].Height());
    std::vector<float> luma;
    for (size_t t = 1; t + 1 < inputs.size(); ++t) {
      EXPECT_EQ(filter.Execute(device(), JobFor(inputs, t, output)), Status::Ok);
      luma.push_back(Read(output).Get(pictures[0].Width() / 2, pictures[0].Height() / 2 + 1 - t % 2)[0]);
    }
    filter.ReleaseResources(device());
    return luma;
  }
};

// The kernels run on every chip; from family 143 on their images have other formats.
class KernelFilters : public FieldRig {
 protected:
  MoravelKolmBOBDeinterlacingFilter bob;
  MoravelKolmAdaptiveDeinterlacingFilter adaptive;
  MoravelKolmMotionAdaptiveDeinterlacingFilter motionAdaptive;
  MoravelKolmDirMotionAdaptiveDeinterlacingFilter directional;
  const std::array<DeinterlacingFilter*, 4> all = {&bob, &adaptive, &motionAdaptive, &directional};
};
INSTANTIATE_CHIPS(KernelFilters, (std::vector<ChipId>{{110, 1}, {143, 0}}));

Picture VerticalStripes(Format format, uint32_t width, uint32_t height) {
  const Picture row = Noise(format, width, 2);
  return Picture::Paint(format, width, height, [&](uint32_t x, uint32_t) { return row.Get(x, 0); });
}

// The width is no whole number of words, and the chroma of NV12 has an odd number of rows.
TEST_P(KernelFilters, EverySampleOfEveryPlaneIsWritten) {
  for (Format format : {Format::Nv12, Format::Yv12}) {
    // The later chips take a plane's pitch from its allocation, and the rig's YV12 borrows that of NV12.
    if (format == Format::Yv12 && GetParam().family >= 143) continue;
    for (size_t fields : {4, 5}) {
      const Clip stripes(fields, VerticalStripes(format, 22, format == Format::Nv12 ? 10 : 12));
      for (DeinterlacingFilter* filter : all) {
        EXPECT_THAT(Deinterlace(*filter, stripes), SamePixels(stripes[0])) << NameOf(format) << ", " << fields;
      }
    }
  }
}

TEST_P(KernelFilters, NothingIsWrittenOutsideTheRectangle) {
  const Picture stripes = VerticalStripes(Format::Nv12, 48, 16);
  const std::vector<Surface*> inputs = UploadAll(Clip(3, stripes));
  for (DeinterlacingFilter* filter : all) {
    Surface& output = Blank(Format::Nv12, 48, 16);
    FieldJob job = JobFor(inputs, 1, output);
    job.rect = {8, 2, 24, 6};
    job.dstOrigin = PointF{16, 2};
    EXPECT_EQ(filter->Execute(device(), job), Status::Ok);
    EXPECT_THAT(Read(output), SamePixels(Pasted(Backdrop(Format::Nv12, 48, 16), stripes.Crop({8, 4, 24, 12}), 16, 4)));

    job.samples.previous = nullptr;
    EXPECT_EQ(filter->Execute(device(), job), ToStatus(filter == &bob));
    filter->ReleaseResources(device());
  }
}

TEST_P(KernelFilters, WovenFieldsKeepTheHistoriesUpToDate) {
  constexpr int kFields = 16, kLast = kFields - 3;
  const Clip moving = MovingScene(Format::Nv12, 64, 16, kFields, 1), still(kFields, Noise(Format::Nv12, 64, 16));
  const Picture afterWeaving = Deinterlace(motionAdaptive, moving, kLast);
  EXPECT_THAT(LumaOf(afterWeaving), SamePixels(LumaOf(Deinterlace(motionAdaptive, moving))));
  EXPECT_THAT(Deinterlace(motionAdaptive, still, kLast), SamePixels(still[0]));
}

// Top fields of 200 over bottom fields of 160, with a flash of 18 levels in field 5. A missing sample takes its own
// field's 200 or 160 only as far from the mean of its neighbours as their motion trusts: not at all below 3 levels,
// fully from 6 on. The motion is the difference across the sample, the history of its own parity a quarter of that a
// frame later, and the history of the other parity on the lines beside it. Every history starts all ones.
TEST_P(KernelFilters, TheHistoriesCarryMotionByTheirRoles) {
  const Clip pictures = FlatFields({200, 160, 200, 160, 200, 178, 200, 160, 200, 160, 200, 160}, 64, 16);
  for (DeinterlacingFilter* filter : std::initializer_list<DeinterlacingFilter*>{&motionAdaptive, &directional}) {
    // Fields 1 to 3: the fresh histories say that everything moves. Fields 4 to 6 see the flash across or beside them.
    // Field 7 has the flash beside it in the other parity's history. Field 8 sees a quarter of it, 4.5 levels, which
    // takes it halfway from the mean toward its own field's 40 levels away; field 9 sees the same, as the history holds
    // it, 5 levels, which takes it two thirds of the way. Then the fields weave.
    EXPECT_THAT(MissingLuma(*filter, pictures), LevelsNear({160, 200, 160, 200, 178, 200, 160, 180, 173, 160}));
  }
}

// A field that failed before any kernel wrote leaves the filter as a fresh one would start: with a history that says
// everything moves.
TEST_P(KernelFilters, AFieldThatFailedEarlyLeavesTheNextOnesRight) {
  AllowAssertions();
  const Clip moving = MovingScene(Format::Nv12, 64, 16, 6, 3);
  const Picture untouched = Backdrop(Format::Nv12, 64, 16);
  for (DeinterlacingFilter* filter : std::initializer_list<DeinterlacingFilter*>{&motionAdaptive, &directional}) {
    const Picture fresh = Deinterlace(*filter, moving);
    const std::vector<Surface*> inputs = UploadAll(moving);
    int early = 0;
    for (uint32_t n = 0;; ++n) {
      Surface& output = Blank(Format::Nv12, 64, 16);
      kernel().Failures().FailCallback(n);
      const Status status = filter->Execute(device(), JobFor(inputs, 1, output));
      const bool struck = kernel().Failures().HasStruck();
      kernel().Failures().Disarm();
      if (!struck) break;
      if (status == Status::Ok || Read(output) != untouched) {
        filter->ReleaseResources(device());
        continue;
      }
      ++early;
      EXPECT_THAT(Deinterlace(*filter, moving), SamePixels(fresh)) << "after callback " << n;
    }
    EXPECT_GT(early, 6);
    filter->ReleaseResources(device());
  }
}

// Near the ends of a stream some fields are missing; such a field is deinterlaced, not measured.
TEST_P(KernelFilters, PullDownDetectionPassesOverAFieldWithoutNeighbours) {
  const std::vector<Surface*> inputs = UploadAll(Clip(4, Noise(Format::Nv12, 64, 16)));
  Surface& output = Blank(Format::Nv12, 64, 16);
  MoravelCadenceDetectionFilter detection;
  for (size_t t : {0, 2, 3}) {
    EXPECT_EQ(detection.Detection(device(), JobFor(inputs, t, output).samples, t % 2 == 1), Status::Ok) << t;
    EXPECT_EQ(detection.GetDecision(), WeaveDecision::None);
  }
  detection.ReleaseResources(device());
}

// Its spatial and pull-down passes are in the early tables only.
class DirectionalFilter : public FieldRig {
 protected:
  OldivarDirectionalDeinterlacingFilter filter;
};
INSTANTIATE_CHIPS(DirectionalFilter, (std::vector<ChipId>{{110, 1}, {130, 1}}));

// A field of 17 rows has chroma rows in a second band of eight.
TEST_P(DirectionalFilter, EverySampleOfAnAwkwardSizeIsWritten) {
  for (uint32_t height : {10, 34}) {
    for (size_t fields : {4, 5}) {
      const Clip stripes(fields, VerticalStripes(Format::Nv12, 22, height));
      EXPECT_THAT(Deinterlace(filter, stripes), SamePixels(stripes[0])) << height << " rows, " << fields << " fields";
    }
  }
}

TEST_P(DirectionalFilter, WeavesWhenTheFieldAfterNextRepeatsThisOne) {
  for (size_t before : {8, 9}) {
    Clip pictures = MovingScene(Format::Nv12, 64, 16, static_cast<int>(before), 5);
    pictures.insert(pictures.end(), 3, Noise(Format::Nv12, 64, 16));
    EXPECT_THAT(LumaOf(Deinterlace(filter, pictures)), SamePixels(LumaOf(pictures.back())));
  }
}

// The left half moves, so that the pull-down pass never takes the still right half for film. A flash of 60 levels there
// in field 9, a bottom one, and in field 20, a top one, reaches the fields up to two away. The parity that sees it
// across its missing rows keeps it in its history: a quarter of it a frame later, and a quarter of that, still above
// the noise, a frame after that. Then the still half is woven.
TEST_P(DirectionalFilter, AFlashStaysInTheHistoryOfItsParityForTwoFrames) {
  constexpr uint32_t kWidth = 128, kHeight = 32, kStill = 64;
  constexpr size_t kFields = 32;
  const Clip moving = MovingScene(Format::Nv12, kWidth, kHeight, kFields, 3);
  const Picture still = Noise(Format::Nv12, kWidth, kHeight, 7);
  Clip pictures;
  for (size_t t = 0; t < kFields; ++t) {
    pictures.push_back(Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
      if (x < kStill) return moving[t].Get(x, y);
      Pixel pixel = still.Get(x, y);
      if (t == 9 || t == 20) pixel[0] = std::min(pixel[0] + 60, 255.0f);
      return pixel;
    }));
  }
  const std::vector<Surface*> inputs = UploadAll(pictures);
  Surface& output = Blank(Format::Nv12, kWidth, kHeight);
  std::vector<size_t> departing;
  for (size_t t = 1; t + 2 < kFields; ++t) {
    ASSERT_EQ(filter.Execute(device(), JobFor(inputs, t, output)), Status::Ok);
    const Picture missing = Read(output).Crop({kStill + 8, 0, kWidth, kHeight});
    const Picture expected = still.Crop({kStill + 8, 0, kWidth, kHeight});
    bool departs = false;
    for (uint32_t y = 1 - t % 2; y < kHeight; y += 2) {
      for (uint32_t x = 0; x < missing.Width(); ++x) departs |= missing.Get(x, y)[0] != expected.Get(x, y)[0];
    }
    // The first field has no field two before it, and compares its own with the one before.
    if (t > 1 && departs) departing.push_back(t);
  }
  filter.ReleaseResources(device());
  EXPECT_THAT(departing, testing::ElementsAre(7, 8, 9, 10, 11, 12, 14, 18, 19, 20, 21, 22, 23, 25));
}

TEST_P(DirectionalFilter, FollowsTheOutputsPitchAndRecoversFromAnyFailure) {
  AllowAssertions();
  const Picture noise = Noise(Format::Nv12, 32, 8);
  const std::vector<Surface*> inputs = UploadAll(Clip(5, noise));
  Surface &narrow = Blank(Format::Nv12, 32, 8), &wide = Blank(Format::Nv12, 1024, 8);
  ASSERT_NE(narrow.GetPlane()->GetPitch(), wide.GetPlane()->GetPitch());

  int failures = 0;
  for (uint32_t n = 0; n < 60; n += 3) {
    Surface& output = n % 2 ? wide : narrow;
    kernel().Failures().FailCallback(n);
    failures += filter.Execute(device(), JobFor(inputs, 2, output)) != Status::Ok;
    kernel().Failures().Disarm();

    ASSERT_EQ(blt().FillSurface(device(), output, 0), Status::Ok);
    ASSERT_EQ(filter.Execute(device(), JobFor(inputs, 2, output)), Status::Ok) << "after callback " << n;
    EXPECT_THAT(Read(output).Crop({0, 0, 32, 8}), SamePixels(noise)) << "after callback " << n;
  }
  EXPECT_GT(failures, 5);
  filter.ReleaseResources(device());
}

}  // namespace
}  // namespace zyl::test
