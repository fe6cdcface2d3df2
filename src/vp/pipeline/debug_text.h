// What the engine writes into the finished picture when a debug setting asks for it.
#pragma once

#include <cstdint>

#include "vp/pipeline/blt_frame.h"

namespace zyl {

inline constexpr uint32_t kDebugTextColor = 0xFFFFFFFF;

void PrintFrameRate(const BltFrame& frame);
void PrintBltDescription(const BltFrame& frame);

}  // namespace zyl
