// The HEVC packages of the three video-core generations and of the decode engine's encode path. Each writer places,
// maps and checks its caller's values: 1 when the package is in, 4 when it does not fit, 7 or 0 for a value that the
// package cannot carry.
#pragma once

#include <span>

#include "encode/backend/video_core_packer.h"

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
class HevcPacker final : public SarnVideoCorePacker<SarnHevcCommandPacker> {
 public:
  using SarnVideoCorePacker::SarnVideoCorePacker;

  Status PackSessionInfo(uint32_t sessionHandle, Surface* pSessionBuffer, uint32_t size) override;

  Status PackSessionInit(Device& device, const SarnHevcSessionPackage& record) override;
  Status PackLayerControl(const SarnTemporalLayersPackage& record) override;
  Status PackSliceControl(const SarnHevcSliceControlPackage& record) override;
  Status PackCodingTools(const SarnHevcCodecToolsPackage& record) override;
  Status PackConfiguration(const SarnHevcEncodeTuningPackage& record) override;
  Status PackDeblocking(const SarnHevcLoopFilterPackage& record) override;
  Status PackEngineOption(uint32_t engineOption) override;

  Status PackRateControlMethod(const RateControlMethodRecord& record) override;
  Status PackRateControlSessionInit(const RateControlSessionRecord& record) override;

  Status PackEncodeContextBuffer(Surface* pBuffer, uint32_t size, const H264ContextLayout& layout) override;
  Status PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) override;
  Status PackSliceHeaderTemplate(const SarnHevcSliceHeaderTemplate& record) override;
  Status PackEncodePicture(const HevcEncodePictureRecord& record) override;
  Status PackIntraRefresh(const H264IntraRefreshRecord& record) override;
  Status PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackColorSetup(const HevcColorSetupRecord& record) override;

  // The device's configuration decides how the decode engine is told the input's tiling.
  void SetSwizzledInput(bool swizzledInput) { m_swizzledInput = swizzledInput; }

 private:
  bool IsKesto() const { return Generation() == SarnGeneration::Kesto; }
  const HevcPackageIds& Hevc() const { return Engine().hevc; }
  Status PackEncodePictureVideoCore(const HevcEncodePictureRecord& record, uint32_t type);
  Status PackEncodePictureKesto(const HevcEncodePictureRecord& record, uint32_t type);

  bool m_swizzledInput = false;
};

}  // namespace zyl
