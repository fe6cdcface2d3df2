// Words for what the driver and the simulator know only by number.
#pragma once

#include <string>
#include <string_view>

#include "sim/kernel/chip.h"
#include "zyl/guid.h"

namespace zyl::tool {

std::string_view GenerationOf(const sim::Chip& chip);
std::string_view NameOf(EngineType engine);
std::string_view NameOfProfile(const Guid& profile);
std::string TextOf(const Guid& guid);

}  // namespace zyl::tool
