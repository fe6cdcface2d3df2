#include "encode/backend/hevc_command_packer.h"

#include <algorithm>

#include "core/surface/surface.h"
#include "encode/backend/input_layout.h"

namespace zyl {
namespace {

constexpr uint32_t kHevcLayerControlId = 4;
constexpr uint32_t kHevcLayerSelectId = 5;
constexpr uint32_t kHevcSessionInitId = 3;
constexpr uint32_t kHevcSessionInfoId = 1;
constexpr uint32_t kHevcKestoInterfaceVersion = 0x10003;
constexpr uint32_t kHevcTuningModeId = 0x10000002;
constexpr uint32_t kHevcTuningValuesId = 0x10100001;
constexpr uint32_t kHevcExtraOutputPictureId = 0x10000003;
constexpr uint32_t kHevcCloseOffset = 1, kHevcEncodeOffset = 2, kHevcFirstPresetOffset = 5;
constexpr uint32_t kHevcMaxPreset = 2;
constexpr uint32_t kHevcMaxRateControlMethod = 3;
constexpr uint32_t kHevcEfcTableWord = 1728;

// The usages that a package names are numbered one lower on the first generation for two of the buffers.
PatchUsage UsageOf(PatchUsage usage, bool lower) {
  return lower ? PatchUsage{static_cast<uint32_t>(usage) - 1} : usage;
}

// How the later generations take an input picture of each format, with the pitch codes the firmware reads.
struct HevcInputLayout {
  bool twoPlanes = false;
  PlaneFormat lumaPitch = PlaneFormat::R8;
  PlaneFormat chromaPitch = PlaneFormat::Rg8;  // one plane: half the first pitch
};

std::optional<HevcInputLayout> HevcInputLayoutOf(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  switch (format) {
    case Argb8888:
    case Abgr8888: return HevcInputLayout{.lumaPitch = PlaneFormat::Rgba8};
    case Rgb2101010: return HevcInputLayout{.lumaPitch = PlaneFormat::Rgb10A2};
    case Nv12:
    case Ayuv8888: return HevcInputLayout{.twoPlanes = true};
    case Ayuv2101010:
    case P010:
      return HevcInputLayout{.twoPlanes = true, .lumaPitch = PlaneFormat::R16, .chromaPitch = PlaneFormat::Rg16};
    case R16G16B16A16F: return HevcInputLayout{.lumaPitch = PlaneFormat::Rgba16};
    default: return std::nullopt;
  }
}

bool IsAcceptedSwizzleMode(uint32_t mode, SarnGeneration generation) {
  constexpr uint32_t kFirst[] = {0, 1, 5, 9, 21, 25};
  constexpr uint32_t kLater[] = {0, 1, 5, 9, 25, 27};
  constexpr uint32_t kKesto[] = {0, 2, 6, 10};
  switch (generation) {
    case SarnGeneration::Orva: return std::ranges::count(kFirst, mode) != 0;
    case SarnGeneration::Kesto: return std::ranges::count(kKesto, mode) != 0;
    default: return std::ranges::count(kLater, mode) != 0;
  }
}

// The slice-header operations as each engine numbers them; 0 where it refuses one.
struct TemplateCodes {
  uint32_t independentFields, copy, firstSlice, address, qpDelta, saoFlags, loopFilter;
};
constexpr TemplateCodes kVideoCoreCodes{0x10000, 1, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005};
constexpr TemplateCodes kKestoCodes{1, 2, 3, 4, 5, 0, 0};

std::optional<uint32_t> TemplateCode(uint32_t operation, SarnGeneration generation) {
  using Template = SarnHevcSliceHeaderTemplate;
  const bool later = generation == SarnGeneration::Orva2 || generation == SarnGeneration::Orva3;
  const TemplateCodes& codes = generation == SarnGeneration::Kesto ? kKestoCodes : kVideoCoreCodes;
  switch (operation) {
    case Template::kEnd: return 0;
    case Template::kIndependentFields: return codes.independentFields;
    case Template::kCopyBits: return codes.copy;
    case Template::kFirstSliceSegmentInPic: return codes.firstSlice;
    case Template::kSliceSegmentAddress: return codes.address;
    case Template::kSliceQpDelta: return codes.qpDelta;
    case Template::kSaoFlags: return later ? std::optional(codes.saoFlags) : std::nullopt;
    case Template::kLoopFilterAcrossSlices: return later ? std::optional(codes.loopFilter) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

Status HevcPacker::PackSessionInfo(uint32_t sessionHandle, Surface* pSessionBuffer, uint32_t size) {
  if (!IsKesto()) return SarnPackerCore::PackSessionInfo(sessionHandle, pSessionBuffer, size);
  if (!pSessionBuffer) return Status::InvalidArgument;
  constexpr uint32_t kPayload = 16;
  if (!Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = Open(kHevcSessionInfoId, kPayload);
  package[1] = kHevcKestoInterfaceVersion;
  package.Address(2, PatchUsage::SessionBuffer, *pSessionBuffer, size, PatchPlane::Buffer);
  return package.Commit();
}

Status HevcPacker::PackBitstreamBuffer(Surface* pBuffer, uint32_t size) {
  if (!pBuffer) return Status::InvalidArgument;
  constexpr uint32_t kPayload = 20;
  if (!Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = Open(Ids().bitstream, kPayload);
  package[0] = 1;
  package.Address(1, PatchUsage::Bitstream, *pBuffer, size, PatchPlane::Buffer);
  package[3] = size;
  return package.Commit();
}

Status HevcPacker::PackSessionInit(Device&, const SarnHevcSessionPackage& record) {
  constexpr uint32_t kModes[] = {0, 1, 2, 4};
  if (std::ranges::count(kModes, record.preencodeMode) == 0) return Status::Fail;
  const uint32_t payloadSize = Ids().sessionInitSize;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(kHevcSessionInitId, payloadSize);
  // The video cores lead with the codec, 0 for HEVC.
  const uint32_t first = IsKesto() ? 0 : 1;
  const uint32_t words[] = {record.alignedWidth, record.alignedHeight, record.extraColumns,
                            record.extraRows,    record.preencodeMode, FlagOf(record.preencodeChroma)};
  std::ranges::copy(words, &package[first]);
  return package.Commit();
}

Status HevcPacker::PackLayerControl(const SarnTemporalLayersPackage& record) {
  return PackWords(kHevcLayerControlId, {record.maxNumTemporalLayers, record.numTemporalLayers});
}

Status HevcPacker::PackRateControlLayerSelect(uint32_t layer) { return PackWords(kHevcLayerSelectId, {layer}); }

Status HevcPacker::PackSliceControl(const SarnHevcSliceControlPackage& record) {
  if (record.mode > 1) return Status::Fail;
  return PackWords(Ids().sliceControl, {record.mode, record.parameter12, record.parameter13});
}

Status HevcPacker::PackCodingTools(const SarnHevcCodecToolsPackage& record) {
  const uint32_t payloadSize = Ids().codingToolsSize;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(Ids().codingTools, payloadSize);
  const uint32_t words[] = {record.log2MinCuSizeMinus3,
                            // The firmware takes the inverse: 1 with asymmetric partitions off.
                            record.ampEnabled ? 0u : 1u, FlagOf(record.strongIntraSmoothingEnabled),
                            record.constrainedIntraPred, record.parameter37, FlagOf(record.parameter68),
                            FlagOf(record.parameter69)};
  std::ranges::copy(words, &package[0]);
  return package.Commit();
}

Status HevcPacker::PackRateControlMethod(const RateControlMethodRecord& record) {
  if (record.method > kHevcMaxRateControlMethod) return Status::InvalidArgument;
  return PackWords(Ids().rateControlMethod, {record.method, record.value});
}

Status HevcPacker::PackRateControlLayerInit(const SarnRateControlLayerInit& record) {
  return PackWords(Ids().layerInit, {record.targetBitRate, record.peakBitRate, record.frameRateNumerator,
                                     record.frameRateDenominator, record.layerValue, record.targetBitsPerPicture,
                                     record.peakBitsPerPicture, record.peakBitsPerPictureFraction});
}

Status HevcPacker::PackRateControlSessionInit(const RateControlSessionRecord& record) {
  if (record.mode > 1) return Status::InvalidArgument;
  uint32_t searchCentre = 0;
  switch (record.searchCentreMapMode) {
    case 0:
    case 1: searchCentre = record.searchCentreMapMode; break;
    case 15: searchCentre = 255; break;
    default: return Status::InvalidArgument;
  }
  const uint32_t id = Ids().rateControlSession;
  switch (Ids().rateControlSessionSize) {
    case 12: return PackWords(id, {record.mode, record.first, record.second});
    case 16: return PackWords(id, {record.mode, record.first, record.second, searchCentre});
    default:
      return PackWords(
          id, {record.mode, record.first, record.second, searchCentre, record.mode == 0 ? 0 : record.modeValue});
  }
}

Status HevcPacker::PackRateControlPerPicture(const RateControlPictureRecord& record) {
  const uint32_t payloadSize = Ids().pictureRateControlSize;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(Ids().pictureRateControl, payloadSize);
  package[0] = record.qp;
  package[1] = record.minimumQp;
  package[2] = record.maximumQp;
  std::ranges::copy(record.values, &package[3]);
  return package.Commit();
}

Status HevcPacker::PackPreAnalysis(uint32_t value) {
  if (Ids().preAnalysis == 0) return Status::Ok;
  if (value > 1) return Status::InvalidArgument;
  return PackWords(Ids().preAnalysis, {value});
}

Status HevcPacker::PackConfiguration(const SarnHevcEncodeTuningPackage& record) {
  constexpr uint32_t kMaxMode = 3;
  if (record.mode > kMaxMode) return Status::Fail;
  const auto& b = record.flagsB;  // parameters 86, 91, 87, 88, 89, 90
  if (IsKesto()) {
    // The decode engine knows one mode fewer.
    constexpr uint32_t kModes[] = {0, 1, 2, 1};
    constexpr uint32_t kPayload = 108;
    if (!Fits({kPayload})) return Status::OutOfMemory;
    Package package = Open(kHevcTuningModeId, kPayload);
    const auto& v = record.valuesC;  // parameters 81 to 85
    const uint32_t words[] = {kModes[record.mode],
                              FlagOf(record.parameter67),
                              FlagOf(record.flags[0]),
                              FlagOf(record.flags[1]),
                              FlagOf(record.flags[2]),
                              record.valuesA[0],
                              record.valuesA[1],
                              record.valuesA[2],
                              record.valuesA[3],
                              record.valuesD[0],
                              record.valuesD[1],
                              record.valuesB[0],
                              record.valuesB[1],
                              0,
                              v[0],
                              v[1],
                              v[2],
                              v[3],
                              v[4],
                              FlagOf(b[0]),
                              FlagOf(b[1]),
                              FlagOf(b[2]),
                              FlagOf(b[3]),
                              FlagOf(b[4]),
                              FlagOf(b[5]),
                              FlagOf(record.flagsC[0]),
                              FlagOf(record.flagsC[1])};
    std::ranges::copy(words, &package[0]);
    return package.Commit();
  }
  constexpr uint32_t kModePayload = 16, kValuesPayload = 64;
  if (!Fits({kModePayload, kValuesPayload})) return Status::OutOfMemory;
  Package mode = Open(kHevcTuningModeId, kModePayload);
  mode[0] = record.mode;
  mode[1] = FlagOf(b[1]);
  ZYL_TRY(mode.Commit());
  Package values = Open(kHevcTuningValuesId, kValuesPayload);
  const auto& c = record.valuesC;
  const uint32_t words[] = {record.valuesA[0],
                            record.valuesA[1],
                            record.valuesA[2],
                            record.valuesA[3],
                            record.valuesD[0],
                            record.valuesD[1],
                            record.valuesB[0],
                            record.valuesB[1],
                            c[1],
                            c[2],
                            c[3],
                            c[4],
                            FlagOf(b[4]),
                            FlagOf(b[5]),
                            FlagOf(record.flagsC[0]),
                            FlagOf(record.flagsC[1])};
  std::ranges::copy(words, &values[0]);
  return values.Commit();
}

Status HevcPacker::PackPreset(uint32_t preset) {
  if (preset > kHevcMaxPreset) return Status::InvalidArgument;
  return PackWords(Ids().firstOperation + kHevcFirstPresetOffset + preset, {});
}

Status HevcPacker::PackDeblocking(const SarnHevcLoopFilterPackage& record) {
  const uint32_t payloadSize = Ids().deblockingSize;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(Ids().deblocking, payloadSize);
  const uint32_t words[] = {FlagOf(record.loopFilterAcrossSlicesEnabled),
                            FlagOf(record.deblockingFilterDisabled),
                            record.betaOffsetDiv2,
                            record.tcOffsetDiv2,
                            record.cbQpOffset,
                            record.crQpOffset};
  std::ranges::copy(words, &package[0]);
  if (payloadSize > sizeof(words)) package[6] = FlagOf(record.saoDisabled);
  return package.Commit();
}

Status HevcPacker::PackEngineOption(uint32_t engineOption) { return PackWords(Ids().engineOption, {engineOption}); }

Status HevcPacker::PackConversionSetup(const H264ConversionSetupRecord& record) {
  if (Ids().conversionSetup == 0) return Status::Ok;
  return PackConversionWords(Ids().conversionSetup, record);
}

Status HevcPacker::PackColorSetup(const HevcColorSetupRecord& record) {
  if (Ids().colorSetup == 0) return Status::Ok;
  return PackWords(Ids().colorSetup, {record.first, record.fourth, record.second, record.third, 0, 0, 0});
}

Status HevcPacker::PackEncodeContextBuffer(Surface* pBuffer, uint32_t size, const H264ContextLayout& layout) {
  if (!pBuffer || layout.entryCount > H264ContextLayout::kMaxEntries) return Status::InvalidArgument;
  const uint32_t payloadSize = Ids().encodeContextSize;
  if (!Fits({payloadSize}, 1)) return Status::OutOfMemory;
  Package package = Open(Ids().encodeContext, payloadSize);
  package.Address(0, PatchUsage::EncodeContext, *pBuffer, size, PatchPlane::Buffer);
  // Where the pitches, the tables and the regions start, by engine.
  struct Places {
    uint32_t pitches, table, secondPitches, secondTable, regions, regionCount, reserved;
  };
  Places at{};
  switch (Generation()) {
    case SarnGeneration::Orva:
      package[2] = 1;
      at = {3, 6, 74, 76, 144, 2, 146};
      break;
    case SarnGeneration::Orva2: at = {3, 6, 74, 76, 147, 3, 146}; break;
    case SarnGeneration::Orva3: at = {3, 6, 75, 77, 145, 3, 148}; break;
    case SarnGeneration::Kesto: at = {4, 7, 75, 77, 145, 2, 0}; break;
  }
  package[at.pitches] = layout.values.first;
  package[at.pitches + 1] = layout.values.second;
  package[at.pitches + 2] = layout.entryCount;
  package[at.secondPitches] = layout.secondValues.first;
  package[at.secondPitches + 1] = layout.secondValues.second;
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    package[at.table + 2 * i] = layout.entries[i].lumaOffset;
    package[at.table + 2 * i + 1] = layout.entries[i].chromaOffset;
    package[at.secondTable + 2 * i] = layout.secondEntries[i].lumaOffset;
    package[at.secondTable + 2 * i + 1] = layout.secondEntries[i].chromaOffset;
  }
  std::copy_n(layout.further.begin(), at.regionCount, &package[at.regions]);
  if (at.reserved != 0) package[at.reserved] = layout.further[3];
  return package.Commit();
}

Status HevcPacker::PackEfcBuffer(Surface* pBuffer, uint32_t size) {
  if (Ids().efc == 0) return Status::Ok;
  if (!pBuffer || size == 0) return Status::Fail;
  constexpr uint32_t kPayload = 28;
  if (!Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = Open(Ids().efc, kPayload);
  package.Address(0, PatchUsage::EfcBuffer, *pBuffer, size, PatchPlane::Buffer);
  package[2] = size;
  package[3] = kHevcEfcTableWord;
  return package.Commit();
}

Status HevcPacker::PackInitialize() { return PackWords(Ids().firstOperation, {}); }
Status HevcPacker::PackClose() { return PackWords(Ids().firstOperation + kHevcCloseOffset, {}); }
Status HevcPacker::PackEncode() { return PackWords(Ids().firstOperation + kHevcEncodeOffset, {}); }

Status HevcPacker::PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) {
  constexpr uint32_t kRefused = UINT32_MAX;
  constexpr uint32_t kFirstCodes[] = {0, 1, 2, 3, 5, kRefused, kRefused};
  constexpr uint32_t kLaterCodes[] = {0, 1, 2, 3, 5, 6, 7};
  constexpr uint32_t kKestoCodes[] = {1, 2, 3, 4, 5, kRefused, kRefused};
  const uint32_t* codes = IsKesto() ? kKestoCodes : IsLater() ? kLaterCodes : kFirstCodes;
  if (kind >= std::size(kLaterCodes) || codes[kind] == kRefused) return Status::Fail;
  if (length > kIndirectBufferBytes) return Status::OutOfMemory;
  const uint32_t wordCount = (length + 3) / 4;
  if (words.size() < wordCount) return Status::InvalidArgument;
  const uint32_t payloadSize = 8 + 4 * wordCount;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(Ids().headerUnit, payloadSize);
  package[0] = codes[kind];
  package[1] = length;
  std::copy_n(words.begin(), wordCount, &package[2]);
  // The bytes past the unit's end are zero, in the words' order.
  if (length % 4 != 0) package[1 + wordCount] &= ~0u << (32 - 8 * (length % 4));
  return package.Commit();
}

Status HevcPacker::PackSliceHeaderTemplate(const SarnHevcSliceHeaderTemplate& record) {
  constexpr uint32_t kPayload = 192;
  std::array<uint32_t, SarnHevcSliceHeaderTemplate::kMaxOperations> codes{};
  uint32_t count = 0;
  for (const auto& entry : record.entries) {
    const std::optional<uint32_t> code = TemplateCode(entry.operation, Generation());
    if (!code) return Status::Fail;
    codes[count++] = *code;
    if (*code == 0) break;
  }
  if (!Fits({kPayload})) return Status::OutOfMemory;
  Package package = Open(Ids().sliceHeader, kPayload);
  std::ranges::copy(record.bits, &package[0]);
  const auto first = static_cast<uint32_t>(record.bits.size());
  for (uint32_t i = 0; i < count; ++i) {
    package[first + 2 * i] = codes[i];
    if (record.entries[i].operation == SarnHevcSliceHeaderTemplate::kCopyBits) {
      package[first + 2 * i + 1] = record.entries[i].bitCount;
    }
  }
  return package.Commit();
}

Status HevcPacker::PackIntraRefresh(const H264IntraRefreshRecord& record) {
  if (record.mode > 2) return Status::InvalidArgument;
  return PackWords(Ids().intraRefresh, {record.mode, record.first, record.second});
}

Status HevcPacker::PackEncodePicture(const HevcEncodePictureRecord& record) {
  const std::optional<uint32_t> type = PictureTypeCode(record.pictureType, false);
  // A picture without a frame sample (fields stacked in one surface) has no planes to name.
  if (!type || !record.pInput || !record.pInput->GetSample()) return Status::InvalidArgument;
  return IsKesto() ? PackEncodePictureKesto(record, *type) : PackEncodePictureVideoCore(record, *type);
}

Status HevcPacker::PackEncodePictureVideoCore(const HevcEncodePictureRecord& record, uint32_t type) {
  Surface& input = *record.pInput;
  // The first generation takes every picture as two planes.
  const std::optional<HevcInputLayout> layout =
      Generation() == SarnGeneration::Orva ? HevcInputLayout{.twoPlanes = true} : HevcInputLayoutOf(input.GetFormat());
  if (!layout) return Status::InvalidArgument;
  const Plane* pFirst = input.GetSample()->GetPlane(0);
  const Plane* pSecond = input.GetSample()->GetPlane(1);
  if (!pFirst || (layout->twoPlanes && !pSecond)) return Status::InvalidArgument;
  const uint32_t swizzleMode = pFirst->GetSwizzleMode();
  if (!IsAcceptedSwizzleMode(swizzleMode, Generation())) return Status::InvalidArgument;
  const uint32_t payloadSize = Ids().encodePictureSize;
  if (!Fits({payloadSize}, layout->twoPlanes ? 2 : 1)) return Status::OutOfMemory;

  Package package = Open(Ids().encodePicture, payloadSize);
  package[0] = type;
  package[1] = record.reservedBytes;
  if (layout->twoPlanes) {
    package.Address(2, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Luma);
    package.Address(4, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Chroma);
    package[6] = pFirst->GetPitchInFormat(layout->lumaPitch);
    package[7] = pSecond->GetPitchInFormat(layout->chromaPitch);
  } else {
    package.Address(2, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Buffer);
    package[6] = pFirst->GetPitchInFormat(layout->lumaPitch);
    package[7] = package[6] / 2;
  }
  package[8] = swizzleMode;
  package[9] = record.referenceSlot;
  package[10] = record.currentSlot;
  return package.Commit();
}

Status HevcPacker::PackEncodePictureKesto(const HevcEncodePictureRecord& record, uint32_t type) {
  Surface& input = *record.pInput;
  const Plane* pLuma = input.GetSample()->GetPlane(0);
  const Plane* pChroma = input.GetSample()->GetPlane(1);
  if (!pLuma || !pChroma) return Status::InvalidArgument;
  const uint32_t swizzleMode = pLuma->GetSwizzleMode();
  if (m_swizzledInput && !IsAcceptedSwizzleMode(swizzleMode, Generation())) return Status::InvalidArgument;
  const uint32_t payloadSize = Ids().encodePictureSize;
  if (!Fits({payloadSize}, 2)) return Status::OutOfMemory;

  Package package = Open(Ids().encodePicture, payloadSize);
  package[0] = type;
  package[1] = record.reservedBytes;
  package.Address(2, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Luma);
  package.Address(4, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Chroma);
  package[6] = package[7] = pLuma->GetBytePitch();
  if (m_swizzledInput) {
    package[9] = swizzleMode;
  } else if (input.GetFormat() == SurfaceFormatId::Nv12Tiled || input.GetFormat() == SurfaceFormatId::Nv12Stacked) {
    package[8] = 2;
    package[9] = 4;
  }
  package[10] = record.referenceSlot;
  package[11] = record.currentSlot;
  return package.Commit();
}

Status HevcPacker::PackExtraOutputPicture(uint32_t present, Surface* pSurface, uint32_t size) {
  constexpr uint32_t kPayload = 24;
  if (present == 0) return PackWords(kHevcExtraOutputPictureId, {0, 0, 0, 0, 0, 0});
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
  if (!Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = Open(kHevcExtraOutputPictureId, kPayload);
  package[0] = present;
  package.Address(1, PatchUsage::ExtraOutputPicture, *pSurface, size, PatchPlane::Luma);
  package[3] = ChromaDistance(*pLuma, *pChroma);
  package[4] = pitch;
  package[5] = pitch;
  return package.Commit();
}

Status HevcPacker::PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) {
  if (Ids().extraInputPicture == 0) return Status::Ok;
  const uint32_t payloadSize = Ids().extraInputPictureSize;
  const bool orva3 = Generation() == SarnGeneration::Orva3;
  if (present == 0) {
    if (!Fits({payloadSize})) return Status::OutOfMemory;
    return Open(Ids().extraInputPicture, payloadSize).Commit();
  }
  const Plane* pLuma = pSurface ? pSurface->GetPlane(0) : nullptr;
  const Plane* pChroma = pSurface ? pSurface->GetPlane(1) : nullptr;
  if (!pLuma || !pChroma || pSurface->GetFormat() != SurfaceFormatId::Nv12 || pLuma->GetSwizzleMode() != 0)
    return Status::InvalidArgument;
  if (!Fits({payloadSize}, orva3 ? 2 : 1)) return Status::OutOfMemory;
  const PatchUsage usage = UsageOf(PatchUsage::ExtraInputPicture, Engine().lowerExtraUsages);
  Package package = Open(Ids().extraInputPicture, payloadSize);
  package[0] = present;
  package.Address(1, usage, *pSurface, size, PatchPlane::Luma);
  if (orva3) {
    package.Address(3, usage, *pSurface, size, PatchPlane::Chroma);
    package[5] = pLuma->GetBytePitch();
    package[6] = pChroma->GetPitchInFormat(PlaneFormat::Rg8);
  } else {
    package[3] = ChromaDistance(*pLuma, *pChroma);
    package[4] = pLuma->GetBytePitch();
    package[5] = pChroma->GetPitchInFormat(PlaneFormat::Rg8);
  }
  return package.Commit();
}

Status HevcPacker::PackExtraInputBuffer(uint32_t present, Surface* pSurface, uint32_t size) {
  if (Ids().extraInputBuffer == 0) return Status::Ok;
  constexpr uint32_t kPayload = 12;
  if (present != 0 && !pSurface) return Status::InvalidArgument;
  if (!Fits({kPayload}, present != 0 ? 1 : 0)) return Status::OutOfMemory;
  Package package = Open(Ids().extraInputBuffer, kPayload);
  package[0] = present;
  if (present != 0) package.Address(1, PatchUsage::ExtraInputBuffer, *pSurface, size, PatchPlane::Buffer);
  return package.Commit();
}

Status HevcPacker::PackQpMap(uint32_t use, Surface* pSurface, uint32_t size) {
  if (Ids().qpMap == 0) return Status::Ok;
  constexpr uint32_t kPayload = 16;
  const bool addressed = use != 0 && pSurface;
  const Plane* pPlane = addressed ? pSurface->GetPlane(0) : nullptr;
  if (addressed && !pPlane) return Status::InvalidArgument;
  if (!Fits({kPayload}, addressed ? 1 : 0)) return Status::OutOfMemory;
  Package package = Open(Ids().qpMap, kPayload);
  package[0] = use;
  if (addressed) {
    package.Address(1, PatchUsage::QpMap, *pSurface, size, PatchPlane::Buffer);
    package[3] = pPlane->GetPitchInFormat(PlaneFormat::R32);
  }
  return package.Commit();
}

Status HevcPacker::PackExtraOutputBuffer(uint32_t use, Surface* pSurface, uint32_t size) {
  if (Ids().extraOutputBuffer == 0) return Status::Ok;
  constexpr uint32_t kPayload = 12;
  if (use > 1) return Status::InvalidArgument;
  const bool addressed = use == 1 && pSurface;
  if (!Fits({kPayload}, addressed ? 1 : 0)) return Status::OutOfMemory;
  Package package = Open(Ids().extraOutputBuffer, kPayload);
  package[0] = use;
  if (addressed) {
    const PatchUsage usage = UsageOf(PatchUsage::ExtraOutputBuffer, Engine().lowerExtraUsages);
    package.Address(1, usage, *pSurface, size, PatchPlane::Buffer);
  }
  return package.Commit();
}

}  // namespace zyl
