// The factory's enhancement filters, and the overlay.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "vp/filters/color/color_enhance_filter.h"
#include "vp/filters/color/dynamic_contrast_ver2_filter.h"
#include "vp/filters/color/gamma_filter.h"
#include "vp/filters/color/moravel_color_enhance_filter.h"
#include "vp/filters/color/oldivar_dynamic_contrast_filter.h"
#include "vp/filters/color/silver_dc_filter.h"
#include "vp/filters/color/vertical_chroma_corrector_filter.h"
#include "vp/filters/denoise/motion_comp_denoise_filter.h"
#include "vp/filters/detail/detail_enhance_filter.h"
#include "vp/filters/detail/detail_enhance_ver2_filter.h"
#include "vp/filters/noise/compression_artifacts_filter.h"
#include "vp/filters/noise/fc_remove_and_mnr_filter.h"
#include "vp/filters/noise/noise_estimation_filter.h"
#include "vp/filters/passes/warp_fuse_shader.h"
#include "vp/overlay/overlay.h"

namespace zyl {

Owned<DetailEnhanceFilter> ChipFactory::CreateDetailEnhanceFilter() const {
  return Make<OldivarDetailEnchanceFilter>();
}

// From the compute generation on, the chips carry none of these filters' kernels or programs.
Owned<DetailEnhanceVer2Filter> ChipFactory::CreateDetailEnhanceVer2Filter() const {
  return m_chip.family < family::kLussen ? Make<MoravelDetailEnhanceVer2Filter>() : nullptr;
}

Owned<NoiseEstimationFilter> ChipFactory::CreateNoiseEstimationFilter() const {
  return Make<MoravelNoiseEstimationFilter>();
}

Owned<FcRemoveAndMnrFilter> ChipFactory::CreateFcRemoveAndMnrFilter() const {
  return m_chip.family < family::kLussen ? Make<MoravelFCRemoveAndMNRFilter>() : nullptr;
}

Owned<CompressionArtifactsFilter> ChipFactory::CreateCompressionArtifactsFilter() const {
  return m_chip.family < family::kLussen ? Make<MoravelCompressionArtifactsFilter>() : nullptr;
}

// Its programs end with the generation before Ostvald.
Owned<MotionCompDenoiseFilter> ChipFactory::CreateMotionCompDenoiseFilter() const {
  return m_chip.family < family::kOstvald ? Make<OldivarMotionCompDenoiseFilter>() : nullptr;
}

Owned<ColorEnhanceFilter> ChipFactory::CreateColorEnhanceFilter() const { return Make<TamsikColorEnhanceFilter>(); }

// The second feature set's; the compute generation carries none of its programs.
Owned<ColorEnhanceFilter> ChipFactory::CreateColorEnhanceFilter2() const {
  return m_chip.family >= family::kJx && m_chip.family < family::kLussen ? Make<MoravelColorEnhanceFilter>() : nullptr;
}

// The compute generation carries no gamma kernel.
Owned<GammaFilter> ChipFactory::CreateGammaFilter() const {
  return m_chip.family >= family::kLussen ? nullptr : Make<MoravelGammaFilter>();
}

// Its program came with the compute generation's first table, and went with the second.
Owned<VerticalChromaCorrectorFilter> ChipFactory::CreateVerticalChromaCorrectorFilter() const {
  if (m_chip.shaders.table == ShaderTable::Jorvale || m_chip.family >= family::kLussen) return nullptr;
  return Make<MoravelVerticalChromaCorrectorFilter>();
}

// Later chips carry none of its programs, but take the compute-programs filter where it has them.
Owned<DynamicContrastFilter> ChipFactory::CreateDynamicContrastFilter() const {
  return Make<OldivarDynamicContrastHistFilter>();
}

// Its compute programs come with the second feature set and go with the compute generation.
Owned<DynamicContrastFilter> ChipFactory::CreateDynamicContrastVer2Filter() const {
  return m_chip.family >= family::kJx && m_chip.family < family::kLussen ? Make<OldivarDynamicContrastVer2Filter>()
                                                                         : nullptr;
}

// The deinterlacer's two-frame luma filter came with the second feature set.
Owned<DynamicContrastGainFilter> ChipFactory::CreateDynamicContrastGainFilter() const {
  return m_chip.family >= family::kJx ? Make<RuskelSilverDcFilter>() : nullptr;
}

Owned<WarpFuseShader> ChipFactory::CreateWarpFuseShader() const {
  // Family 135 fills the border by its programs alone; 130 and the later families can run kernels instead.
  const uint32_t f = m_chip.family;
  return Make<WarpFuseShader>(WarpFuseShader::BorderFill{.singleFrame = f >= family::kJx,
                                                         .byKernel = f == family::kJx || f >= family::kOstvald});
}

Owned<Overlay> ChipFactory::CreateOverlay() const {
  return Make<Overlay>(m_chip.family == family::kNw ? kEarlyBrescaOverlay : kBrescaOverlay);
}

}  // namespace zyl
