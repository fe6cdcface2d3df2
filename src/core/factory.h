// Makes every object whose class depends on the chip. Each adapter has one; nothing else names a chip's classes.
#pragma once

#include <cstdint>

#include "core/owned.h"

namespace zyl {

// These classes are declared rather than included, so a change to one filter's header does not
// rebuild every user of the factory. Code that calls into a returned object has to include that
// object's own header.
class AnaglyphFilter;
class AsicCaps;
// Declared only, although CreateAsicCaps2 returns it by value: a declaration may do that, but a
// caller and an override need the full type.
struct AsicCaps2;
class BlockSearchShader;
class BltFilter;
class BltScaler;
class BorderColorTable;
class CadenceDetectionFilter;
class CMCoreInterface;
class CmdBuf;
class CmdBufSrv;
class CmStrategy;
class ColorEnhanceFilter;
class ComposeViewsFilter;
class CompressionArtifactsFilter;
class CopyFilter;
class DecodeHWConfig;
class Deinterlacer;
class DeinterlacingFilter;
class DenoiseFilter;
class DetailEnhanceFilter;
class DetailEnhanceVer2Filter;
class Device;
class DynamicContrastFilter;
class DynamicContrastGainFilter;
class FcRemoveAndMnrFilter;
class FrcFilter;
class FrcMvfFilter;
class FunctionParser;
class GammaFilter;
class KESTOSession;
class KolmObjectManager;
class LANTHEncoderHardwareConfig;
class LrtcFilter;
class MotionCompDenoiseFilter;
class MotionEstimationFilter;
class MotionSearchFilter;
class NoiseEstimationFilter;
class Overlay;
class PelvarNv12SubstreamBlendFilter;
class PcomInterface;
class Performance;
class Plane;
class ProcAmpFilter;
class PyramidScalerFilter;
class Registry;
class ResourceCollector;
class SelfTest;
class ShaderManagerBase;
class SubstreamBlendAndCscFilter;
class SubstreamBlendFilter;
class SuperResolutionFilter;
class SurfaceScaler;
class ThreadTrace;
class TilingManager;
class VerticalChromaCorrectorFilter;
class VideoProcess;
class VideoSampleConverter;
class VpCapabilities;
class WarpFuseFilter;
class WarpFuseShader;
class Yuy2ToNv12CsFilter;
struct CmAsic;
// The fixed underlying type lets both enums be passed by value without their enumerators being
// known here. It has to match the one in their definitions.
enum class CmCoreKind : uint32_t;
enum class CmStrategyKind : uint32_t;

// Its presence marks the chips whose display can take video as an underlay.
struct AdapterExtension {};

// An operation gives null when memory runs out, and where the chip has no such object.
class Factory {
 public:
  // Virtual, so that deleting a chip's factory through a Factory pointer runs the derived
  // destructor.
  virtual ~Factory() = default;

  // The adapter's and the device's own parts.
  virtual CmAsic CreateCmAsic() const = 0;
  // The default ignores the kind. An override can serve some kinds and return null for the rest,
  // so callers must test the result for each kind they ask for.
  virtual Owned<CMCoreInterface> CreateCmCore(CmCoreKind) const { return nullptr; }
  virtual Owned<CmStrategy> CreateCmStrategy(CmStrategyKind) const { return nullptr; }
  virtual Owned<AsicCaps> CreateAsicCaps() const { return nullptr; }
  // Pure, like CreateCmAsic, because a value has no null with which to say that the chip lacks it.
  // Every chip's factory must therefore supply both, while the other operations can be left at
  // their defaults.
  virtual AsicCaps2 CreateAsicCaps2() const = 0;
  // Device::InitEncoderSettings returns Fail on null.
  virtual Owned<LANTHEncoderHardwareConfig> CreateLanthEncoderHardwareConfig() const { return nullptr; }
  // AdapterExtension has no members, so the pointer itself is the answer: null means no underlay,
  // and there is nothing to read behind any other value.
  virtual Owned<AdapterExtension> CreateAdapterExtension() const { return nullptr; }
  // Optional by its signature but not for a device: Device::CreateServices fails the start on
  // null. The same holds for the shader manager, the border colours and the KolmObjectManager, so
  // a chip that is to run a device must override all four.
  virtual Owned<Performance> CreatePerformance() const { return nullptr; }
  virtual Owned<ThreadTrace> CreateThreadTrace() const { return nullptr; }
  // Both test operations return the same interface, so a caller can run either through RunTest and
  // differs only in which one it creates.
  virtual Owned<SelfTest> CreateShaderTest() const { return nullptr; }
  virtual Owned<SelfTest> CreateFilterTest() const { return nullptr; }

  // What talks to the GPU.
  virtual Owned<Plane> CreatePlane() const { return nullptr; }
  // Called once for each engine slot. The device keeps the service in the same slot and deletes
  // the buffer first, so a buffer may hold on to this reference for its whole life. Null makes
  // Device::Init fail.
  virtual Owned<CmdBuf> CreateCmdBuf(CmdBufSrv&) const { return nullptr; }
  // Null is accepted only when Setting::Palladium is on; otherwise the device does not start.
  virtual Owned<TilingManager> CreateTilingManager() const { return nullptr; }
  virtual Owned<ShaderManagerBase> CreateShaderManager() const { return nullptr; }
  virtual Owned<BorderColorTable> CreateBorderColor() const { return nullptr; }
  virtual Owned<KolmObjectManager> CreateKolmObjectManager() const { return nullptr; }

  // Decoding.
  virtual Owned<KESTOSession> CreateKestoSession() const { return nullptr; }
  // Takes the registry and the collector instead of a device, as the result belongs to the adapter
  // and is reached through Adapter::GetDecodeHWConfig. Device::HandleEvent tests it for null
  // before use.
  virtual Owned<DecodeHWConfig> CreateDecodeHWConfig(const Registry&, const ResourceCollector&) const {
    return nullptr;
  }

  // What serves the extension channel that was opened with this code; null for a code that none serves, and when it
  // cannot be allocated.
  virtual Owned<FunctionParser> CreateFunctionParser(uint32_t /*code*/) const { return nullptr; }
  // Answers without allocating anything, and so tells an unknown code from a lack of memory, which
  // CreateFunctionParser reports alike as null. A factory that overrides one should override the
  // other for the same codes.
  virtual bool ServesFunctionCode(uint32_t /*code*/) const { return false; }

  // The video-processing pipeline. An operation that takes the device chooses between the two filter lineages.
  virtual Owned<VideoProcess> CreateVideoProcess() const { return nullptr; }
  virtual Owned<VpCapabilities> CreateProcAmpCaps() const { return nullptr; }
  virtual Owned<Deinterlacer> CreateDeinterlacer() const { return nullptr; }
  virtual Owned<PcomInterface> CreatePcom(Device&) const { return nullptr; }
  virtual Owned<Overlay> CreateOverlay() const { return nullptr; }
  virtual Owned<VideoSampleConverter> CreateVideoSampleConverter() const { return nullptr; }
  virtual Owned<Yuy2ToNv12CsFilter> CreateYuy2ToNv12Filter() const { return nullptr; }

  // Deinterlacing filters.
  virtual Owned<DeinterlacingFilter> CreateBobDeinterlacingFilter(Device&) const { return nullptr; }
  virtual Owned<DeinterlacingFilter> CreateAdaptiveDeinterlacingFilter(Device&) const { return nullptr; }
  virtual Owned<DeinterlacingFilter> CreateMotionAdaptiveDeinterlacingFilter(Device&) const { return nullptr; }
  virtual Owned<DeinterlacingFilter> CreateDirMotionAdaptiveDeinterlacingFilter(Device&) const { return nullptr; }
  // This one and the next take no device, so they cannot choose a lineage per device. All six
  // deinterlacing operations return the same base class, so a caller can swap one for another once
  // it has the object.
  virtual Owned<DeinterlacingFilter> CreateDirectionalDeinterlacingFilter() const { return nullptr; }
  virtual Owned<DeinterlacingFilter> CreatePelvarBobDeinterlacingFilter() const { return nullptr; }
  virtual Owned<CadenceDetectionFilter> CreateCadenceDetectionFilter() const { return nullptr; }

  // Copying, scaling and blending.
  virtual Owned<BltFilter> CreateBltFilter(Device&) const { return nullptr; }
  virtual Owned<CopyFilter> CreateCopyFilter() const { return nullptr; }
  virtual Owned<BltScaler> CreateScalingFilter() const { return nullptr; }
  // Shares its return type with CreateHQScalingFilter, so the two results are interchangeable to a
  // caller, but only this one can depend on the device.
  virtual Owned<SurfaceScaler> CreateTamsikScalingFilter(Device&) const { return nullptr; }
  virtual Owned<SurfaceScaler> CreateHQScalingFilter() const { return nullptr; }
  virtual Owned<SuperResolutionFilter> CreateSuperResolutionFilter() const { return nullptr; }
  virtual Owned<SubstreamBlendFilter> CreateSubstreamBlendFilter(Device&) const { return nullptr; }
  virtual Owned<SubstreamBlendAndCscFilter> CreateSubstreamBlendAndCscFilter(Device&) const { return nullptr; }
  virtual Owned<PelvarNv12SubstreamBlendFilter> CreateNv12SubstreamBlendFilter() const { return nullptr; }
  virtual Owned<ComposeViewsFilter> CreateComposeViewsFilter(Device&) const { return nullptr; }
  virtual Owned<AnaglyphFilter> CreateAnaglyphFilter(Device&) const { return nullptr; }

  // Detail and noise.
  virtual Owned<DetailEnhanceFilter> CreateDetailEnhanceFilter() const { return nullptr; }
  virtual Owned<DetailEnhanceVer2Filter> CreateDetailEnhanceVer2Filter() const { return nullptr; }
  // The only operation in this group that takes the device; the others give the same class for
  // every device of the adapter.
  virtual Owned<DenoiseFilter> CreateDenoiseFilter(Device&) const { return nullptr; }
  virtual Owned<NoiseEstimationFilter> CreateNoiseEstimationFilter() const { return nullptr; }
  virtual Owned<MotionCompDenoiseFilter> CreateMotionCompDenoiseFilter() const { return nullptr; }
  virtual Owned<CompressionArtifactsFilter> CreateCompressionArtifactsFilter() const { return nullptr; }
  virtual Owned<FcRemoveAndMnrFilter> CreateFcRemoveAndMnrFilter() const { return nullptr; }

  // Colour and contrast.
  virtual Owned<ProcAmpFilter> CreateProcAmpFilter(Device&) const { return nullptr; }
  virtual Owned<ColorEnhanceFilter> CreateColorEnhanceFilter() const { return nullptr; }
  // Separate from CreateColorEnhanceFilter although the type is the same: a chip may override
  // either one alone, so a null from one says nothing about the other.
  virtual Owned<ColorEnhanceFilter> CreateColorEnhanceFilter2() const { return nullptr; }
  virtual Owned<VerticalChromaCorrectorFilter> CreateVerticalChromaCorrectorFilter() const { return nullptr; }
  virtual Owned<DynamicContrastFilter> CreateDynamicContrastFilter() const { return nullptr; }
  // Has the interface of the first version, so code that holds a DynamicContrastFilter need not
  // know which of the two it was given.
  virtual Owned<DynamicContrastFilter> CreateDynamicContrastVer2Filter() const { return nullptr; }
  virtual Owned<DynamicContrastGainFilter> CreateDynamicContrastGainFilter() const { return nullptr; }
  virtual Owned<GammaFilter> CreateGammaFilter() const { return nullptr; }
  virtual Owned<LrtcFilter> CreateLrtcFilter() const { return nullptr; }

  // Motion estimation, stabilisation and frame-rate conversion.
  virtual Owned<MotionEstimationFilter> CreateMotionEstimationFilterVer2() const { return nullptr; }
  virtual Owned<MotionSearchFilter> CreateMotionEstimationFullSearchFilter() const { return nullptr; }
  virtual Owned<BlockSearchShader> CreateBlockSearchShader() const { return nullptr; }
  virtual Owned<PyramidScalerFilter> CreatePyramidScalerFilter() const { return nullptr; }
  virtual Owned<WarpFuseShader> CreateWarpFuseShader() const { return nullptr; }
  virtual Owned<WarpFuseFilter> CreateWarpFuseFilterVer2() const { return nullptr; }
  virtual Owned<FrcMvfFilter> CreateFrcMvfFilter() const { return nullptr; }
  // This and CreateFrcVer2Filter both yield an FrcFilter, so the choice between them is made at
  // creation and the code that runs the filter can stay the same.
  virtual Owned<FrcFilter> CreateFrcMciFilter() const { return nullptr; }
  virtual Owned<FrcFilter> CreateFrcVer2Filter() const { return nullptr; }
};

}  // namespace zyl
