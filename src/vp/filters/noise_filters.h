// The filters that remove noise and compression artefacts or bring out detail, as their callers see them.
#pragma once

#include "core/blt/blt_filters.h"

namespace zyl {

struct DeinterlaceSampleSet;
struct MotionRecord;
class VpSharedServices;

// Blends each picture with the denoised one before it.
class DenoiseFilter : public VpFilter {
 public:
  // Before deinterlacing: may replace the previous, the current and the next field by denoised copies.
  virtual Status Execute(Device& device, VpSharedServices& services, DeinterlaceSampleSet& samples) = 0;
  // On a frame. Without `toDestination` it points `output` at its own result. Unless it answers `Ok`, the caller
  // produces the output itself.
  virtual Status Execute(Device& device, VpSharedServices& services, Surface*& output, Surface& src,
                         const RectF& dstRect, const RectF& srcRect, bool toDestination) = 0;
  virtual float GetNoiseLevel() const = 0;
};

// Measures the noise in the luma of the video, one frame late, without waiting for the GPU.
class NoiseEstimationFilter : public VpFilter {
 public:
  // The luma of each new frame or field, before the denoisers ask for the level.
  virtual Status PreservePlane(Device& device, Plane& plane) = 0;
  // While denoising adapts to the picture, replaces the strength by the smoothed level, from 0.32 to 1.
  virtual Status GetSmoothedNoiseLevel(Device& device, float& strength) = 0;
  virtual float GetLastSmoothedNoiseLevel() const = 0;
};

class MotionCompDenoiseFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, VpSharedServices& services, Surface& dst, Surface& src,
                         MotionRecord& motion) = 0;
  // Once for each frame, whether the filter runs on it or not.
  virtual void NoteFrame(Device& device) = 0;
};

class CompressionArtifactsFilter : public VpFilter {
 public:
  struct Detectors {
    bool blocking = false;
    bool mosquitoNoise = false;
    bool falseContours = false;

    friend bool operator==(const Detectors&, const Detectors&) = default;
  };

  virtual Status ExecuteDetectors(Device& device, Surface& src, const RectF& srcRect, PointF dstOrigin,
                                  Detectors detectors) = 0;
  // Luma and chroma each have their own input and output, since the stages around this one may touch only one.
  virtual Status ExecuteRemovers(Device& device, Surface& lumaDst, Surface& chromaDst, Surface& lumaSrc,
                                 Surface& chromaSrc, const RectF& srcRect, PointF dstOrigin) = 0;
};

// Removes false contours and mosquito noise in one pass.
class FcRemoveAndMnrFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect) = 0;
};

// Writes the luma only.
class DetailEnhanceFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect, PointF dstOrigin) = 0;
};

// Writes the luma only.
class DetailEnhanceVer2Filter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect) = 0;
};

enum class NominalRange : uint32_t;

// Sharpens, in place, the luma of a picture that was just enlarged by `scale`.
class SuperResolutionFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& surface, float scale, NominalRange range) = 0;
};

}  // namespace zyl
