// The built-in filter tests that the private channels offer. The driver carries no test data, so every run fails.
#pragma once

#include "core/device_parts.h"

namespace zyl {

class MoravelFilterTest final : public SelfTest {
 public:
  Status RunTest(Device&, uint32_t) override { return Status::Fail; }
};

}  // namespace zyl
