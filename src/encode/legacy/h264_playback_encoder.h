// The replay encoder: instead of coding the client's pictures it sends a captured command stream of the older engine
// again, from files in the current folder, with this session's buffers in place of the captured session's. Each
// Encode sends the captured tasks up to and including the next one that came with an input picture.
#pragma once

#include <memory>

#include "encode/legacy/h264_full_encoder.h"

namespace zyl {

class LANTHCommandRingPlayback;
class LANTHTaskManagerH264FullPlayback;

class LANTHEncoderH264FullPlayback final : public LANTHEncoderH264Full {
 public:
  // The session file: {u32 width, u32 height, u32 1 for a field capture}.
  static constexpr const char* kSessionFile = "lanthSessionInitParams.bin";

  // Reads the session file and starts the replay; null and the status when either fails.
  static LanthStatus LoadSessionInitParams(Device& device, std::unique_ptr<LANTHEncoderH264Full>& pEncoder);

  explicit LANTHEncoderH264FullPlayback(const LanthFullSetup& setup) : LANTHEncoderH264Full(setup) {}

  LanthStatus Initialize(Device& device) override;
  // The captured stream carries its own configuration.
  LanthStatus UpdateConfig(Device&, const LanthConfiguration&) override { return LanthStatus::Ok; }
  LanthStatus Encode(Device& device, std::span<const LanthEncodeItem> items, uint32_t& id) override;
  // A replay has no reference manager to start again.
  LanthStatus ReInitialize(Device&, const LanthReInitRecord&) override { return LanthStatus::Fail; }

 private:
  LanthStatus SubmitReplayTask(Device& device, uint32_t& id);

  LANTHCommandRingPlayback* m_pPlaybackRing = nullptr;
  LANTHTaskManagerH264FullPlayback* m_pPlaybackManager = nullptr;
};

}  // namespace zyl
