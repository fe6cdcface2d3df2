// Words for what the driver and the simulator know only by number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/kernel/chip.h"
#include "zyl/guid.h"

namespace zyl::tool {

// "family:revision", as --chip names a chip.
std::string IdOf(const sim::Chip& chip);
// The chip named as --chip; none when it is not named right, which the session refuses.
std::optional<sim::Chip> ChipOf(const std::string& chip);
std::string_view GenerationOf(const sim::Chip& chip);
std::string_view NameOf(EngineType engine);
std::string_view NameOfProfile(const Guid& profile);
std::string TextOf(const Guid& guid);

}  // namespace zyl::tool
