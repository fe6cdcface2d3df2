// The feature manager's decision core: it follows the adapter's streams and says which features run.
#pragma once

#include <cstdint>

#include "core/adapter/adapter_description.h"
#include "core/caps/capabilities.h"
#include "core/caps/stream_info.h"
#include "core/decode_types.h"
#include "runtime/status.h"

namespace zyl {

class Adapter;
class Device;

// The later chips' core sets clocks by the load; the older one picks among the decode engine's power states.
enum class CmCoreKind : uint32_t { PowerStates, BandwidthModel };

// Which of the features a chip has programs for.
struct CmAsic {
  uint32_t deinterlacers = 0;  // mode::kDeinterlace bits
  bool cadenceDetection = false;
  bool enhancements = false;
  bool overdrive = false;  // only the pixel program of the LCD overdrive can do it
};

// Any thread may call any operation.
class CMCoreInterface {
 public:
  virtual ~CMCoreInterface() = default;

  virtual Status Create(Adapter& adapter) = 0;

  // What the chip can do, what it can do now, what has been asked for, and what runs.
  virtual ModeRecord GetSupportedModes() const = 0;
  virtual ModeRecord GetAvailableModes() const = 0;
  virtual ModeRecord GetModeRequest() const = 0;
  virtual ModeRecord GetCurrentModeRecord() const = 0;
  // One capability's field of the running record, read without copying the rest.
  virtual uint32_t GetCurrentMode(Capability capability) const = 0;
  // Taken anew, from a count that no two decisions share, whenever the running record, the supported one or the
  // core's other answers about them may have changed; so what is decided from them can be kept while it stays the same.
  virtual uint64_t GetCurrentModesVersion() const = 0;
  virtual void UpdateSupportedModes(Device& device) = 0;
  virtual void UpdateAvailableModes(Device& device) = 0;
  virtual void UpdateCurrentModes(Device& device) = 0;
  // Above 1 when the chip can do more than scale and deinterlace.
  virtual uint32_t FindBestSupportedMode(Device& device) const = 0;

  virtual bool IsTestContextActive() const = 0;
  virtual bool IsSecondGenColorPath() const = 0;
  // Whether the running record asks for super-resolution in place of detail enhancement.
  virtual bool IsSuperResolutionOn() const = 0;
  virtual bool IsPlatformSupported() const = 0;
  virtual uint32_t GetDetileRequest() const = 0;
  virtual uint32_t GetOptionWord() const = 0;
  virtual uint32_t GetFeatureFlags() const = 0;
  // Whether some feature would change progressive video.
  virtual bool IsVideoProcessingActive() const = 0;
  virtual bool IsUnderlayOn(Device& device) const = 0;

  // Decoders. A stream is known by its handle.
  virtual Status RegisterVideoPlayback(Device& device, bool highDefinition) = 0;
  virtual void UnregisterVideoPlayback(Device& device) = 0;
  virtual Status RegisterDecodeStream(Device& device, const DecodePictureDesc& picture, uint32_t stream) = 0;
  virtual Status UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream) = 0;
  virtual Status UpdateDecodeDownsampling(Device& device, const DecodePictureDesc& output, uint32_t stream) = 0;
  virtual Status UnregisterDecodeStream(Device& device, uint32_t stream) = 0;
  // Gives the decode engine the power state or the clocks that its streams need.
  virtual void UpdatePerformanceMode(Device& device) = 0;

  // Video processors.
  virtual void NotifyVideoProcessCreated() = 0;
  virtual void NotifyVideoProcessDestroyed() = 0;
  virtual Status SetStreamInfoDX9(Device& device, const StreamInfo& info) = 0;
  virtual Status SetStreamInfoDX11(Device& device, const ProcessorStreamInfo& info) = 0;
  virtual Status SetStreamInfoPCOM(Device& device, const PcomStreamInfo& info) = 0;
  virtual uint32_t GetMainStreamIndex() const = 0;
  // While it is off, no enhancement runs.
  virtual void SetAutoProcessingOff(bool off) = 0;
  virtual void NotifyDemoModeEvent(DemoPhase phase) = 0;
  virtual void NotifyUnderlayState(Device& device, uint32_t state) = 0;

  // Whether a video is playing or being processed.
  virtual bool IsActive() const = 0;
  // The clocks to fall back to when the blits stop, in units of 10 kHz.
  virtual ClockLevel GetIdleClocks() const = 0;
};

}  // namespace zyl
