// A compositor as the hosts see it, and the description of a blit of several streams.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/blt/csc_matrix.h"
#include "core/geometry.h"
#include "core/video/video_process_params.h"
#include "runtime/status.h"
#include "zyl/pcom.h"

namespace zyl {

class Device;
class Surface;

// What a compositor keeps for one eye of a stream from blit to blit: its video-process engines and its work surface.
class PcomEyeState {
 public:
  virtual ~PcomEyeState() = default;
  virtual void ReleaseResources(Device& device) = 0;
};

struct PcomFrame {
  Surface* surface = nullptr;  // never null in a blit
  int64_t start = 0;           // in units of 100 ns; both are 0 unless time stamps are switched on
  int64_t end = 0;
};

struct PcomEye {
  RectF sourceRect;  // as the application gave it: it may reach outside the surface
  PcomFrame current;
  std::vector<PcomFrame> past;  // both in the order of time
  std::vector<PcomFrame> future;
  std::unique_ptr<PcomEyeState> state;  // made by the compositor on first use; the host releases it
};

struct PcomLumaKey {
  float lower = 0;  // 0 to 1
  float upper = 0;
};

// The bits of `PcomStream::mirror`.
inline constexpr uint32_t kMirrorHorizontal = 0x1;
inline constexpr uint32_t kMirrorVertical = 0x2;

// One input of a blit. The host keeps the record, and fills it anew for every blit in which the stream takes part.
struct PcomStream {
  uint32_t index = 0;   // among the processor's streams
  bool isMain = false;  // the one that the feature manager counts as the video
  bool hasRightEye = false;
  std::array<PcomEye, 2> eyes;  // left, right

  SampleKind sampleKind = SampleKind::Progressive;
  DeinterlaceMode deinterlaceMode = DeinterlaceMode::Weave;
  bool bottomField = false;  // the field to show
  bool isFirstFrame = false;

  // Frame-rate conversion, for progressive video without stereo; otherwise all 0.
  bool repeatFrame = false;
  uint32_t rateConversion = 0;  // 0 none, 1 five frames from two, 2 two from one
  uint32_t cadencePhase = 0;

  RectF destinationRect;  // may reach outside the target
  uint32_t rotation = 0;  // degrees
  uint32_t mirror = 0;
  ColorDescription color;
  const HdrMetadata* hdr = nullptr;
  ProcAmp procAmp;
  std::optional<float> alpha;
  std::optional<PcomLumaKey> lumaKey;
  bool autoProcessingOff = false;
};

struct PcomBackground {
  std::array<float, 4> color{};  // R, G, B, A or Y, Cb, Cr, A; 0 to 1
  bool isYcbcr = false;
};

struct PcomStreamBlt {
  RectF targetRect;  // may reach outside the target
  bool stereo = false;
  std::array<Surface*, 2> targets{};  // left, and in stereo right
  std::optional<PcomBackground> background;
  ColorDescription color;
  const HdrMetadata* hdr = nullptr;
  std::span<PcomStream* const> streams;  // from back to front; may be empty
};

class PcomInterface {
 public:
  virtual ~PcomInterface() = default;

  // The Direct3D 9 protocol: Create once; then BeginFrame, QueuePlanes for each view, EndFrame and, with a ring,
  // Present.
  virtual PcomResult GetCaps(Device& device, const PcomCapsRequest& request, PcomCaps& caps) = 0;
  virtual PcomResult Create(Device& device, const PcomCreateRecord& record, PcomCreateResult& result,
                            uint32_t sourceId) = 0;
  // `target` is null when the frames go through the ring.
  virtual PcomResult BeginFrame(Device& device, const PcomBeginFrameRecord& record, Surface* target) = 0;
  // `surfaces` holds, plane by plane, what the host has found for the records' handles.
  virtual PcomResult QueuePlanes(Device& device, const PcomPlaneRequest& request, std::span<Surface* const> surfaces,
                                 uint32_t view) = 0;
  virtual PcomResult EndFrame(Device& device, const PcomEndFrameRecord& record) = 0;
  virtual PcomResult Present(Device& device, PcomPresentRecord& record) = 0;
  virtual PcomResult DrainPresentation(Device& device) = 0;
  // The main video's frame rate, if the last frame changed it.
  virtual std::optional<float> GetChangedFrameRate() const = 0;
  virtual uint32_t GetCreateFlags() const = 0;

  // Composes ready records at once, for the self-tests. Every record needs its surface.
  virtual PcomResult AddPlanes(Device& device, std::span<const PcomPlaneRecord> records,
                               std::span<Surface* const> surfaces, Surface& target, const RectF& rect) = 0;

  // For a host that brings every blit's target itself. Called once, in place of a creation with presentation.
  virtual void UseDirectTarget() = 0;
  // Without `compose` the one stream is processed straight into the target.
  virtual Status BltStreams(Device& device, const PcomStreamBlt& blt, bool compose) = 0;
  virtual void ReleaseResources(Device& device) = 0;
};

}  // namespace zyl
