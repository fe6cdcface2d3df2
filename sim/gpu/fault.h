// How the GPU gives up on a command buffer.
#pragma once

#include "shaders/programs/vocabulary/resources.h"

namespace zyl::sim::gpu {

// Throws a programs::Fault with the formatted text.
[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char* pFormat, ...);

}  // namespace zyl::sim::gpu
