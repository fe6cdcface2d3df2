// The recursive noise reducer of the pixel-shader lineage, for NV12 fields and frames.
#pragma once

#include <array>
#include <string_view>

#include "vp/filters/base/picture_history.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

namespace tweak {
inline constexpr std::string_view kDenoise = "Denoise";
inline constexpr std::string_view kDenoiseStrength = "DenoiseStrength";
}  // namespace tweak

class PelvarDenoiseFilter : public DenoiseFilter {
 public:
  Status Execute(Device& device, VpSharedServices& services, DeinterlaceSampleSet& samples) override;
  Status Execute(Device& device, VpSharedServices& services, Surface*& output, Surface& src, const RectF& dstRect,
                 const RectF& srcRect, bool toDestination) override;
  float GetNoiseLevel() const override { return m_noiseLevel; }
  void ReleaseResources(Device& device) override;

  // The difference, in 8-bit levels, from which a change counts as motion: 2 for a slider at 0, `knee` at its default
  // and 32 at 1.
  static float ThresholdFor(float slider, float knee);

 protected:
  // The new picture's weight is `slope` times the change plus `offset`, and at least `least`.
  struct Ramp {
    float slope, offset, least;
  };

  struct PlanePass {
    const Plane& output;
    const Plane& input;
    const Plane& history;
    bool updateHistory;
    Ramp ramp;
  };

  virtual Status BlendPlane(Device& device, const PlanePass& pass);

 private:
  struct Pass {
    Sample& output;
    Sample& input;
    Sample& history;
    bool updateHistory;  // as well as the output
    float threshold;
  };

  static constexpr int32_t kFields = 3;

  Status Blend(Device& device, const Pass& pass);
  Status ReadSlider(Device& device, VpSharedServices& services, float& slider);
  // The denoised field that lies `offset` fields after the current one.
  PictureHistory& FieldAt(int32_t offset) { return m_fields[(m_currentField + offset + kFields) % kFields]; }
  Status PrimeFields(Device& device, Sample& field);
  void ResetFields();

  std::array<PictureHistory, kFields> m_fields;
  int32_t m_currentField = 0;
  int32_t m_denoisedFields = 0;          // up to kFields
  const Sample* m_pLastField = nullptr;  // only compared, to notice a gap
  PictureHistory m_frame;
  float m_noiseLevel = 0;
};

}  // namespace zyl
