// The conversion stage of the separate HDR road: a P010 picture scaled by four-tap polyphase filters into linear
// half-float RGB, its tones optionally mapped by the PQ codes of the two displays or by a table.
#pragma once

#include <array>
#include <optional>

#include "core/blt/csc_matrix.h"
#include "core/video/video_process_params.h"
#include "shaders/kernels/hdr.h"
#include "shaders/vectors.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/hdr/scaler_change_check.h"

namespace zyl {

class P010ToRgbF16HdrFilter {
 public:
  struct Job {
    Surface& dst;
    Surface& src;
    RectF dstRect;
    RectF srcRect;
    const CscMatrix* pMatrix = nullptr;
    uint32_t transfer = 0;  // a `TransferFunction`
    const HdrMetadata* pStream = nullptr;
    const HdrMetadata* pDisplay = nullptr;
    float outputPeak = 1;  // of 10,000 cd/m²: 125 gives scRGB, whose 1 is 80 cd/m²
    bool toneMap = false;
    const Surface* pLut = nullptr;  // a table of PQ codes
  };

  Status Execute(Device& device, const Job& job);
  void ReleaseResources(Device& device);

 private:
  Status UpdateState(Device& device, const Job& job);
  Status Initialize(Device& device, const Job& job);
  Status RunPolyphaseCscKernel(Device& device, const Job& job, float exponent);

  bool m_initialised = false;
  ScalerChangeCheck m_inputs;

  ConstantBuffer m_coefficients;
  ConstantBuffer m_matrix{256};

  std::array<float, 4> m_luminances{};  // as last encoded: stream maximum and minimum, display maximum and minimum
  PqLuminances m_pqLuminances;
  Float2 m_scale{};
  Uint2 m_globalSize{};
  uint32_t m_localRowOffset = 0;
  float m_sourceSpan = 0;
};

}  // namespace zyl
