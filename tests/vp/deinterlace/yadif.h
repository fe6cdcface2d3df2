// FFmpeg's yadif and bwdif: the yardsticks for the driver's deinterlacers.
#pragma once

#include "support/clips.h"

namespace zyl::test {

// Two pictures for each frame. The frames are NV12, top field first.
Clip Yadif(const Clip& frames);
Clip Bwdif(const Clip& frames);

}  // namespace zyl::test
