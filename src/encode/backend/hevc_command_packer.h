// The HEVC packages of the three video-core generations and of the decode engine's encode path. Each writer places,
// maps and checks its caller's values: 1 when the package is in, 4 when it does not fit, 7 or 0 for a value that the
// package cannot carry.
#pragma once

#include <span>

#include "encode/backend/command_packer.h"

namespace zyl {

// The kinds of header unit that the picture management sends.
enum class HevcHeaderKind : uint32_t {
  AccessUnitDelimiter = 0,
  Vps = 1,
  Sps = 2,
  Pps = 3,
  ColorVolumeSei = 5,
  LightLevelSei = 6,
};

// One class for the four engines: what differs between them is the row of their engine.
class HevcPacker final : public SarnPackerCore<SarnHevcCommandPacker> {
 public:
  using SarnPackerCore::SarnPackerCore;

  Status PackSessionInfo(uint32_t sessionHandle, Surface* pSessionBuffer, uint32_t size) override;
  Status PackBitstreamBuffer(Surface* pBuffer, uint32_t size) override;

  Status PackSessionInit(Device& device, const SarnHevcSessionPackage& record) override;
  Status PackLayerControl(const SarnTemporalLayersPackage& record) override;
  Status PackSliceControl(const SarnHevcSliceControlPackage& record) override;
  Status PackCodingTools(const SarnHevcCodecToolsPackage& record) override;
  Status PackConfiguration(const SarnHevcEncodeTuningPackage& record) override;
  Status PackPreset(uint32_t preset) override;
  Status PackDeblocking(const SarnHevcLoopFilterPackage& record) override;
  Status PackEngineOption(uint32_t engineOption) override;

  Status PackRateControlLayerSelect(uint32_t layer) override;
  Status PackRateControlMethod(const RateControlMethodRecord& record) override;
  Status PackRateControlLayerInit(const SarnRateControlLayerInit& record) override;
  Status PackRateControlSessionInit(const RateControlSessionRecord& record) override;
  Status PackRateControlPerPicture(const RateControlPictureRecord& record) override;
  Status PackPreAnalysis(uint32_t value) override;

  Status PackEncodeContextBuffer(Surface* pBuffer, uint32_t size, const H264ContextLayout& layout) override;
  Status PackEfcBuffer(Surface* pBuffer, uint32_t size) override;
  Status PackInitialize() override;
  Status PackClose() override;
  Status PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) override;
  Status PackSliceHeaderTemplate(const SarnHevcSliceHeaderTemplate& record) override;
  Status PackEncodePicture(const HevcEncodePictureRecord& record) override;
  Status PackEncode() override;
  Status PackIntraRefresh(const H264IntraRefreshRecord& record) override;
  Status PackExtraOutputPicture(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackExtraInputBuffer(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackQpMap(uint32_t use, Surface* pSurface, uint32_t size) override;
  Status PackExtraOutputBuffer(uint32_t use, Surface* pSurface, uint32_t size) override;
  Status PackConversionSetup(const H264ConversionSetupRecord& record) override;
  Status PackColorSetup(const HevcColorSetupRecord& record) override;

  // The device's configuration decides how the decode engine is told the input's tiling.
  void SetSwizzledInput(bool swizzledInput) { m_swizzledInput = swizzledInput; }

 private:
  SarnGeneration Generation() const { return Engine().generation; }
  bool IsKesto() const { return Generation() == SarnGeneration::Kesto; }
  bool IsLater() const { return Generation() == SarnGeneration::Orva2 || Generation() == SarnGeneration::Orva3; }
  const HevcPackageIds& Ids() const { return Engine().hevc; }
  Status PackEncodePictureVideoCore(const HevcEncodePictureRecord& record, uint32_t type);
  Status PackEncodePictureKesto(const HevcEncodePictureRecord& record, uint32_t type);

  bool m_swizzledInput = false;
};

}  // namespace zyl
