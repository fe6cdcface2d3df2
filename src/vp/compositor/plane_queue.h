// The planes of one view of a frame, from the bottom up, as the compositor keeps them until it composes.
#pragma once

#include <optional>
#include <vector>

#include "core/blt/color_conversion.h"
#include "core/surface/surface.h"
#include "core/video/video_process_params.h"
#include "zyl/pcom.h"

namespace zyl {

inline constexpr uint32_t kOpaqueAlpha = 255;

// Both bounds 0 is no key.
struct LumaKeyRange {
  uint8_t low = 0;
  uint8_t high = 0;

  friend bool operator==(const LumaKeyRange&, const LumaKeyRange&) = default;
};

struct PresentationTimes {
  int64_t start = 0;
  int64_t end = 0;

  friend bool operator==(const PresentationTimes&, const PresentationTimes&) = default;
};

struct PcomQueueNode {
  static PcomQueueNode FromRecord(Device& device, const PcomPlaneRecord& record, Surface* surface);
  static PcomQueueNode Background(const RectF& rect, uint32_t color);

  bool IsVideo() const { return kind == PcomPlaneKind::MainVideo || kind == PcomPlaneKind::SubVideo; }
  bool IsKeyed() const { return kind == PcomPlaneKind::SubVideo && lumaKey; }
  bool HidesWhatIsBelow() const;

  PcomPlaneKind kind = PcomPlaneKind::Graphics;
  Surface* surface = nullptr;  // null for a solid colour
  SampleIndex field = SampleIndex::Frame;
  Rect srcRect;
  Rect dstRect;  // on the display, before its rotation
  uint32_t rotation = 0;

  uint32_t alpha = kOpaqueAlpha;
  std::optional<LumaKeyRange> lumaKey;
  uint32_t fillColor = 0;
  bool opaque = false;   // whatever its pixels say
  bool derived = false;  // made by the compositor

  CscMatrix yuvMatrix{ColorSpaceId::Bt601Full};
  Matrix3x3 colorConversion = kIdentity3x3;

  // For the video-processing stage.
  std::optional<ProcAmp> procAmp;
  PresentationTimes times;
  float frameRate = 0;
  uint32_t cadence = 0;
};

using PcomPlaneQueue = std::vector<PcomQueueNode>;

ColorSpaceId SelectPlaneColorSpace(const PcomPlaneRecord& record, const Surface* surface);

// Whether a picture that does not name its colour space is taken for BT.709: those from above standard definition up
// to full high definition are.
bool IsHighDefinitionArea(const RectF& picture);

CadenceState CadenceStateOf(uint32_t cadence);

}  // namespace zyl
