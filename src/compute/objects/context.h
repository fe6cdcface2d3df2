// What ties the compute objects of one device together.
#pragma once

#include "compute/objects/constant_ring.h"
#include "compute/objects/info.h"
#include "shaders/kernels/kernel_id.h"
#include "zyl/compute/calls.h"

namespace zyl {

class KolmContext final : public KolmBase {
 public:
  static Created<KolmContext> Create(const cl::CreateContextCall& call);
  static Created<KolmContext> Create(KolmInfo& info);
  explicit KolmContext(KolmInfo& info) : KolmBase(&info), m_device(info.GetDevice()), m_constants(m_device) {}

  Device& GetDevice() const { return m_device; }
  ConstantRing& GetConstantRing() { return m_constants; }
  // One of the kernels behind the copy and fill commands; null on the chips that have none. The device owns it.
  KolmKernel* GetUtilityKernel(KernelId id) const;

 private:
  Device& m_device;
  ConstantRing m_constants;
};

}  // namespace zyl
