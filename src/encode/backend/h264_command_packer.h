// The H.264 packages of the three video-core generations. Each writer places, maps and checks its caller's values:
// 1 when the package is in, 4 when it does not fit, 7 or 0 for a value that the package cannot carry.
#pragma once

#include <span>

#include "encode/backend/h264_package_records.h"
#include "encode/backend/video_core_packer.h"

namespace zyl {

// The kinds of header unit that the picture management sends.
enum class HeaderUnitKind : uint32_t { AccessUnitDelimiter = 0, Sps = 1, Pps = 2, Prefix = 3, Sei = 4 };

// One class for the three generations: what differs between them is the row of their engine.
class VideoCoreH264Packer final : public SarnVideoCorePacker<SarnH264CommandPacker> {
 public:
  using SarnVideoCorePacker::SarnVideoCorePacker;

  Status PackSessionInit(const SarnH264SessionPackage& record) override;
  Status PackParameterPairA(const SarnTemporalLayersPackage& record) override;
  Status PackParameterPairB(const SarnH264SliceControlPackage& record) override;
  Status PackParameterRecord(const SarnH264CodecToolsPackage& record) override;
  Status PackConfiguration(const SarnH264EncodeTuningPackage& record) override;
  Status PackParameterTriple(const SarnH264LoopFilterPackage& record) override;
  Status PackParameterValue(uint32_t value) override;

  Status PackEncodeContextBuffer(Surface* pBuffer, uint32_t size, const H264ContextLayout& layout) override;
  Status PackRateControlMethod(const RateControlMethodRecord& record) override;
  Status PackRateControlSessionInit(const RateControlSessionRecord& record) override;
  Status PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) override;
  Status PackSliceHeaderTemplate(const SarnH264SliceHeaderTemplate& record) override;
  Status PackEncodePicture(const H264EncodePictureRecord& record) override;
  Status PackPictureManagementValues(const H264IntraRefreshRecord& record) override;
  Status PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackColorSetup(const H264ColorSetupRecord& record) override;

 private:
  bool IsOrva() const { return Generation() == SarnGeneration::Orva; }
  bool IsOrva3() const { return Generation() == SarnGeneration::Orva3; }
  Status PackEncodePictureOrva(const H264EncodePictureRecord& record);
  Status PackEncodePictureLater(const H264EncodePictureRecord& record);
};

}  // namespace zyl
