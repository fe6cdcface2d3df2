// The factory's motion estimation and frame-rate conversion.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "vp/filters/motion/frc_mci_filter.h"

namespace zyl {

Owned<FrcFilter> ChipFactory::CreateFrcMciFilter() const {
  // The kernels of its search and interpolation come before family 143.
  return m_chip.family < family::kLussen ? Make<MoravelFRCMciFilter>() : nullptr;
}

}  // namespace zyl
