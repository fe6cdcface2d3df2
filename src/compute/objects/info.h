// What applications take for a compute device, and the facts about the one platform.
#pragma once

#include <array>

#include "compute/objects/base.h"
#include "zyl/bits.h"

namespace zyl {

class Device;

class KolmInfo final : public KolmBase {
 public:
  // Each call makes a new one.
  static Ref<KolmInfo> Create(Device& device) { return MakeObject<KolmInfo>(device); }
  explicit KolmInfo(Device& device) : KolmBase(nullptr), m_device(device) {}

  Device& GetDevice() const { return m_device; }
  // The host's device that an application named when it asked for the device id; kept for it, read by nobody here.
  enum class Host : uint8_t { D3d11, D3d9 };
  void SetHostDevice(Host host, uint64_t handle) { m_hostDevices[ToUnderlying(host)] = handle; }
  cl::Error GetInfo(cl::Info name, const cl::Query& query) const;
  static cl::Error GetPlatformInfo(cl::Info name, const cl::Query& query);

 private:
  Device& m_device;
  std::array<uint64_t, 2> m_hostDevices{};
};

inline constexpr uint32_t kMaxWorkGroupSize = 256;
inline constexpr uint32_t kMaxSamplers = 16;

}  // namespace zyl
