// The single passes whose programs have no body: stand-ins here show what the GPU was handed.

#include <mutex>

#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface_srv.h"
#include "shaders/programs/program.h"
#include "support/device_fixture.h"
#include "vp/filters/passes/compute_passes.h"
#include "vp/filters/passes/pixel_passes.h"
#include "vp/filters/passes/warp_fuse_shader.h"

namespace zyl {
namespace {

using programs::Launch;
using testing::ElementsAre;
using testing::FieldsAre;

struct Seen {
  ShaderId id{};
  std::vector<Float4> constants;
  std::vector<Int2> textures;
  int buffers = 0;
  Int3 groups, groupSize;
} g_seen;

template <class Unit>
auto Record(const Launch& launch) {
  g_seen = {.id = launch.Id(), .groups = launch.Groups(), .groupSize = launch.GroupSize()};
  for (int r = 0; r < 35; ++r) g_seen.constants.push_back(launch.Const(r));
  for (int k = 0; launch.HasTex(k); ++k) g_seen.textures.push_back(launch.Tex(k).Size());
  while (launch.bindings().buffers[g_seen.buffers]) ++g_seen.buffers;
  return [](const Unit&) {};
}
auto RecordDispatch(const Launch& launch) { return Record<programs::Thread>(launch); }

}  // namespace

namespace programs {
// Only programs without a body of their own can be watched this way.
ZYL_PROGRAM(RecordDispatch, ShaderId::MotionPlot);
}  // namespace programs

namespace {

class Passes : public test::DeviceTest {
 protected:
  Passes() { options.chip = {110, 20}; }

  const Plane& NewPlane(Size size, SurfaceFormatId format = SurfaceFormatId::X8) {
    return *m_surfaces.emplace_back(MakeSurface(device(), size.width, size.height, format))->GetPlane();
  }
  const Seen& After(Status status) {
    EXPECT_EQ(status, Status::Ok);
    host().Flush();
    return g_seen;
  }
  Status Fuse(ShaderId& id, const Plane& plane, const RectF& rect, size_t frames = 7) {
    std::array<WarpFuseShader::Coefficients, 7> coefficients{};
    coefficients[6][4] = 42;
    const std::vector<const Plane*> sources(frames, &plane);
    const std::array<uint32_t, 7> order = {6, 5, 4, 3, 2, 1, 0};
    const WarpFuseShader::FuseJob job{
        plane, sources, coefficients, order, NewPlane({4, 4}, SurfaceFormatId::X32B32G32R32F), rect};
    return device().GetFactory().CreateWarpFuseShader()->WarpFuseWithBorderFill(device(), id, job, false);
  }

 private:
  std::vector<SurfacePtr> m_surfaces;
};

// The warp and fusion programs have bodies now; what they draw is tested with the stabilisation filter.
TEST_F(Passes, TheFusionTakesSevenFrames) {
  ShaderId id = ShaderId::WarpFuseLuma;
  EXPECT_EQ(Fuse(id, NewPlane({32, 96}), {0, 0, 32, 85.5f}), Status::Ok);
  ExpectAssertion("WarpFuseShader::WarpFuseWithBorderFill");
  EXPECT_EQ(Fuse(id, NewPlane({32, 96}), {0, 0, 32, 96}, 6), Status::Fail);
}

TEST_F(Passes, LaterChipsFillBordersWithProgramsOfTheirOwn) {
  options.chip = {142, 1};
  ShaderId id = ShaderId::WarpFuseChroma;
  const Plane& chroma = NewPlane({32, 96}, SurfaceFormatId::Xx88);
  EXPECT_EQ(Fuse(id, chroma, {0, 0, 32, 96}), Status::Ok);
  EXPECT_EQ(id, ShaderId::WarpBorderFillChroma);
  id = ShaderId::WarpFuseDemoLuma;
  EXPECT_EQ(Fuse(id, chroma, {0, 0, 32, 96}), Status::Fail);
}

TEST_F(Passes, GeneratedConstantRowsFollowTheirRules) {
  ShaderConstants decay;
  OldivarMosquitoNRShader::AppendDecayRows(decay, 3, {0.005f, 0.04f});
  ASSERT_EQ(decay.size(), 32u);
  EXPECT_EQ(decay[0].index, 3u);
  EXPECT_EQ(decay[0].x, 1);
  EXPECT_NEAR(decay[10].x, 0.3438, 1e-3);
  EXPECT_NEAR(decay[31].x, 0, 1e-6);
}

TEST_F(Passes, TheTableGivesEachComputePassItsGridAndBuffers) {
  const Plane& constants = NewPlane({1024, 1});
  const Plane& plane = NewPlane({1000, 500});
  const Seen& seen =
      After(RunComputePass(device(), ShaderId::MotionPlot, {constants, constants, {plane}, {plane, plane}}));
  EXPECT_THAT(seen.groups, FieldsAre(31, 15, 1));
  EXPECT_THAT(seen.groupSize, FieldsAre(8, 32, 1));
  EXPECT_EQ(seen.buffers, 3);

  ComputePass search{constants, constants, {plane, plane}, {plane}, {5, 9}};
  ExpectAssertion("RunComputePass");
  EXPECT_EQ(RunComputePass(device(), ShaderId::MotionSearchVer2, search), Status::Fail);
}

}  // namespace
}  // namespace zyl
