// The factory's compositor.

#include "chips/chip_factory.h"
#include "runtime/memory.h"
#include "vp/compositor/pelvar/pelvar_pcom.h"

namespace zyl {

Owned<PcomInterface> ChipFactory::CreatePcom(Device&) const { return Make<PelvarPcom>(); }

}  // namespace zyl
