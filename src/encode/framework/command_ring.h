// Submits a task's indirect buffer of firmware packages to an encode engine, with its surface addresses patched in.
#pragma once

#include <array>
#include <cstdint>

#include "core/cmd/cmd_buf_srv.h"
#include "core/cmd/engine.h"
#include "encode/framework/back_end.h"
#include "encode/framework/output_manager.h"

namespace zyl {

class CmdBuf;

class SarnCommandRing : public SarnFenceWaiter {
 public:
  SarnCommandRing() = default;
  SarnCommandRing(const SarnCommandRing&) = delete;
  SarnCommandRing& operator=(const SarnCommandRing&) = delete;
  virtual ~SarnCommandRing();

  // 0 to 2: which ring of the engine. Chosen before Initialize.
  void SetInstance(uint32_t instance) { m_instance = instance; }
  uint32_t GetInstance() const { return m_instance; }
  // How the kernel driver is told where an address's two words lie; the video-core engine's kinds by default.
  void SetAddressKinds(RelocationKind low, RelocationKind high) {
    m_lowKind = low;
    m_highKind = high;
  }

  // Finds the engine's command buffer by the device's encoder configuration and opens a scheduler context on it.
  Status Initialize(Device& device);
  // The same on the command buffer of a given engine slot.
  Status InitializeOn(Device& device, Engine engine);
  void Release(Device& device);
  Status RequireThroughput(Device& device, uint32_t throughput);
  Status ReleaseThroughput(Device& device);
  // The notices that the command-buffer service turns into scheduler parameters: the engine option, and a session's
  // opening and closing with its picture size.
  void SetSchedulerFlag(bool enable);
  void SetWorkloadInfo(const WorkloadInfo& workload);

  // Checks the whole buffer and every patch before anything reaches the command buffer.
  Status Submit(Device& device, const SarnCommandPacker& packer);
  // The same for a buffer of `size` bytes and its patches. The engine's reads of `pSynchronised`, the input picture,
  // wait for what other engines wrote there.
  Status Submit(Device& device, const void* pBuffer, uint32_t size, std::span<const PatchListEntry> patches,
                Surface* pSynchronised);

  // The engine's fence: the value it will reach after the work submitted so far, and a wait for a value.
  virtual Status SignalFence(uint32_t& value);
  Status WaitForFence(uint32_t value) override;

  uint32_t GetContextId() const { return m_session.id; }
  uint32_t GetEngineIndex() const { return m_engineIndex; }

 private:
  static bool CheckPatches(uint32_t size, std::span<const PatchListEntry> patches);

  EngineSession m_session{.id = 1};
  uint32_t m_instance = 0;
  uint32_t m_engineIndex = 0;
  CmdBuf* m_pCmdBuf = nullptr;
  RelocationKind m_lowKind = RelocationKind::EncodeAddressLow;
  RelocationKind m_highKind = RelocationKind::EncodeAddressHigh;
  std::array<uint32_t, kIndirectBufferBytes / 4> m_copy{};
};

}  // namespace zyl
