// The kernel launches of the compute deinterlacers. Each works on one plane, and writes both fields of the output.
#pragma once

#include "vp/filters/deinterlace/field_planes.h"

namespace zyl {

// The histories of one kind of plane, as one launch uses them.
struct HistoryRoles {
  const Plane& older;  // of the current field's parity
  const Plane& written;
  const Plane& last;
};

// All fail when a field that their kernel reads or writes is missing.
namespace MoravelKolmBobDeintKernel {
Status Execute(Device& device, const FieldPlanes& planes);
}

namespace MoravelKolmMA1DeintKernel {
Status Execute(Device& device, const FieldPlanes& planes);
}

namespace MoravelKolmMA2DeintKernel {
Status Execute(Device& device, const FieldPlanes& planes, const HistoryRoles& history);
}

namespace MoravelKolmMA2ChromaDeintKernel {
Status Execute(Device& device, const FieldPlanes& planes, const HistoryRoles& history);
}

namespace MoravelKolmCafDeinterlacingFilter {
Status Execute(Device& device, const FieldPlanes& planes, const HistoryRoles& history);
}

// Writes only the history, and from the luma whichever plane that is for.
namespace MoravelKolmUpdateMotionMapKernel {
Status Execute(Device& device, const FieldPlanes& planes, const HistoryRoles& history);
}

}  // namespace zyl
