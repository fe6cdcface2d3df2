// The single passes: how a launcher describes its draw or dispatch, and what it refuses.

#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface_srv.h"
#include "support/device_fixture.h"
#include "vp/filters/passes/compute_passes.h"
#include "vp/filters/passes/pixel_passes.h"
#include "vp/filters/passes/warp_fuse_shader.h"

namespace zyl {
namespace {

class Passes : public test::DeviceTest {
 protected:
  Passes() { options.chip = {110, 20}; }

  const Plane& NewPlane(Size size, SurfaceFormatId format = SurfaceFormatId::X8) {
    return *m_surfaces.emplace_back(MakeSurface(device(), size.width, size.height, format))->GetPlane();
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

// Every compute pass of the table has a body now; what each draws is tested with its filter.
TEST_F(Passes, APassWhosePlanesDoNotMatchItsRowFails) {
  const Plane& constants = NewPlane({1024, 1});
  const Plane& plane = NewPlane({1000, 500});
  for (const ShaderId id : {ShaderId::MotionPlot, ShaderId::MotionSearchVer2}) {
    ExpectAssertion("RunComputePass");
    EXPECT_EQ(RunComputePass(device(), id, {constants, constants, {plane, plane}, {plane}, {5, 9}}), Status::Fail);
  }
}

}  // namespace
}  // namespace zyl
