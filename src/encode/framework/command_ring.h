// Submits a task's indirect buffer of firmware packages to an encode engine, with its surface addresses patched in.
#pragma once

#include <array>
#include <cstdint>

#include "core/cmd/cmd_buf_srv.h"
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

  // Finds the engine's command buffer by the device's encoder configuration and opens a scheduler context on it.
  Status Initialize(Device& device);
  void Release(Device& device);
  Status RequireThroughput(Device& device, uint32_t throughput);
  Status ReleaseThroughput(Device& device);

  // Checks the whole buffer and every patch before anything reaches the command buffer.
  Status Submit(Device& device, const SarnCommandPacker& packer);

  // The engine's fence: the value it will reach after the work submitted so far, and a wait for a value.
  virtual Status SignalFence(uint32_t& value);
  Status WaitForFence(uint32_t value) override;

  uint32_t GetContextId() const { return m_session.id; }
  uint32_t GetEngineIndex() const { return m_engineIndex; }

 private:
  bool CheckPatches(const SarnCommandPacker& packer, std::span<const PatchListEntry> patches) const;

  EngineSession m_session{.id = 1};
  uint32_t m_instance = 0;
  uint32_t m_engineIndex = 0;
  CmdBuf* m_pCmdBuf = nullptr;
  std::array<uint32_t, kIndirectBufferBytes / 4> m_copy{};
};

}  // namespace zyl
