// The second HEVC encoder's way to the engine: its packages go to the decode engine's encode path, one ring or the
// low-latency one, with the addresses of the surfaces they name written in.
#pragma once

#include <span>

#include "encode/framework/command_ring.h"
#include "encode/hevcenc/hevc_enc_task.h"

namespace zyl {

class HevcEncCommandRing {
 public:
  static constexpr uint32_t kMaxDwords = 4096;

  explicit HevcEncCommandRing(bool lowLatency) : m_lowLatency(lowLatency) {}

  Status Initialize(Device& device);
  void Release(Device& device) { m_ring.Release(device); }
  uint32_t GetContextId() const { return m_ring.GetContextId(); }
  bool IsLowLatency() const { return m_lowLatency; }

  // Fail, with nothing submitted, for a buffer above 4,096 words or 64 patches, or a patch without a plane.
  Status Submit(Device& device, std::span<const uint32_t> words, std::span<const HevcEncAddressPatch> patches,
                Surface* pSynchronised);

 private:
  SarnCommandRing m_ring;
  bool m_lowLatency;
};

}  // namespace zyl
