// The compute runtime's one entry for applications.
#pragma once

#include <cstddef>
#include <span>

#include "zyl/compute/calls.h"

namespace zyl {

// Whether the function was handled; how it went is in the record. It is not handled when its code is unknown or one
// that the hosts' channels answer, or when the record is too short for it.
bool KolmDispatchFunction(cl::Function function, std::span<std::byte> record);

// Whether the dispatcher knows the function and `size` bytes cannot hold its record.
bool IsShortRecord(cl::Function function, size_t size);

}  // namespace zyl
