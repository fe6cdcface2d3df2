// Pictures made and converted by FFmpeg's filters: the yardstick of the HDR tests.
#pragma once

#include <string>

#include "support/clips.h"

namespace zyl::test {

// The frames of a source filter chain, such as "testsrc2=s=128x72", in NV12 or P010.
Clip Generated(const std::string& chain, Format format, int frames);
// One NV12 or P010 picture through a chain of filters, into NV12 or P010.
Picture Converted(const Picture& picture, const std::string& chain, Format format);

}  // namespace zyl::test
