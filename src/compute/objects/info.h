// What applications take for a compute device, and the facts about the one platform.
#pragma once

#include "compute/objects/base.h"

namespace zyl {

class Device;

class KolmInfo final : public KolmBase {
 public:
  // Each call makes a new one.
  static Ref<KolmInfo> Create(Device& device) { return MakeObject<KolmInfo>(device); }
  explicit KolmInfo(Device& device) : KolmBase(nullptr), m_device(device) {}

  Device& GetDevice() const { return m_device; }
  cl::Error GetInfo(cl::Info name, const cl::Query& query) const;
  static cl::Error GetPlatformInfo(cl::Info name, const cl::Query& query);

 private:
  Device& m_device;
};

inline constexpr uint32_t kMaxWorkGroupSize = 256;
inline constexpr uint32_t kMaxSamplers = 16;

}  // namespace zyl
