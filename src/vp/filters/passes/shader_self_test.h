// The built-in shader tests that the private channels offer. A test names the program that it runs. The driver carries
// no recorded test data: a test runs its program on the caller's surfaces, or on a pattern of its own, and passes when
// the program gave the result that the CPU works out for the same input.
#pragma once

#include "core/device_parts.h"
#include "core/surface/formats.h"
#include "shaders/shader_id.h"

namespace zyl {

class Plane;

class MoravelShaderTest final : public SelfTest {
 public:
  // Tests that take surfaces write the first and read the second. Fail for a test without data.
  Status RunTest(Device& device, uint32_t testId, std::span<Surface* const> surfaces, const void* pParameter) override;

  // The auxiliary motion pass on a pattern of its own.
  static Status TestPyramidReduce(Device& device);
};

// The launchers of the self-test programs, each with the groups and threads that the programs are written for.
namespace RuskelShaderRunner {

// One plane into another through `id`, each seen in the format given, one element a thread.
Status Run(Device& device, const Plane& dst, const Plane& src, ShaderId id, PlaneFormat srcFormat,
           PlaneFormat dstFormat);
// A luma plane into one of four-sample words, two rows a thread.
Status RunShader192(Device& device, const Plane& dst, const Plane& src);

}  // namespace RuskelShaderRunner

}  // namespace zyl
