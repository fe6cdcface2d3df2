// Reads the tagged items that some calls of the extension channel carry beside their request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyl {

// The payload of the first item with that id, or null when the package holds none. An item whose payload is shorter
// than `payloadSize`, or runs past the package, is treated as absent; a malformed package is reported.
const std::byte* GetPrivateDataPackage(const void* pPackage, uint32_t id, uint32_t payloadSize = 0);

}  // namespace zyl
