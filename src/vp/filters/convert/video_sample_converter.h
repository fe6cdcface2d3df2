// Gives the tiled inputs of a blit linear copies, which have fields. A reference picture that stays in the blit's
// window is converted only once.
#pragma once

#include <array>
#include <span>

#include "core/blt/blt_filters.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/convert/sample_substitution.h"

namespace zyl {

// The main sample always; the others only when the blit takes its references from them.
inline bool NeedsConvertedCopy(const VideoProcessParamsBlt& blt, uint32_t index) {
  return blt.VideoSamples()[index].surface && (blt.futureFromLast || index == blt.referenceIndex);
}

class VideoSampleConverter final : public VpFilter {
 public:
  // After a failure, the samples converted so far stay replaced.
  Status ConvertSamples(Device& device, SampleSubstitution& samples, SurfaceFormatId format);

  Status Convert(Device& device, Surface& dst, Surface& src);
  Status ConvertPlanes(Device& device, Surface& dst, Surface& src);
  Status ConvertPlane(Device& device, const Plane* dst, const Plane* src);

  void ReleaseResources(Device& device) override;

 private:
  struct Copy {
    WorkSurface surface;
    const Surface* source = nullptr;  // with `sourceId`, what the surface holds
    uint64_t sourceId = 0;
    bool inUse = false;  // in the current blit
  };

  Copy* FindConverted(const VideoSample& sample, SurfaceFormatId format);
  Copy& ChooseSpare(Size size, SurfaceFormatId format);

  std::array<Copy, VideoProcessParamsBlt::kMaxSamples> m_copies;
  ConstantBuffer m_lumaGrid;
  ConstantBuffer m_chromaGrid;
};

}  // namespace zyl
