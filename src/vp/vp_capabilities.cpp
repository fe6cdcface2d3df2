#include "vp/vp_capabilities.h"

namespace zyl {
namespace {

using enum DeinterlaceMode;
using enum SurfaceFormatId;

constexpr uint32_t kBobVerticalStretch = 0x2;
constexpr uint32_t kPixelAdaptive = 0x40;

enum Operation : uint32_t {
  kYuvToRgb = 0x1,
  kStretchX = 0x2,
  kStretchY = 0x4,
  kSubRects = 0x10,
  kSubStreams = 0x20,
  kSubStreamsExtended = 0x40,
  kYuvToRgbExtended = 0x80,
  kConstriction = 0x200,
};

bool IsCommonVideo(SurfaceFormatId format) { return IsAnyOf(format, Nv12, Yuy2, Uyvy); }

bool LooksAhead(DeinterlaceMode mode) { return IsAnyOf(mode, MotionAdaptive, VectorAdaptive, EnhancedVectorAdaptive); }

}  // namespace

bool VpCapabilities::IsVideo(SurfaceFormatId format) const { return IsCommonVideo(format) || IsExtraFormat(format); }

bool VpCapabilities::IsDeinterlaceModeSupported(DeinterlaceMode mode, SurfaceFormatId inputFormat) {
  if (IsAnyOf(mode, Bob, Adaptive)) return IsCommonVideo(inputFormat);
  return mode == Weave || (LooksAhead(mode) && inputFormat == Nv12);
}

VpCapabilities::FormatList VpCapabilities::GetRenderTargets(const VideoProcessorDescription& description) const {
  const SurfaceFormatId input = description.inputFormat;
  if (!IsDeinterlaceModeSupported(description.mode, input)) return {};
  if (IsVideo(input)) return {Xrgb8888, input};
  return input == Xrgb8888 ? FormatList{Xrgb8888} : FormatList{};
}

VpCapabilities::FormatList VpCapabilities::GetSubStreamFormats(const VideoProcessorDescription& description) const {
  const bool blends =
      IsDeinterlaceModeSupported(description.mode, description.inputFormat) && IsVideo(description.inputFormat);
  return blends ? FormatList{Ayuv8888} : FormatList{};
}

uint32_t VpCapabilities::GetPastFrameCount(DeinterlaceMode mode) {
  return mode == Adaptive || LooksAhead(mode) ? 1 : 0;
}

uint32_t VpCapabilities::GetFutureFrameCount(DeinterlaceMode mode) { return LooksAhead(mode) ? 1 : 0; }

uint32_t VpCapabilities::GetDeinterlaceTechnology(DeinterlaceMode mode) {
  if (mode == Bob) return kBobVerticalStretch;
  return mode == Adaptive || LooksAhead(mode) ? kPixelAdaptive : 0;
}

uint32_t VpCapabilities::GetProcAmpCaps(SurfaceFormatId inputFormat) const {
  return IsVideo(inputFormat) ? kAllProcAmpProperties : 0;
}

uint32_t VpCapabilities::GetOperations(SurfaceFormatId inputFormat) const {
  if (inputFormat == Xrgb8888) return kStretchX | kStretchY;
  if (!IsVideo(inputFormat)) return 0;
  return kYuvToRgb | kStretchX | kStretchY | kSubRects | kSubStreams | kSubStreamsExtended | kYuvToRgbExtended |
         kConstriction;
}

std::optional<ProcAmpRange> VpCapabilities::GetProcAmpRange(ProcAmpProperty property) {
  switch (property) {
    case ProcAmpProperty::Brightness: return ProcAmpRange{-100, 100, 0, 0.1f};
    case ProcAmpProperty::Contrast: return ProcAmpRange{0, 2, 1, 0.01f};
    case ProcAmpProperty::Hue: return ProcAmpRange{-180, 180, 0, 1};
    case ProcAmpProperty::Saturation: return ProcAmpRange{0, 3, 1, 0.01f};
  }
  return std::nullopt;
}

}  // namespace zyl
