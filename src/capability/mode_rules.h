// From a chip and the settings to its mode records.
#pragma once

#include "core/caps/cm_core_interface.h"

namespace zyl {

class Registry;

// All that the chip has programs for. A CmSupp_ setting replaces its field, except for a feature whose only program
// the chip lacks.
ModeRecord GetSupportedModes(const CmAsic& chip, const Registry& registry);

// The best deinterlacer, cadence detection and four-tap scaling as far as they are available, and no enhancement.
ModeRecord GetDefaultModes(const ModeRecord& available);

// A CmMode_ setting replaces its field, whether or not the feature is available, unless the chip lacks the only
// program that can do it: then the feature stays off.
void ApplyModeSettings(const CmAsic& chip, const Registry& registry, ModeRecord& modes);

// Leaves what a picture needs in order to be right: deinterlacing, scaling and conversions.
ModeRecord WithoutEnhancements(ModeRecord modes);

}  // namespace zyl
