// The built-in filter test that the private channels offer: one run of the high-quality scaling filter, from the
// second surface into the first, with the rectangles of the caller's record.
#pragma once

#include "core/device_parts.h"

namespace zyl {

class MoravelFilterTest final : public SelfTest {
 public:
  // The test id is the format code that the filter's run asks for, and the parameter is its record.
  Status RunTest(Device& device, uint32_t testId, std::span<Surface* const> surfaces, const void* pParameter) override;
};

}  // namespace zyl
