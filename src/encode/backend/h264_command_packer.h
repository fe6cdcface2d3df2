// The H.264 packages of the three video-core generations. Each writer places, maps and checks its caller's values:
// 1 when the package is in, 4 when it does not fit, 7 or 0 for a value that the package cannot carry.
#pragma once

#include <span>

#include "encode/backend/command_packer.h"
#include "encode/backend/h264_package_records.h"

namespace zyl {

// The kinds of header unit that the picture management sends.
enum class HeaderUnitKind : uint32_t { AccessUnitDelimiter = 0, Sps = 1, Pps = 2, Prefix = 3, Sei = 4 };

// One class for the three generations: what differs between them is the row of their engine.
class VideoCoreH264Packer final : public SarnPackerCore<SarnH264CommandPacker> {
 public:
  using SarnPackerCore::SarnPackerCore;

  Status PackBitstreamBuffer(Surface* pBuffer, uint32_t size) override;
  Status PackSessionInit(const SarnH264SessionPackage& record) override;
  Status PackParameterPairA(const SarnTemporalLayersPackage& record) override;
  Status PackParameterPairB(const SarnH264SliceControlPackage& record) override;
  Status PackParameterRecord(const SarnH264CodecToolsPackage& record) override;
  Status PackConfiguration(const SarnH264EncodeTuningPackage& record) override;
  Status PackPreset(uint32_t preset) override;
  Status PackParameterTriple(const SarnH264LoopFilterPackage& record) override;
  Status PackParameterValue(uint32_t value) override;

  Status PackEncodeContextBuffer(Surface* pBuffer, uint32_t size, const H264ContextLayout& layout) override;
  Status PackEfcBuffer(Surface* pBuffer, uint32_t size) override;
  Status PackInitialize() override;
  Status PackClose() override;
  Status PackRateControlLayerSelect(uint32_t layer) override;
  Status PackRateControlMethod(const RateControlMethodRecord& record) override;
  Status PackRateControlLayerInit(const SarnRateControlLayerInit& record) override;
  Status PackRateControlSessionInit(const RateControlSessionRecord& record) override;
  Status PackRateControlPerPicture(const RateControlPictureRecord& record) override;
  Status PackPreAnalysis(uint32_t value) override;
  Status PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) override;
  Status PackSliceHeaderTemplate(const SarnH264SliceHeaderTemplate& record) override;
  Status PackEncodePicture(const H264EncodePictureRecord& record) override;
  Status PackEncode() override;
  Status PackPictureManagementValues(const H264IntraRefreshRecord& record) override;
  Status PackExtraOutputPicture(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackExtraInputBuffer(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackQpMap(uint32_t use, Surface* pSurface, uint32_t size) override;
  Status PackExtraOutputBuffer(uint32_t use, Surface* pSurface, uint32_t size) override;
  Status PackConversionSetup(const H264ConversionSetupRecord& record) override;
  Status PackColorSetup(const H264ColorSetupRecord& record) override;

 private:
  bool IsOrva() const { return Engine().generation == SarnGeneration::Orva; }
  bool IsOrva3() const { return Engine().generation == SarnGeneration::Orva3; }
  const H264PackageIds& Ids() const { return Engine().h264; }
  Status PackEncodePictureOrva(const H264EncodePictureRecord& record);
  Status PackEncodePictureLater(const H264EncodePictureRecord& record);
};

}  // namespace zyl
