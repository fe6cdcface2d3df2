#include "encode/legacy/cm_session.h"

#include "core/adapter.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"

namespace zyl {

uint64_t LanthSessionMemoryEstimate(bool display, uint32_t width, uint32_t height, uint32_t referenceFrames) {
  const uint64_t frame = uint64_t{width} * height * 3 / 2;
  return frame * (display ? 2 : uint64_t{referenceFrames} + 2);
}

LanthStatus RegisterLanthSession(Device& device, bool display, uint32_t width, uint32_t height,
                                 uint32_t referenceFrames, LanthCmRegistration& registration) {
  CmStrategy* pFrontEnd = device.GetAdapter().FindCmStrategy();
  if (!pFrontEnd) return LanthStatus::Ok;
  registration.session = pFrontEnd->RegisterEncodeSession(
      display, width, height, LanthSessionMemoryEstimate(display, width, height, referenceFrames));
  registration.registered = true;
  return LanthStatus::Ok;
}

}  // namespace zyl
