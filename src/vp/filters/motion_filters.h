// The filters that estimate motion, and those that stabilise or convert the frame rate with it, as their callers see
// them.
#pragma once

#include <array>
#include <cstdint>

#include "core/blt/blt_filters.h"

namespace zyl {

class FrameQueue;
class Surface;
struct MotionLevelParams;
struct FrameRateConversionParams;
class VideoProcessParamsBlt;

// What motion estimation found in one frame.
struct MotionRecord {
  // A 4 x 4 warp, row by row, from positions of the output to positions of one frame, both measured from the picture's
  // centre in picture widths: floats 0, 1, 3 are a, b, tx and 4, 5, 7 c, d, ty of the affine map. Float 15 is 0 for a
  // frame that must not be shown; floats 2 and 6 carry the stabiliser's status and flag words for its overlay.
  using Model = std::array<float, 16>;

  // Which of `fields` belongs to the current frame, and how many frames motion estimation has measured.
  struct FieldPosition {
    int32_t current = 0;
    uint32_t count = 0;
  };

  std::array<Model, 7> models{};  // by age, the newest frame first
  // Motion fields of recent frames: planes of 16-byte block motions, one for each 8 x 8 block, row by row.
  std::array<const Surface*, 4> fields{};
  const FieldPosition* pPosition = nullptr;  // none while no field is measured
  float zoom = 0;                            // the part of the picture that stabilisation shows, from 0.1 to 1
  uint32_t delay = 0;                        // which of `models` belongs to the frame that is shown, 0 to 6
  uint32_t resultDelay = 0;                  // how many frames the measured motion lags the newest frame
  // A border that the picture carries, in rows and columns of the full frame, which the fusion leaves alone.
  PointF extraBorder{};
  bool extraBorderValid = false;
  float borderFade = 0;  // how much of the correction a border takes away, 0 to 1
  // The pyramid levels that the search measured, coarsest first, with their records and result surfaces.
  struct SearchedLevels {
    uint32_t top = 0;
    uint32_t bottom = 0;
    const std::array<Surface*, 10>* pResults = nullptr;
    const std::array<MotionLevelParams, 10>* pLevels = nullptr;
  };
  SearchedLevels searched;
  bool logoRequest = false;  // the stabiliser asks for its logo to be shown
  bool valid = false;        // the last estimation succeeded, so the frames may be fused
};

class MotionEstimationFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& picture, MotionRecord& motion, bool discontinuity) = 0;
};

class WarpFuseFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect, const MotionRecord& motion,
                         const VideoProcessParamsBlt& blt) = 0;
};

// Cleans a field of block-search results in place: one record of 8 words to a block, row by row from the plane's start.
class FrcMvfFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& field, uint32_t blocksX, uint32_t blocksY) = 0;
};

enum class FrcMode : uint32_t { None = 0, MotionCompensated = 1, Ver2 = 2 };

class FrcFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, FrameQueue& queue, Surface& dst, Surface& delayedFrame, const RectF& srcRect,
                         const FrameRateConversionParams& params) = 0;
  // Forgets the frames and vectors seen.
  virtual void Reset() = 0;
  // Without interpolation the delayed frame is passed on.
  virtual void SetEnabled(bool enable) = 0;

  virtual FrcMode GetFrcType() const = 0;
  // How many frames before the newest the caller takes from its queue for this cadence.
  virtual uint32_t GetFrameDelay(uint32_t cadence) const = 0;
  // Whether a new source frame enters at this point of the cadence.
  virtual bool IsNewFramePhase(uint32_t cadence, uint32_t phase) const = 0;
};

}  // namespace zyl
