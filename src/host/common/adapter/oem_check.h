// A computer's maker may register a board, so that the driver treats it as a retail one.
#pragma once

#include <string_view>

#include "zyl/guid.h"

namespace zyl {

// What follows the model's name in the digest that the maker registers.
inline constexpr std::string_view kOemDigestSuffix = "harvest";

// Whether the registry holds the digest of the model's name under the digest of the board's GUID.
bool BuildHashAndCheckRegistry(const Guid& board, std::string_view modelName);

}  // namespace zyl
