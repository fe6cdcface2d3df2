// One client session on the older encode engine through the thin path of channel code 105, and the small indirect
// buffer of each of its calls: a session package, then an initialisation, a close or a job with three surfaces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/power/lanth_power_states.h"

namespace zyl {

class CmdBuf;
class Device;
class Plane;
class Surface;

class LANTHCommandRingENCR {
 public:
  enum class Kind : uint32_t { None = 0, Initialize = 1, Close = 2, Job = 3 };

  struct Job {
    std::array<uint32_t, 3> parameters{};
    Surface* pOutput = nullptr;
    Surface* pFirstInput = nullptr;
    Surface* pSecondInput = nullptr;
  };

  static constexpr uint32_t kBufferBytes = 4096;

  LANTHCommandRingENCR() = default;
  LANTHCommandRingENCR(const LANTHCommandRingENCR&) = delete;
  LANTHCommandRingENCR& operator=(const LANTHCommandRingENCR&) = delete;
  ~LANTHCommandRingENCR();

  // Registers the encode session and binds the engine's command buffer, unless the device submits no tasks.
  static Status Create(Device& device, std::unique_ptr<LANTHCommandRingENCR>& pRing);
  // Sends the initialisation or the close; Ok without a command buffer, as nothing is sent then.
  Status SubmitSession(Device& device, Kind kind);
  Status SubmitJob(Device& device, const Job& job);
  // Unregisters the session; the ring is then done.
  void Release(Device& device);

 private:
  Status Submit(Device& device);
  Status BuildIBPackage();
  void ResolveAddresses(const Plane& plane, uint32_t highWord, uint32_t lowWord);
  Status SubmitToEngine(Device& device);
  void Reset();

  Kind m_kind = Kind::None;
  bool m_registered = false;
  LANTHPowerStates::Registration m_registration;
  CmdBuf* m_pCmdBuf = nullptr;
  Job m_job;
  std::array<uint32_t, kBufferBytes / 4> m_buffer{};
  uint32_t m_used = 0;  // bytes
  struct AddressPatch {
    const Plane* pPlane = nullptr;
    uint32_t highWord = 0;
    uint32_t lowWord = 0;
  };
  std::array<AddressPatch, 3> m_patches{};
  uint32_t m_patchCount = 0;
};

}  // namespace zyl
