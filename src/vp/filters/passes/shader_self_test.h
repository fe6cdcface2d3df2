// The built-in shader tests that the private channels offer. A test names the program that it runs; the driver
// carries no recorded test data, so it runs only the programs whose input and result it can make itself.
#pragma once

#include "core/device_parts.h"

namespace zyl {

class MoravelShaderTest final : public SelfTest {
 public:
  // Ok when the program gave the result that the CPU works out for the same input; Fail for a test without data.
  Status RunTest(Device& device, uint32_t testId) override;

  // The auxiliary motion pass on a pattern of its own.
  static Status TestPyramidReduce(Device& device);
};

}  // namespace zyl
