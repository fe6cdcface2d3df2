// The combined HDR stage: one kernel a frame scales an HDR picture, converts it between YUV and RGB, maps its tones
// from the stream's luminance range to the display's and its gamut from the source's primaries to the destination's.
// The tables that the kernels read are rebuilt only when what they follow changes.
#pragma once

#include <array>
#include <optional>

#include "core/blt/csc_matrix.h"
#include "core/video/video_process_params.h"
#include "vp/filters/hdr/hdr_kernel_launcher.h"
#include "vp/filters/hdr/scaler_change_check.h"

namespace zyl {

// One frame, as the front filter has resolved it.
struct HdrFrame {
  Surface& dst;
  Surface& src;
  RectF dstRect;
  RectF srcRect;
  uint32_t streamTransfer = 0;  // a `TransferFunction`
  const HdrMetadata& stream;
  HdrMetadata& display;  // its flag is cleared once the matrices follow it
  const ColorDescription& source;
  const ColorDescription& destination;
  bool changed = false;  // the destination's format is new
  uint32_t flip = 0;
};

class HdrScalingFilter {
 public:
  Status ExecuteToRgb(Device& device, const HdrFrame& frame, const CscMatrix& matrix, uint32_t mode);
  Status ExecuteToYuv(Device& device, const HdrFrame& frame);
  void ReleaseResources(Device& device);

 private:
  enum class Path { RgbOut, RgbIn, P010In };

  Status UpdateState(Device& device, Path path, const Surface& dst, const RectF& dstRect, const RectF& srcRect,
                     const CscMatrix* pMatrix);
  Status Initialize(Device& device, const RectF& dstRect, const RectF& srcRect, const CscMatrix* pMatrix);
  Status InitializeRgbIn(Device& device, const RectF& dstRect, const RectF& srcRect, const CscMatrix* pMatrix);
  Status LoadTables(Device& device, std::initializer_list<HdrTable> tables);
  Status WriteCoefficients(Device& device);

  Status UpdateGamutMatrices(Device& device, const HdrFrame& frame);
  Status RefreshToneCurve(Device& device, const HdrMetadata& display, float sourceMax, float sourceMin);
  std::pair<float, float> SourceLuminance(const HdrFrame& frame, bool hlgRule) const;
  HdrLaunch LaunchOf(const HdrFrame& frame, const HdrFlagInputs& flags) const;

  // The state, the gamut matrices and the tone curve of a launch into YUV from P010 or from RGB.
  Status PrepareYuvOut(Device& device, const HdrFrame& frame, Path path);
  Status PrepareRgbIn(Device& device, const HdrFrame& frame);

  HdrGpuTables m_tables;

  // What the launch geometry and the tables were made for.
  bool m_initialised = false;
  std::optional<Path> m_path;
  ScalerChangeCheck m_inputs;
  bool m_gamutPending = false;
  float m_lastDisplayMax = 0;

  Float2 m_scale{};
  Uint2 m_globalSize{};
  Uint2 m_localSize{};
  uint32_t m_localBytes = 0;
  uint32_t m_localBytesCopy = 0;
  uint32_t m_rowsPerItem = 4;
  float m_sourceSpan = 0;
};

}  // namespace zyl
