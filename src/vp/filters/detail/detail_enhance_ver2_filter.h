// Sharpens the luma of a frame with two compute kernels: one measures a Laplacian-of-Gaussian response and the range of
// each pixel's neighbours, the other adds the response back within that range.
#pragma once

#include "shaders/kernels/detail.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

// The four kernels, as the filter launches them. An image texel holds four pixels of an 8-bit plane.
class MoravelKolmDetailEnhanceKernel {
 public:
  struct Measures {
    const Plane& log;
    const Plane& maximum;
    const Plane& minimum;
  };

  static Status CalculateLoGandRange(Device& device, const Plane& source, const Measures& measures);
  static Status CalculateLoGandRange11x11(Device& device, const Plane& source, const Measures& measures,
                                          const Plane& weights);
  static Status CalculateLoGandRange11x11SD(Device& device, const Plane& source, const Measures& measures,
                                            const Plane& weights);
  static Status Enhancement(Device& device, const Plane& source, const Measures& measures, const Plane& dest,
                            const DetailParameters& parameters);
};

class MoravelDetailEnhanceVer2Filter final : public DetailEnhanceVer2Filter {
 public:
  ~MoravelDetailEnhanceVer2Filter() override;

  // Fails, running nothing, for an empty rectangle.
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect) override;
  void ReleaseResources(Device& device) override;

  Status AllocateResources(Device& device, const Surface& source);
  // From the control centre's detail level, the features on, the sizes and the tuning tool. False, leaving them as
  // they were, when a rectangle is empty.
  bool UpdateParameters(Device& device, const RectF& outputRect, const RectF& inputRect);
  const DetailParameters& GetParameters() const { return m_parameters; }

 private:
  enum class Mode { Simple, Advanced, AdvancedSd };

  Mode ChooseMode(Device& device) const;
  MoravelKolmDetailEnhanceKernel::Measures GetMeasures() const;
  void PrintParameters(Device& device, Surface& dst, const Surface& src) const;

  float m_sigma = 0.35f;
  Size m_size{};
  DetailParameters m_parameters{};
  WorkSurface m_log;
  WorkSurface m_maximum;
  WorkSurface m_minimum;
  ConstantBuffer m_kernel{484 * sizeof(float)};  // the 11 x 11 weights, row by row
};

}  // namespace zyl
