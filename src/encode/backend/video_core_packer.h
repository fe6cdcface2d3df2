// The packages that the H.264 and HEVC packers lay out alike, on every engine that codes either: the engine's row
// numbers them and sizes their payloads. A codec's packer adds its own packages and the checks in which it differs.
#pragma once

#include <optional>
#include <span>

#include "encode/backend/command_packer.h"

namespace zyl {

template <typename Interface>
class SarnVideoCorePacker : public SarnPackerCore<Interface> {
  using Core = SarnPackerCore<Interface>;

 public:
  using Core::Core;

  Status PackBitstreamBuffer(Surface* pBuffer, uint32_t size) override;
  Status PackInitialize() override;
  Status PackClose() override;
  Status PackEncode() override;
  Status PackPreset(uint32_t preset) override;
  Status PackEfcBuffer(Surface* pBuffer, uint32_t size) override;
  Status PackConversionSetup(const H264ConversionSetupRecord& record) override;

  Status PackRateControlLayerSelect(uint32_t layer) override;
  Status PackRateControlLayerInit(const SarnRateControlLayerInit& record) override;
  Status PackRateControlPerPicture(const RateControlPictureRecord& record) override;
  Status PackPreAnalysis(uint32_t value) override;

  Status PackExtraOutputPicture(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackExtraInputBuffer(uint32_t present, Surface* pSurface, uint32_t size) override;
  Status PackQpMap(uint32_t use, Surface* pSurface, uint32_t size) override;
  Status PackExtraOutputBuffer(uint32_t use, Surface* pSurface, uint32_t size) override;

 protected:
  using typename Core::Package;

  const EnginePackageIds& Ids() const { return this->Engine().packages; }
  SarnGeneration Generation() const { return this->Engine().generation; }
  bool IsLater() const { return Generation() == SarnGeneration::Orva2 || Generation() == SarnGeneration::Orva3; }

  Status PackLayerCount(const SarnTemporalLayersPackage& record);
  Status PackIntraRefreshValues(const H264IntraRefreshRecord& record);
  // The rate-control session with modes up to `maxMode`, in as many words as the engine's payload holds.
  Status PackRateControlSession(const RateControlSessionRecord& record, uint32_t maxMode);
  // A header unit of the kind that the firmware calls `code`; `length` counts its bytes.
  Status PackHeaderUnitAs(uint32_t code, std::span<const uint32_t> words, uint32_t length);
  // The extra input picture, an NV12 surface; the firmware takes its chroma pitch in `chromaPitchUnit`.
  Status PackExtraInputPictureIn(PlaneFormat chromaPitchUnit, uint32_t present, Surface* pSurface, uint32_t size);
};

extern template class SarnVideoCorePacker<SarnH264CommandPacker>;
extern template class SarnVideoCorePacker<SarnHevcCommandPacker>;

}  // namespace zyl
