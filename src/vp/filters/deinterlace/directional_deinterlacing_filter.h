// The best deinterlacing filter of the older chips: compute passes along edges, then across five fields. It always
// makes the whole frame, of NV12 only.
#pragma once

#include <array>

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/deinterlace/deinterlacing_filter.h"

namespace zyl {

class OldivarDirectionalDeinterlacingFilter final : public DeinterlacingFilter {
 public:
  OldivarDirectionalDeinterlacingFilter() : DeinterlacingFilter(Window::FiveFields) {}

  Status Execute(Device& device, const FieldJob& job) override;
  void ReleaseResources(Device& device) override;

 private:
  // Everything that the buffers' sizes and contents follow from. Pitches are the output's, in words.
  struct Shape {
    Size field;
    uint32_t lumaPitch = 0;
    uint32_t chromaPitch = 0;

    bool operator==(const Shape&) const = default;
  };

  // What a top and a bottom field each have for themselves.
  struct Parity {
    ConstantBuffer spatial, warmUp, temporal, chroma, pulldown;
    std::array<WorkSurface, 2> histories;
  };

  static constexpr uint32_t kWarmUpFields = 5;

  Status AllocateResources(Device& device, const Shape& shape);
  Status AllocateBuffers(Device& device);
  Status SetupOCLAibInfo(Device& device);
  Status SetupOCLDataArguments(Device& device, bool bottomField);

  Status DetectPulldown(Device& device, const FieldJob& job);
  Status DeinterlaceLuma(Device& device, const FieldJob& job);
  Status DeinterlaceChroma(Device& device, const FieldJob& job);

  Shape m_shape;  // empty while nothing is allocated
  ConstantBuffer m_lumaGrid, m_chromaGrid, m_pulldownGrid;
  std::array<Parity, 2> m_parities;
  WorkSurface m_directions;  // from the spatial pass to the temporal one
  WorkSurface m_edges;       // from the temporal pass to that of the chroma
  WorkSurface m_pulldownStatistics;
  uint64_t m_fieldCount = 0;
};

}  // namespace zyl
