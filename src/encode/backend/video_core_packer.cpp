#include "encode/backend/video_core_packer.h"

#include <algorithm>

#include "core/surface/surface.h"
#include "encode/backend/input_layout.h"
#include "encode/framework/subset_rules.h"

namespace zyl {
namespace {

constexpr uint32_t kLayerCountId = 4;
constexpr uint32_t kRateControlLayerSelectId = 5;
constexpr uint32_t kExtraOutputPicturePackageId = 0x10000003;
constexpr uint32_t kCloseOffset = 1, kEncodeOffset = 2, kFirstPresetOffset = 5;
constexpr uint32_t kMaxPresetIndex = 2;
constexpr uint32_t kEfcTableWordCount = 1728;

// The usages that a package names are numbered one lower on the first HEVC engine for two of the buffers.
PatchUsage ExtraUsage(PatchUsage usage, bool lower) {
  return lower ? PatchUsage{static_cast<uint32_t>(usage) - 1} : usage;
}

}  // namespace

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackBitstreamBuffer(Surface* pBuffer, uint32_t size) {
  if (!pBuffer) return Status::InvalidArgument;
  constexpr uint32_t kPayload = 20;
  if (!this->Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = this->Open(Ids().bitstream, kPayload);
  package[0] = 1;
  package.Address(1, PatchUsage::Bitstream, *pBuffer, size, PatchPlane::Buffer);
  package[3] = size;
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackInitialize() {
  return this->PackWords(Ids().firstOperation, {});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackClose() {
  return this->PackWords(Ids().firstOperation + kCloseOffset, {});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackEncode() {
  return this->PackWords(Ids().firstOperation + kEncodeOffset, {});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackPreset(uint32_t preset) {
  if (preset > kMaxPresetIndex) return Status::InvalidArgument;
  return this->PackWords(Ids().firstOperation + kFirstPresetOffset + preset, {});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackEfcBuffer(Surface* pBuffer, uint32_t size) {
  if (Ids().efc == 0) return Status::Ok;
  if (!pBuffer || size == 0) return Status::Fail;
  constexpr uint32_t kPayload = 28;
  if (!this->Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = this->Open(Ids().efc, kPayload);
  package.Address(0, PatchUsage::EfcBuffer, *pBuffer, size, PatchPlane::Buffer);
  package[2] = size;
  package[3] = kEfcTableWordCount;
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackConversionSetup(const H264ConversionSetupRecord& record) {
  if (Ids().conversionSetup == 0) return Status::Ok;
  return this->PackConversionWords(Ids().conversionSetup, record);
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackRateControlLayerSelect(uint32_t layer) {
  return this->PackWords(kRateControlLayerSelectId, {layer});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackRateControlLayerInit(const SarnRateControlLayerInit& record) {
  return this->PackWords(Ids().layerInit, {record.targetBitRate, record.peakBitRate, record.frameRateNumerator,
                                           record.frameRateDenominator, record.layerValue, record.targetBitsPerPicture,
                                           record.peakBitsPerPicture, record.peakBitsPerPictureFraction});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackRateControlPerPicture(const RateControlPictureRecord& record) {
  const uint32_t payloadSize = Ids().pictureRateControlSize;
  if (!this->Fits({payloadSize})) return Status::OutOfMemory;
  Package package = this->Open(Ids().pictureRateControl, payloadSize);
  package[0] = record.qp;
  package[1] = QpFloor(record.minimumQp, record.maximumQp);
  package[2] = record.maximumQp;
  std::ranges::copy(record.values, &package[3]);
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackPreAnalysis(uint32_t value) {
  if (Ids().preAnalysis == 0) return Status::Ok;
  if (value > 1) return Status::InvalidArgument;
  return this->PackWords(Ids().preAnalysis, {value});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackRateControlSession(const RateControlSessionRecord& record,
                                                              uint32_t maxMode) {
  if (record.mode > maxMode) return Status::InvalidArgument;
  uint32_t searchCentre = 0;
  switch (record.searchCentreMapMode) {
    case 0:
    case 1: searchCentre = record.searchCentreMapMode; break;
    case 15: searchCentre = 255; break;
    default: return Status::InvalidArgument;
  }
  const uint32_t id = Ids().rateControlSession;
  switch (Ids().rateControlSessionSize) {
    case 12: return this->PackWords(id, {record.mode, record.first, record.second});
    case 16: return this->PackWords(id, {record.mode, record.first, record.second, searchCentre});
    default:
      return this->PackWords(
          id, {record.mode, record.first, record.second, searchCentre, record.mode == 0 ? 0 : record.modeValue});
  }
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackLayerCount(const SarnTemporalLayersPackage& record) {
  return this->PackWords(kLayerCountId, {record.maxNumTemporalLayers, record.numTemporalLayers});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackIntraRefreshValues(const H264IntraRefreshRecord& record) {
  if (record.mode > 2) return Status::InvalidArgument;
  return this->PackWords(Ids().intraRefresh, {record.mode, record.first, record.second});
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackHeaderUnitAs(uint32_t code, std::span<const uint32_t> words,
                                                        uint32_t length) {
  if (length > kIndirectBufferBytes) return Status::OutOfMemory;
  const uint32_t wordCount = (length + 3) / 4;
  if (words.size() < wordCount) return Status::InvalidArgument;
  const uint32_t payloadSize = 8 + 4 * wordCount;
  if (!this->Fits({payloadSize})) return Status::OutOfMemory;
  Package package = this->Open(Ids().headerUnit, payloadSize);
  package[0] = code;
  package[1] = length;
  std::copy_n(words.begin(), wordCount, &package[2]);
  // The bytes past the unit's end are zero, in the words' order.
  if (length % 4 != 0) package[1 + wordCount] &= ~0u << (32 - 8 * (length % 4));
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackExtraOutputPicture(uint32_t present, Surface* pSurface, uint32_t size) {
  constexpr uint32_t kPayload = 24;
  if (present == 0) return this->PackWords(kExtraOutputPicturePackageId, {0, 0, 0, 0, 0, 0});
  const Plane* pLuma = pSurface ? pSurface->GetPlane(0) : nullptr;
  const Plane* pChroma = pSurface ? pSurface->GetPlane(1) : nullptr;
  if (!pLuma || !pChroma) return Status::InvalidArgument;
  uint32_t pitch = pLuma->GetBytePitch();
  if (IsLater()) {
    // The later generations are told the pitch in the unit of the picture's samples, and take no other formats.
    if (pSurface->GetFormat() == SurfaceFormatId::P010)
      pitch = pLuma->GetPitchInFormat(PlaneFormat::R16);
    else if (pSurface->GetFormat() != SurfaceFormatId::Nv12)
      return Status::InvalidArgument;
  }
  if (!this->Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = this->Open(kExtraOutputPicturePackageId, kPayload);
  package[0] = present;
  package.Address(1, PatchUsage::ExtraOutputPicture, *pSurface, size, PatchPlane::Luma);
  package[3] = ChromaDistance(*pLuma, *pChroma);
  package[4] = pitch;
  package[5] = pitch;
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackExtraInputPictureIn(PlaneFormat chromaPitchUnit, uint32_t present,
                                                               Surface* pSurface, uint32_t size) {
  if (Ids().extraInputPicture == 0) return Status::Ok;
  const uint32_t payloadSize = Ids().extraInputPictureSize;
  // The third generation has an address for each plane.
  const bool planeAddresses = Generation() == SarnGeneration::Orva3;
  if (present == 0) {
    if (!this->Fits({payloadSize})) return Status::OutOfMemory;
    return this->Open(Ids().extraInputPicture, payloadSize).Commit();
  }
  const Plane* pLuma = pSurface ? pSurface->GetPlane(0) : nullptr;
  const Plane* pChroma = pSurface ? pSurface->GetPlane(1) : nullptr;
  if (!pLuma || !pChroma || pSurface->GetFormat() != SurfaceFormatId::Nv12 || pLuma->GetSwizzleMode() != 0)
    return Status::InvalidArgument;
  if (!this->Fits({payloadSize}, planeAddresses ? 2 : 1)) return Status::OutOfMemory;
  const PatchUsage usage = ExtraUsage(PatchUsage::ExtraInputPicture, this->Engine().lowerExtraUsages);
  Package package = this->Open(Ids().extraInputPicture, payloadSize);
  package[0] = present;
  package.Address(1, usage, *pSurface, size, PatchPlane::Luma);
  if (planeAddresses) {
    package.Address(3, usage, *pSurface, size, PatchPlane::Chroma);
    package[5] = pLuma->GetBytePitch();
    package[6] = PitchIn(*pChroma, chromaPitchUnit);
  } else {
    package[3] = ChromaDistance(*pLuma, *pChroma);
    package[4] = pLuma->GetBytePitch();
    package[5] = PitchIn(*pChroma, chromaPitchUnit);
  }
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackExtraInputBuffer(uint32_t present, Surface* pSurface, uint32_t size) {
  if (Ids().extraInputBuffer == 0) return Status::Ok;
  constexpr uint32_t kPayload = 12;
  if (present != 0 && !pSurface) return Status::InvalidArgument;
  if (!this->Fits({kPayload}, present != 0 ? 1 : 0)) return Status::OutOfMemory;
  Package package = this->Open(Ids().extraInputBuffer, kPayload);
  package[0] = present;
  if (present != 0) package.Address(1, PatchUsage::ExtraInputBuffer, *pSurface, size, PatchPlane::Buffer);
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackQpMap(uint32_t use, Surface* pSurface, uint32_t size) {
  if (Ids().qpMap == 0) return Status::Ok;
  constexpr uint32_t kPayload = 16;
  const bool addressed = use != 0 && pSurface;
  const Plane* pPlane = addressed ? pSurface->GetPlane(0) : nullptr;
  if (addressed && !pPlane) return Status::InvalidArgument;
  if (!this->Fits({kPayload}, addressed ? 1 : 0)) return Status::OutOfMemory;
  Package package = this->Open(Ids().qpMap, kPayload);
  package[0] = use;
  if (addressed) {
    package.Address(1, PatchUsage::QpMap, *pSurface, size, PatchPlane::Buffer);
    // One 32-bit value a block.
    package[3] = pPlane->GetPitchInFormat(PlaneFormat::R32);
  }
  return package.Commit();
}

template <typename Interface>
Status SarnVideoCorePacker<Interface>::PackExtraOutputBuffer(uint32_t use, Surface* pSurface, uint32_t size) {
  if (Ids().extraOutputBuffer == 0) return Status::Ok;
  constexpr uint32_t kPayload = 12;
  if (use > 1) return Status::InvalidArgument;
  const bool addressed = use == 1 && pSurface;
  if (!this->Fits({kPayload}, addressed ? 1 : 0)) return Status::OutOfMemory;
  Package package = this->Open(Ids().extraOutputBuffer, kPayload);
  package[0] = use;
  if (addressed) {
    const PatchUsage usage = ExtraUsage(PatchUsage::ExtraOutputBuffer, this->Engine().lowerExtraUsages);
    package.Address(1, usage, *pSurface, size, PatchPlane::Buffer);
  }
  return package.Commit();
}

template class SarnVideoCorePacker<SarnH264CommandPacker>;
template class SarnVideoCorePacker<SarnHevcCommandPacker>;

}  // namespace zyl
