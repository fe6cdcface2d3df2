// What the video-process engine can do with a given input. The hosts pass its answers on to applications.
#pragma once

#include <cstdint>
#include <optional>

#include "core/blt/csc_matrix.h"
#include "core/surface/formats.h"
#include "core/video/video_process_params.h"
#include "runtime/fixed_list.h"

namespace zyl {

struct VideoProcessorDescription {
  DeinterlaceMode mode = DeinterlaceMode::Weave;
  SurfaceFormatId inputFormat = SurfaceFormatId::Nv12;
  SurfaceFormatId renderTargetFormat = SurfaceFormatId::Invalid;
};

// One bit each, so that a set of them is a word.
enum class ProcAmpProperty : uint32_t { Brightness = 1, Contrast = 2, Hue = 4, Saturation = 8 };
inline constexpr uint32_t kAllProcAmpProperties = 0xF;

struct ProcAmpRange {
  float minimum;
  float maximum;
  float defaultValue;
  float step;
};

// The operation and technology words are those of the DXVA2 processor capabilities.
class VpCapabilities {
 public:
  using FormatList = FixedList<SurfaceFormatId, 2>;

  explicit VpCapabilities(bool takesP010) : m_takesP010(takesP010) {}

  static bool IsDeinterlaceModeSupported(DeinterlaceMode mode, SurfaceFormatId inputFormat);
  // An input format beyond those that every chip takes.
  bool IsExtraFormat(SurfaceFormatId format) const { return m_takesP010 && format == SurfaceFormatId::P010; }

  // Both are empty when the description's mode does not suit its input.
  FormatList GetRenderTargets(const VideoProcessorDescription& description) const;
  FormatList GetSubStreamFormats(const VideoProcessorDescription& description) const;
  static SurfaceFormatId GetRenderTargetFormat(const VideoProcessorDescription& description) {
    return description.renderTargetFormat;
  }

  static uint32_t GetPastFrameCount(DeinterlaceMode mode);
  static uint32_t GetFutureFrameCount(DeinterlaceMode mode);
  static uint32_t GetDeinterlaceTechnology(DeinterlaceMode mode);
  uint32_t GetProcAmpCaps(SurfaceFormatId inputFormat) const;
  uint32_t GetOperations(SurfaceFormatId inputFormat) const;
  static constexpr uint32_t GetInputPool() { return 3; }
  static constexpr uint32_t GetNoiseFilterTechnology() { return 0; }
  static constexpr uint32_t GetDetailFilterTechnology() { return 0; }

  static std::optional<ProcAmpRange> GetProcAmpRange(ProcAmpProperty property);
  static constexpr ProcAmp GetProcAmpDefaults() { return {}; }

 private:
  bool IsVideo(SurfaceFormatId format) const;

  bool m_takesP010;
};

}  // namespace zyl
