// The registration of an encode session of the older engine with the adapter's feature-manager front end, from the
// session's start to the encoder's end.
#pragma once

#include <cstdint>

#include "encode/legacy/lanth_status.h"

namespace zyl {

class Device;

// What a session's pictures take in memory: one NV12 frame for each reference frame and two more, or two frames for
// the display.
uint64_t LanthSessionMemoryEstimate(bool display, uint32_t width, uint32_t height, uint32_t referenceFrames);

struct LanthCmRegistration {
  uint32_t session = 0;
  bool registered = false;
};

// Registers the session when the adapter has a front end and keeps its number; without one there is nothing to do.
LanthStatus RegisterLanthSession(Device& device, bool display, uint32_t width, uint32_t height,
                                 uint32_t referenceFrames, LanthCmRegistration& registration);
// The front ends keep nothing of a session but its number, so forgetting it is the encoder's alone.
inline void UnregisterLanthSession(LanthCmRegistration& registration) { registration = {}; }

}  // namespace zyl
