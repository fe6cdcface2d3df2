// The factory's motion estimation, stabilisation and frame-rate conversion.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "vp/filters/motion/frc_mci_filter.h"
#include "vp/filters/motion/motion_estimation_filter_ver2.h"
#include "vp/filters/motion/warp_fuse_filter.h"

namespace zyl {

Owned<FrcFilter> ChipFactory::CreateFrcMciFilter() const {
  // The kernels of its search and interpolation come before family 143.
  return m_chip.family < family::kLussen ? Make<MoravelFRCMciFilter>() : nullptr;
}

// The block search and the warps of stabilisation are pixel-shader programs, which come before family 143.
Owned<MotionEstimationFilter> ChipFactory::CreateMotionEstimationFilterVer2() const {
  return m_chip.family < family::kLussen ? Make<OldivarMotionEstimationFilterVer2>() : nullptr;
}

Owned<WarpFuseFilter> ChipFactory::CreateWarpFuseFilterVer2() const {
  return m_chip.family < family::kLussen ? Make<OldivarWarpFuseFilterVer2>() : nullptr;
}

}  // namespace zyl
