// The heap behind the driver's objects.
#pragma once

#include <cstddef>

namespace zyl::platform {

// Zero-filled memory that `operator delete` frees, or null.
void* AllocateZeroed(size_t bytes);

}  // namespace zyl::platform
