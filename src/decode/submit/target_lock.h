// What a host's surface lock needs to give the application a CPU-visible copy in place of a decode target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;

struct SavedPicture {
  std::byte* pData = nullptr;
  uint32_t pitch = 0;
};

// Whether the target was decoded while decode-target access was active, and whether its copy has been made since.
bool HasDecodeTargetAccess(const Surface& target);
bool IsDecodeTargetCopied(const Surface& target);

// The target's picture in system memory, when another target has taken over its pool surface. Needs no lock.
std::optional<SavedPicture> FindEvictedPicture(const Surface& target);

// Has the GPU copy the target; the caller then locks GetDecodeTargetCopy's surface.
Status LockDecodeTarget(Device& device, Surface& target);
Surface* GetDecodeTargetCopy(const Surface& target);

// Unlocks the copy and gives it up.
Status UnlockDecodeTarget(Device& device, Surface& target);

}  // namespace zyl
