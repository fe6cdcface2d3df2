// Answers what the video processor can do with one kind of content.
#pragma once

#include <memory>
#include <optional>

#include "vp/vp_capabilities.h"
#include "zyl/d3d11/video_processor.h"

namespace zyl {

class Device;

// The indices of the rate conversions on offer.
enum class RateConversion : uint32_t { None = 0, FiveFromTwo = 1, TwoFromOne = 2 };

SampleKind ToSampleKind(dxx::FrameFormat format);

class VideoProcessorEnumDX11 {
 public:
  VideoProcessorEnumDX11(Device& device, const dxx::ContentDescription& content,
                         std::unique_ptr<VpCapabilities> pCapabilities);

  const dxx::ContentDescription& GetContent() const { return m_content; }
  DeinterlaceMode GetDeinterlaceMode() const { return m_deinterlaceMode; }

  // dxx::FormatSupport bits.
  uint32_t GetFormatSupport(DxgiFormat format) const;
  dxx::ProcessorCaps GetCaps(Device& device);
  std::optional<dxx::RateConversionCaps> GetRateConversionCaps(RateConversion index) const;
  static dxx::CustomRate GetCustomRate(RateConversion index);
  static std::optional<dxx::FilterRange> GetFilterRange(dxx::Filter filter);
  // Nothing when a format and its colour space do not go together.
  std::optional<bool> CheckVideoProcessorFormatConversion(const Device& device,
                                                          const dxx::FormatConversion& conversion) const;

 private:
  bool IsProgressive() const { return m_content.frameFormat == dxx::FrameFormat::Progressive; }
  bool TakesP010() const { return m_pVPCaps->IsExtraFormat(SurfaceFormatId::P010); }
  uint32_t CountRateConversions(Device& device) const;

  dxx::ContentDescription m_content;
  std::unique_ptr<VpCapabilities> m_pVPCaps;
  DeinterlaceMode m_deinterlaceMode;
  bool m_capsReportPending = true;
};

}  // namespace zyl
