// Decode-target access: while it lasts, an application that locks a decoded picture gets a CPU-visible copy of it.
#pragma once

#include <memory>

#include "decode/session/session_types.h"
#include "decode/submit/gart_surface_pool.h"

namespace zyl {

// Left on a target at each submission, for the host's lock to find.
struct DecodeTargetAccessRecord {
  static constexpr auto kType = SurfaceRecordType::DecodeTargetAccess;

  TargetAccessRequest request;
  bool copied = false;
  bool copyFlag = false;  // the codec's, carried for the host

  // The copy lies in a slot of the decoder's pool, which may be gone by now, or in a surface of the target's own.
  std::weak_ptr<KESTOGartSurfacePool> pPool;
  uint32_t slot = 0;
  std::shared_ptr<Surface> pOwnCopy;
};

class DecodeTargetAccess {
 public:
  DecodeTargetAccess(Device& device, const TargetAccessRequest& request) : m_device(device), m_request(request) {}

  // Gives the copies' pitch when their size is known already.
  Status Begin(uint32_t& pitch);
  // The stream's size has changed.
  Status Resize(uint32_t width, uint32_t height);
  // The target is about to be decoded into: its earlier copy is void.
  Status PrepareDecodeTargetCopy(Surface& target, bool copyFlag);

 private:
  bool IsScaled() const { return m_request.size != TargetCopySize::AsTarget; }
  Status CreatePool(uint32_t width, uint32_t height);

  Device& m_device;
  const TargetAccessRequest m_request;
  std::shared_ptr<KESTOGartSurfacePool> m_pTargetAccessPciGartSurfacePool;
};

}  // namespace zyl
