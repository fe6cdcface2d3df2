// What an encode engine's submission tells a host that tracks every engine's use of its resources: the surfaces
// that the work uses, before it is submitted and after. Only the Direct3D 11 device has one.
#pragma once

#include <cstdint>
#include <span>

#include "core/cmd/engine.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;

struct EncodeSyncEntry {
  Surface* pSurface = nullptr;
  uint32_t sliceCount = 1;
  // The last word of the host's entry, which each caller sets as its engine's firmware interface has it: the
  // enhancement ring on the picture that it writes.
  bool marked = false;
};

class EncodeSurfaceSync {
 public:
  virtual ~EncodeSurfaceSync() = default;

  // Ok also for an empty list; Fail when an entry has no surface or the host refuses, OutOfMemory without room for
  // the host's list. Nothing is held after a failure.
  virtual Status Acquire(Device& device, Engine engine, std::span<const EncodeSyncEntry> entries) = 0;
  virtual Status Release(Device& device, Engine engine, std::span<const EncodeSyncEntry> entries) = 0;
};

}  // namespace zyl
