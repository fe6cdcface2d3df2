// The feature manager's front end: everything that tells it of a change comes through here.
#pragma once

#include <cstdint>
#include <span>

#include "core/caps/stream_info.h"
#include "core/decode_types.h"
#include "runtime/status.h"

namespace zyl {

class Adapter;
class Device;
class VideoProcessParamsBlt;

enum class CmStrategyKind : uint32_t { Queued = 2, Passthrough = 3 };

class CmStrategy {
 public:
  virtual ~CmStrategy() = default;

  // Fails when the adapter lacks what this kind of front end runs on.
  virtual Status Initialize(Adapter& adapter) = 0;
  // Makes the capability manager's core.
  virtual Status Create() = 0;
  virtual void Release() = 0;

  virtual void AttachDevice(Device& device) = 0;
  // Nothing refers to the device once this returns.
  virtual void DetachDevice(Device& device) = 0;

  // Decoders. A stream is known by its handle.
  virtual Status RegisterVideoPlayback(Device& device, bool highDefinition) = 0;
  virtual void UnregisterVideoPlayback(Device& device) = 0;
  virtual Status RegisterDecodeStream(Device& device, const DecodeCreateParams& params, uint32_t stream) = 0;
  virtual Status UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream) = 0;
  virtual Status UpdateDecodeDownsampling(Device& device, const DecodePictureDesc& output, uint32_t stream) = 0;
  virtual void UnregisterDecodeStream(Device& device, uint32_t stream) = 0;
  virtual void NotifyDecodeActivity(Device& device) = 0;

  // Video processors and compositors.
  virtual void NotifyVideoProcessCreated() = 0;
  virtual void NotifyVideoProcessDestroyed() = 0;
  virtual void SetStreamInfoDX9(Device& device, const VideoProcessParamsBlt& blt, const Surface& target) = 0;
  virtual void SetStreamInfoDX11(Device& device, std::span<const ProcessorStream> streams, const Surface& target) = 0;
  virtual void SetStreamInfoPCOM(Device& device, const PcomStreamInfo& info) = 0;
  // The modes do not change between these two.
  virtual void NotifyBltStarted(Device& device) = 0;
  virtual void NotifyBltCompleted(Device& device) = 0;
  virtual void NotifyDemoModeEvent(Device& device, DemoPhase phase) = 0;
  virtual void NotifyFilterBegin() = 0;
  virtual void NotifyFilterEnd() = 0;

  // The kernel-mode driver's poll events.
  virtual void NotifyPowerEvent(Device& device) = 0;       // power policy or power source
  virtual void NotifyPavoEvent(Device& device) = 0;        // control-centre settings
  virtual void NotifyTargetInfoEvent(Device& device) = 0;  // displays
  virtual void NotifyUnderlayEvent(Device& device) = 0;
  virtual void NotifyWorkloadEvent(Device& device, uint32_t value) = 0;
  virtual void NotifyKestoPowerStateChanged(Device& device) = 0;

  // An encode session of the older engine gets the next number of a process-wide count; the front ends keep nothing
  // else of it, neither the display flag nor the picture size nor the memory estimate.
  uint32_t RegisterEncodeSession(bool display, uint32_t width, uint32_t height, uint64_t memoryEstimate);
};

}  // namespace zyl
