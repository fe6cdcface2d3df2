// The one factory of all chips. What it makes is decided by the chip's row in the table.
#pragma once

#include <memory>

#include "chips/chip_variant.h"
#include "core/factory.h"

namespace zyl {

// Null for a chip that the driver does not know; an unknown revision of a known family is reported.
std::unique_ptr<Factory> CreateFactory(uint32_t familyId, uint32_t revision);

// One class serves every row of the table: a difference between chips is a value in the row or a
// branch on it, not a subclass. The methods are const and the only member is the reference to the
// row, so the factory keeps no record of what it has made. Where a method takes a Device, a device
// setting can have a say in the choice as well as the row.
class ChipFactory final : public Factory {
 public:
  // Keeps a reference and copies nothing, so the row must outlive the factory. CreateFactory meets
  // this by passing an element of the static table; a temporary ChipVariant would leave the
  // reference dangling.
  explicit ChipFactory(const ChipVariant& chip) : m_chip(chip) {}

  // chip_factory.cpp
  CmAsic CreateCmAsic() const override;
  // BandwidthModel gives an AFSCore, and any other kind a CMCore, so a newly added kind would get
  // the CMCore without a compile error.
  Owned<CMCoreInterface> CreateCmCore(CmCoreKind kind) const override;
  // Queued gives the queued strategy, and any other kind falls back to the passthrough one.
  Owned<CmStrategy> CreateCmStrategy(CmStrategyKind kind) const override;
  // Built from three parts of the row's encoder: capabilities, workarounds and the memory
  // remapping flag. A row that names no encoder passes the defaults of EncoderVariant.
  Owned<AsicCaps> CreateAsicCaps() const override;
  // A copy of the row's value. The second encoder is described apart from the capabilities that
  // CreateAsicCaps passes on, so a change to one does not reach the other.
  AsicCaps2 CreateAsicCaps2() const override { return m_chip.encoder.secondHevcEncoder; }
  Owned<LANTHEncoderHardwareConfig> CreateLanthEncoderHardwareConfig() const override;
  // The result can be null, unlike a choice between two classes: many families have no extension.
  Owned<AdapterExtension> CreateAdapterExtension() const override;
  Owned<Performance> CreatePerformance() const override;
  // The NW family gets its own trace description, and all later rows share the other one.
  Owned<ThreadTrace> CreateThreadTrace() const override;
  Owned<SelfTest> CreateShaderTest() const override;
  Owned<SelfTest> CreateFilterTest() const override;

  // factory_gpu.cpp
  Owned<Plane> CreatePlane() const override;
  Owned<CmdBuf> CreateCmdBuf(CmdBufSrv& service) const override;
  Owned<TilingManager> CreateTilingManager() const override;
  Owned<ShaderManagerBase> CreateShaderManager() const override;
  Owned<BorderColorTable> CreateBorderColor() const override;
  Owned<KolmObjectManager> CreateKolmObjectManager() const override;

  // factory_blit.cpp
  Owned<BltFilter> CreateBltFilter(Device& device) const override;
  // Takes no device because there is a single class for both lineages.
  Owned<SurfaceScaler> CreateHQScalingFilter() const override;
  // The device is needed for its EnableOCLShaders setting, which can move an earlier chip to the
  // compute version.
  Owned<ProcAmpFilter> CreateProcAmpFilter(Device& device) const override;
  Owned<SubstreamBlendFilter> CreateSubstreamBlendFilter(Device& device) const override;
  Owned<SubstreamBlendAndCscFilter> CreateSubstreamBlendAndCscFilter(Device& device) const override;
  // Returns the concrete Pelvar type, as there is no compute counterpart to choose.
  Owned<PelvarNv12SubstreamBlendFilter> CreateNv12SubstreamBlendFilter() const override;
  Owned<ComposeViewsFilter> CreateComposeViewsFilter(Device& device) const override;
  Owned<AnaglyphFilter> CreateAnaglyphFilter(Device& device) const override;

  // factory_decode.cpp
  Owned<KESTOSession> CreateKestoSession() const override;
  // Takes the family and revision from the collector and not from the row, so both must describe
  // the same chip.
  Owned<DecodeHWConfig> CreateDecodeHWConfig(const Registry& registry,
                                             const ResourceCollector& collector) const override;

  // factory_deinterlace.cpp
  Owned<Deinterlacer> CreateDeinterlacer() const override;
  Owned<DeinterlacingFilter> CreateBobDeinterlacingFilter(Device& device) const override;
  Owned<DeinterlacingFilter> CreateAdaptiveDeinterlacingFilter(Device& device) const override;
  Owned<DeinterlacingFilter> CreateMotionAdaptiveDeinterlacingFilter(Device& device) const override;
  Owned<DeinterlacingFilter> CreateDirMotionAdaptiveDeinterlacingFilter(Device& device) const override;
  Owned<DeinterlacingFilter> CreateDirectionalDeinterlacingFilter() const override;
  Owned<DeinterlacingFilter> CreatePelvarBobDeinterlacingFilter() const override;
  Owned<CadenceDetectionFilter> CreateCadenceDetectionFilter() const override;
  Owned<DenoiseFilter> CreateDenoiseFilter(Device& device) const override;
  Owned<LrtcFilter> CreateLrtcFilter() const override;

  // factory_enhance.cpp
  Owned<DetailEnhanceFilter> CreateDetailEnhanceFilter() const override;
  Owned<DetailEnhanceVer2Filter> CreateDetailEnhanceVer2Filter() const override;
  Owned<NoiseEstimationFilter> CreateNoiseEstimationFilter() const override;
  Owned<FcRemoveAndMnrFilter> CreateFcRemoveAndMnrFilter() const override;
  Owned<CompressionArtifactsFilter> CreateCompressionArtifactsFilter() const override;
  Owned<MotionCompDenoiseFilter> CreateMotionCompDenoiseFilter() const override;
  Owned<ColorEnhanceFilter> CreateColorEnhanceFilter() const override;
  Owned<ColorEnhanceFilter> CreateColorEnhanceFilter2() const override;
  Owned<VerticalChromaCorrectorFilter> CreateVerticalChromaCorrectorFilter() const override;
  Owned<GammaFilter> CreateGammaFilter() const override;
  Owned<DynamicContrastFilter> CreateDynamicContrastFilter() const override;
  Owned<DynamicContrastFilter> CreateDynamicContrastVer2Filter() const override;
  Owned<DynamicContrastGainFilter> CreateDynamicContrastGainFilter() const override;
  Owned<WarpFuseShader> CreateWarpFuseShader() const override;
  Owned<Overlay> CreateOverlay() const override;

  // factory_encode.cpp
  Owned<FunctionParser> CreateFunctionParser(uint32_t code) const override;
  bool ServesFunctionCode(uint32_t code) const override;

  // factory_scaling.cpp
  Owned<BltScaler> CreateScalingFilter() const override;
  Owned<SurfaceScaler> CreateTamsikScalingFilter(Device& device) const override;
  Owned<SuperResolutionFilter> CreateSuperResolutionFilter() const override;
  Owned<PyramidScalerFilter> CreatePyramidScalerFilter() const override;
  Owned<BlockSearchShader> CreateBlockSearchShader() const override;

  // factory_motion.cpp
  Owned<FrcFilter> CreateFrcMciFilter() const override;
  Owned<FrcFilter> CreateFrcVer2Filter() const override;
  Owned<FrcMvfFilter> CreateFrcMvfFilter() const override;
  Owned<MotionEstimationFilter> CreateMotionEstimationFilterVer2() const override;
  Owned<WarpFuseFilter> CreateWarpFuseFilterVer2() const override;

  // factory_vp.cpp
  Owned<VideoProcess> CreateVideoProcess() const override;
  Owned<VpCapabilities> CreateProcAmpCaps() const override;
  Owned<VideoSampleConverter> CreateVideoSampleConverter() const override;
  Owned<Yuy2ToNv12CsFilter> CreateYuy2ToNv12Filter() const override;

  // factory_compositor.cpp
  Owned<PcomInterface> CreatePcom(Device& device) const override;

  // Whether the filters, and the compositor, of the compute lineage serve the device, and not the pixel-shader ones.
  bool UsesComputeFilters(const Device& device) const;
  // Kept apart from UsesComputeFilters because each reads its own setting; the two surely agree
  // only from Lussen on, where the family alone decides.
  bool UsesComputeCompositor(const Device& device) const;

 private:
  // Not owned. The reference cannot be rebound, so a factory serves one chip for its whole life
  // and cannot be assigned to.
  const ChipVariant& m_chip;
};

}  // namespace zyl
