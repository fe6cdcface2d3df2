/*
 * Runs a colour conversion stage by itself between a fake H.264 task pool and a node that keeps
 * what it receives. A test wraps an ARGB picture in a task, pushes it, and looks at the surface
 * the task then carries, the two surface pools and the caller's task pointer. On success the task
 * moves on with a converted NV12 surface; on failure it stays with the caller, which must return
 * it to the pool. Wrappers of the input pool lend a surface, while those of the stage's pool own
 * theirs.
 */
#include "encode/encode_rig.h"
#include "encode/framework/color_space_conversion.h"
#include "support/failure_sweep.h"

namespace zyl::test {
namespace {

// The H.264 form: the picture lives in the task's encode parameters.
class H264Conversion final : public SarnColorSpaceConversion {
 public:
  using SarnColorSpaceConversion::SarnColorSpaceConversion;
  Status PushTask(Device& device, SarnTaskPtr& pTask) override {
    return SarnColorSpaceConversion::PushTask(device, pTask);
  }
  // Counts calls of AddStagePackages, so a test can tell whether a push reached the step that adds
  // the stage's packages.
  int stagePackages = 0;

 protected:
  SarnSurface* GetInputPicture(SarnTask& task) override { return Task(task).GetInputPicture(); }
  SarnSurfacePtr SetConvertedPicture(SarnSurfacePtr pConverted, SarnTask& task) override {
    return Task(task).ReplaceInputPicture(std::move(pConverted));
  }
  Status AddStagePackages(SarnTask&) override {
    ++stagePackages;
    return Status::Ok;
  }

 private:
  // The cast is on a reference, so a task of another kind throws std::bad_cast instead of giving a
  // null to test.
  static SarnH264TaskBase& Task(SarnTask& task) { return dynamic_cast<SarnH264TaskBase&>(task); }
};

// Keeps the task it is given, as the task scheduler would.
class KeepingNode final : public SarnPipelineNode {
 public:
  void Connect(SarnPipelineNode*) override {}
  Status PushTask(Device&, SarnTaskPtr& pTask) override {
    // Moving empties the caller's pointer, which is how a test sees that the task went on.
    kept.push_back(std::move(pTask));
    return Status::Ok;
  }
  Status Flush(Device&) override { return Status::Ok; }
  Status Purge(Device&) override { return Status::Ok; }
  void Release(Device&) override {}
  std::vector<SarnTaskPtr> kept;
};

class ColorConversionStage : public EncodeRig {
 protected:
  ColorConversionStage() {
    Start();
    EXPECT_EQ(stage.Initialize(device()), Status::Ok);
    stage.Connect(&next);
  }
  // The kept tasks go back first, since they still hold converted surfaces of the stage's pool;
  // then the stage is released, and last the input pool that lent the wrappers.
  ~ColorConversionStage() override {
    for (SarnTaskPtr& pTask : next.kept) pool.ReturnToPool(std::move(pTask), device());
    stage.Release(device());
    EXPECT_EQ(inputs.Release(device()), Status::Ok);
  }

  // A picture task whose input is an application's surface.
  SarnTaskPtr PictureTask(Surface& picture) {
    SarnTaskPtr pTask = pool.GetTask(device(), SarnEncodeMode::Picture);
    SarnH264EncodeParam record{};
    dynamic_cast<SarnH264TaskBase&>(*pTask).AddParamSubsetEncodeParam(&record, inputs.AcquireSurface(&picture));
    return pTask;
  }

  H264Conversion stage{64, 32, SurfaceFormatId::Nv12};
  SarnSurfacePool inputs{{.ownsSurfaces = false}};
  FakeH264Pool pool{&resource};
  KeepingNode next;
};

TEST_F(ColorConversionStage, APictureGoesOnInAConvertedSurfaceOfTheStagesPool) {
  SurfacePtr picture = MakeBuffer(64, 32, SurfaceFormatId::Argb8888);
  SarnTaskPtr pTask = PictureTask(*picture);
  ASSERT_EQ(stage.PushTask(device(), pTask), Status::Ok);
  ASSERT_EQ(next.kept.size(), 1u);
  auto& task = dynamic_cast<SarnH264TaskBase&>(*next.kept[0]);
  Surface* pConverted = task.GetInputPicture()->GetSurface();
  ASSERT_NE(pConverted, picture.get());
  EXPECT_EQ(pConverted->GetFormat(), SurfaceFormatId::Nv12);
  EXPECT_FALSE(pConverted->Traits().isProtected);  // an ordinary session's pictures stay unprotected
  EXPECT_EQ(task.GetInputPicture()->GetPool(), stage.GetPool());
  EXPECT_EQ(inputs.GetCachedCount(), 1u);  // the application's wrapper went back
  EXPECT_EQ(stage.stagePackages, 1);
  // The converted surface returns to the stage's pool with the task's input, and is used again.
  pool.ReturnToPool(std::move(next.kept[0]), device());
  // The pointer just moved from would otherwise stay at index 0, where the second task is looked
  // for below.
  next.kept.clear();
  EXPECT_EQ(stage.GetPool()->GetCachedCount(), 1u);
  SarnTaskPtr pSecond = PictureTask(*picture);
  ASSERT_EQ(stage.PushTask(device(), pSecond), Status::Ok);
  EXPECT_EQ(dynamic_cast<SarnH264TaskBase&>(*next.kept[0]).GetInputPicture()->GetSurface(), pConverted);
}

TEST_F(ColorConversionStage, OtherTasksAndMissingPicturesDoNotConvert) {
  SarnTaskPtr pStart = pool.GetTask(device(), SarnEncodeMode::Start);
  ASSERT_EQ(stage.PushTask(device(), pStart), Status::Ok);
  EXPECT_EQ(stage.stagePackages, 0);
  SarnTaskPtr pNoPicture = pool.GetTask(device(), SarnEncodeMode::Picture);
  EXPECT_EQ(stage.PushTask(device(), pNoPicture), Status::InvalidArgument);
  // The refused push left the task with the caller, so the test has to hand it back itself.
  ASSERT_TRUE(pNoPicture);
  pool.ReturnToPool(std::move(pNoPicture), device());
  EXPECT_EQ(stage.GetPool()->GetCachedCount(), 0u);
}

TEST_F(ColorConversionStage, PoolsKeepSixteenWrappersAndOwnOnlyTheirOwnSurfaces) {
  SarnSurfacePool& owning = *stage.GetPool();
  EXPECT_EQ(owning.AcquireSurface(buffers[0].get()), nullptr);
  std::vector<SarnSurfacePtr> taken;
  // One more than the limit: all 17 wrappers are out before the first comes back, so the pool has
  // to keep 16 and drop one.
  for (int i = 0; i < 17; ++i) taken.push_back(owning.AcquireOwnedSurface(device()));
  for (SarnSurfacePtr& pWrapper : taken) {
    ASSERT_TRUE(pWrapper && pWrapper->GetSurface());
    owning.ReturnSurface(device(), std::move(pWrapper));
  }
  EXPECT_EQ(owning.GetCachedCount(), 16u);
  // A lending pool lets go of the application's surface.
  SarnSurfacePtr pLent = inputs.AcquireSurface(buffers[0].get());
  inputs.ReturnSurface(device(), std::move(pLent));
  ASSERT_EQ(inputs.GetCachedCount(), 1u);
  EXPECT_EQ(inputs.AcquireSurface(nullptr)->GetSurface(), nullptr);
}

// Whatever fails, a push that did not go on leaves the task its own picture and no surface or bracket open.
TEST_F(ColorConversionStage, EveryFailureLeavesTheInputPictureInTheTask) {
  AllowAssertions();
  SurfacePtr picture = MakeBuffer(64, 32, SurfaceFormatId::Argb8888);
  int refused = 0;
  for (Failing failing : {Failing::Callbacks, Failing::Allocations}) {
    for (FailureSweep sweep(failing); sweep.Next();) {
      SarnTaskPtr pTask = PictureTask(*picture);
      const Status status = sweep.Run(kernel(), [&] { return stage.PushTask(device(), pTask); });
      if (status == Status::Ok) {
        ASSERT_FALSE(pTask);
        // Success leaves the task with the node; returning it now puts the converted surface back,
        // so the next pass can reuse it.
        pool.ReturnToPool(std::move(next.kept.back()), device());
        next.kept.pop_back();
      } else {
        ++refused;
        ASSERT_TRUE(pTask);
        EXPECT_EQ(dynamic_cast<SarnH264TaskBase&>(*pTask).GetInputPicture()->GetSurface(), picture.get());
        pool.ReturnToPool(std::move(pTask), device());
      }
      // One task is out at a time, so the passes share one converted surface; a count of 2 would
      // mean that a push had made another.
      EXPECT_LE(stage.GetPool()->GetCachedCount(), 1u);
    }
  }
  // Without this, a sweep in which nothing failed would pass unnoticed.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zyl::test
