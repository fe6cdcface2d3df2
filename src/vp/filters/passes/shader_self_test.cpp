#include "vp/filters/passes/shader_self_test.h"

#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "runtime/utility.h"
#include "shaders/pyramid_reduce_constants.h"
#include "shaders/shader_id.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/passes/compute_passes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kSourceWidth = 70, kSourceHeight = 37;  // odd edges, which the halving clamps
constexpr uint32_t kOutputWidth = 48, kOutputHeight = 19;  // a sixteen past the source's half, which repeats its edge

// Detail that differs between neighbours in both directions, so that a block read in the wrong place shows.
uint8_t PatternAt(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 37 + y * 101 + x * y * 7) % 251); }

uint8_t ExpectedAt(uint32_t x, uint32_t y) {
  uint32_t sum = 0;
  for (uint32_t dy = 0; dy < 2; ++dy)
    for (uint32_t dx = 0; dx < 2; ++dx)
      sum += PatternAt(std::min(2 * x + dx, kSourceWidth - 1), std::min(2 * y + dy, kSourceHeight - 1));
  return static_cast<uint8_t>((sum + 2) / 4);
}

}  // namespace

Status MoravelShaderTest::RunTest(Device& device, uint32_t testId) {
  if (testId == ToUnderlying(ShaderId::MotionEstimationAux)) return TestPyramidReduce(device);
  return Status::Fail;
}

Status MoravelShaderTest::TestPyramidReduce(Device& device) {
  constexpr SurfaceControlData kReadable = {.pool = MemoryPool::PreferVisible};
  // The source is viewed as texels of sixteen bytes, the output bound as sixteen-byte elements.
  const SurfacePtr source = MakeSurface(device, 80, kSourceHeight, SurfaceFormatId::X8, kReadable);
  const SurfacePtr output = MakeSurface(device, kOutputWidth, kOutputHeight, SurfaceFormatId::X8, kReadable);
  if (!source || !output) return Status::OutOfMemory;
  {
    const SurfaceLock lock(device, *source);
    if (!lock) return lock.GetStatus();
    for (uint32_t y = 0; y < kSourceHeight; ++y) {
      uint8_t* row = source->GetPlane()->GetRow<uint8_t>(y);
      for (uint32_t x = 0; x < source->GetWidth(); ++x) row[x] = PatternAt(x, y);
    }
  }

  ConstantBuffer grid, arguments;
  const auto groupsX = kOutputWidth / 16;
  ZYL_TRY(WriteDispatchConstants(device, grid, groupsX, kOutputHeight, 1, 1));
  ZYL_TRY(arguments.Write(device, PyramidReduceConstants{.output = {kOutputWidth, kOutputHeight},
                                                         .source = {kSourceWidth, kSourceHeight}}));
  const Status ran = OldivarMotionEstimationAuxShader::Run(device, *output->GetPlane(), *source->GetPlane(),
                                                           grid.GetPlane(), arguments.GetPlane());
  grid.ReleaseResources(device);
  arguments.ReleaseResources(device);
  ZYL_TRY(ran);

  const SurfaceLock lock(device, *output);
  if (!lock) return lock.GetStatus();
  const uint8_t* packed = lock.Data<uint8_t>();
  for (uint32_t y = 0; y < kOutputHeight; ++y)
    for (uint32_t x = 0; x < kOutputWidth; ++x)
      if (packed[y * kOutputWidth + x] != ExpectedAt(x, y)) return Status::Fail;
  return Status::Ok;
}

}  // namespace zyl
