// The factory's video-processing objects.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "vp/vp_capabilities.h"

namespace zyl {

Owned<VpCapabilities> ChipFactory::CreateProcAmpCaps() const {
  return Make<VpCapabilities>(/*takesP010=*/m_chip.family >= family::kOstvald);
}

}  // namespace zyl
