// An H.264 stream with what x264 never writes: field pictures, long-term references, memory-management commands, any
// picture-order type, gaps in the frame numbers, redundant slices, several parameter sets, and cropping on all sides.
#pragma once

#include "sim/engines/bitstream.h"

namespace zyl::test {

sim::ByteVector HandmadeH264(uint32_t pictureOrderType, bool fields);

}  // namespace zyl::test
