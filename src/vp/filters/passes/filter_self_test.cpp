/*
 * Forwards a self-test to the scaling filter, reading the test number as a surface format id and
 * the untyped parameter as that filter's record.
 */
#include "vp/filters/passes/filter_self_test.h"

#include "vp/filters/scaling/pelvar_hq_scaling_filter.h"

namespace zyl {

Status MoravelFilterTest::RunTest(Device& device, uint32_t testId, std::span<Surface* const> surfaces,
                                  const void* pParameter) {
  return PelvarHQScalingFilter::RunTest(device, static_cast<SurfaceFormatId>(testId), surfaces,
                                        static_cast<const PelvarHQScalingFilter::TestRecord*>(pParameter));
}

}  // namespace zyl
