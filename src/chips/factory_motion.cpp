// The factory's motion estimation, stabilisation and frame-rate conversion.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "shaders/catalogue.h"
#include "shaders/kernels/kernel_catalogue.h"
#include "vp/filters/motion/frc_mci_filter.h"
#include "vp/filters/motion/frc_mvf_filter.h"
#include "vp/filters/motion/frc_ver2_filter.h"
#include "vp/filters/motion/motion_estimation_filter_ver2.h"
#include "vp/filters/motion/warp_fuse_filter.h"

namespace zyl {

Owned<FrcFilter> ChipFactory::CreateFrcMciFilter() const {
  // The kernels of its search and interpolation come before family 143.
  return m_chip.family < family::kLussen ? Make<MoravelFRCMciFilter>() : nullptr;
}

// Its estimator's and interpolation's kernels are in the tables of families 130 to 142.
Owned<FrcFilter> ChipFactory::CreateFrcVer2Filter() const {
  const bool hasKernels = DescribeKernel(m_chip.shaders.table, KernelId::FrcVer2McInterpolate4x4).has_value();
  return m_chip.family >= family::kJx && hasKernels ? Make<MoravelFRCVer2Filter>() : nullptr;
}

Owned<FrcMvfFilter> ChipFactory::CreateFrcMvfFilter() const {
  return DescribeShader(m_chip.shaders.table, ShaderId::VectorFieldFilter) ? Make<MoravelFRCMvfFilter>() : nullptr;
}

// The block search and the warps of stabilisation are pixel-shader programs, which come before family 143.
Owned<MotionEstimationFilter> ChipFactory::CreateMotionEstimationFilterVer2() const {
  return m_chip.family < family::kLussen ? Make<OldivarMotionEstimationFilterVer2>() : nullptr;
}

Owned<WarpFuseFilter> ChipFactory::CreateWarpFuseFilterVer2() const {
  return m_chip.family < family::kLussen ? Make<OldivarWarpFuseFilterVer2>() : nullptr;
}

}  // namespace zyl
