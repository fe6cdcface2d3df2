#include "encode/backend/h264_command_packer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/surface/surface.h"
#include "encode/backend/input_layout.h"

namespace zyl {
namespace {

constexpr uint32_t kInitializeId = 0x1000001;
constexpr uint32_t kCloseId = 0x1000002;
constexpr uint32_t kEncodeId = 0x1000003;
constexpr uint32_t kFirstPresetId = 0x1000006;
constexpr uint32_t kSessionInitId = 3;
constexpr uint32_t kTemporalLayersId = 4;
constexpr uint32_t kLayerSelectId = 5;
constexpr uint32_t kRateControlMethodId = 6;
constexpr uint32_t kLayerInitId = 7;
constexpr uint32_t kPictureRateControlId = 8;
constexpr uint32_t kRateControlSessionId = 9;
constexpr uint32_t kSliceControlId = 0x200001;
constexpr uint32_t kCodecToolsId = 0x200002;
constexpr uint32_t kPictureLayoutId = 0x200003;
constexpr uint32_t kLoopFilterId = 0x200004;
constexpr uint32_t kPreAnalysisId = 0x10000006;
constexpr uint32_t kTuningModeId = 0x10000002;
constexpr uint32_t kTuningValuesId = 0x10200001;
constexpr uint32_t kExtraOutputPictureId = 0x10000003;
constexpr uint32_t kMaxPreset = 2;
constexpr uint32_t kEfcTableWord = 1728;

constexpr uint32_t kContextBufferSize[] = {588, 600, 604};
constexpr uint32_t kTuningValuesSize[] = {64, 68, 76};

uint32_t GenerationIndex(SarnGeneration generation) { return static_cast<uint32_t>(generation) - 1; }

std::optional<uint32_t> Selector(uint32_t value) {
  if (value > 2) return std::nullopt;
  return value;
}

bool IsAcceptedSwizzleMode(uint32_t mode, bool later) {
  constexpr uint32_t kModes[] = {0, 1, 5, 9, 21, 25};
  constexpr uint32_t kRotated64k = 27;
  return std::ranges::count(kModes, mode) != 0 || (later && mode == kRotated64k);
}

}  // namespace

Status VideoCoreH264Packer::PackEncodeContextBuffer(Surface* pBuffer, uint32_t size, const H264ContextLayout& layout) {
  if (!pBuffer || layout.entryCount > H264ContextLayout::kMaxEntries) return Status::InvalidArgument;
  const uint32_t payloadSize = kContextBufferSize[GenerationIndex(Engine().generation)];
  if (!Fits({payloadSize}, 1)) return Status::OutOfMemory;
  const bool orva3 = IsOrva3();
  Package package = Open(Ids().encodeContext, payloadSize);
  package.Address(0, PatchUsage::EncodeContext, *pBuffer, size, PatchPlane::Buffer);
  package[2] = IsOrva() ? 1 : 0;
  package[3] = layout.values.first;
  package[4] = layout.values.second;
  package[5] = layout.entryCount;
  const uint32_t secondStart = orva3 ? 75 : 74;
  if (orva3) package[74] = layout.secondSetLead;
  package[secondStart] = layout.secondValues.first;
  package[secondStart + 1] = layout.secondValues.second;
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    package[6 + 2 * i] = layout.entries[i].lumaOffset;
    package[7 + 2 * i] = layout.entries[i].chromaOffset;
    package[secondStart + 2 + 2 * i] = layout.secondEntries[i].lumaOffset;
    package[secondStart + 3 + 2 * i] = layout.secondEntries[i].chromaOffset;
  }
  const auto& further = layout.further;
  switch (Engine().generation) {
    case SarnGeneration::Orva:
      package[144] = further[0];
      package[145] = further[1];
      package[146] = further[3];
      break;
    case SarnGeneration::Orva2:
      package[146] = further[3];
      std::copy_n(further.begin(), 3, &package[147]);
      break;
    default: std::copy_n(further.begin(), 6, &package[145]); break;
  }
  return package.Commit();
}

Status VideoCoreH264Packer::PackBitstreamBuffer(Surface* pBuffer, uint32_t size) {
  if (!pBuffer) return Status::InvalidArgument;
  constexpr uint32_t kPayload = 20;
  if (!Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = Open(Ids().bitstream, kPayload);
  package[0] = 1;
  package.Address(1, PatchUsage::Bitstream, *pBuffer, size, PatchPlane::Buffer);
  package[3] = size;
  return package.Commit();
}

Status VideoCoreH264Packer::PackEfcBuffer(Surface* pBuffer, uint32_t size) {
  if (IsOrva()) return Status::Ok;
  if (!pBuffer || size == 0) return Status::Fail;
  constexpr uint32_t kPayload = 28;
  if (!Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = Open(Ids().efc, kPayload);
  package.Address(0, PatchUsage::EfcBuffer, *pBuffer, size, PatchPlane::Buffer);
  package[2] = size;
  package[3] = kEfcTableWord;
  return package.Commit();
}

Status VideoCoreH264Packer::PackInitialize() { return PackWords(kInitializeId, {}); }
Status VideoCoreH264Packer::PackClose() { return PackWords(kCloseId, {}); }
Status VideoCoreH264Packer::PackEncode() { return PackWords(kEncodeId, {}); }

Status VideoCoreH264Packer::PackSessionInit(const SarnH264SessionPackage& record) {
  constexpr uint32_t kModes[] = {0, 1, 2, 4};
  if (std::ranges::count(kModes, record.preencodeMode) == 0) return Status::Fail;
  const uint32_t payloadSize = IsOrva3() ? 36 : 32;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(kSessionInitId, payloadSize);
  package[0] = 1;
  package[1] = record.alignedWidth;
  package[2] = record.alignedHeight;
  package[3] = record.extraColumns;
  package[4] = record.extraRows;
  package[5] = record.preencodeMode;
  package[6] = FlagOf(record.preencodeChroma);
  package[IsOrva3() ? 8 : 7] = FlagOf(record.engineInstance);
  return package.Commit();
}

Status VideoCoreH264Packer::PackParameterPairA(const SarnTemporalLayersPackage& record) {
  return PackWords(kTemporalLayersId, {record.maxNumTemporalLayers, record.numTemporalLayers});
}

Status VideoCoreH264Packer::PackRateControlLayerSelect(uint32_t layer) { return PackWords(kLayerSelectId, {layer}); }

Status VideoCoreH264Packer::PackParameterPairB(const SarnH264SliceControlPackage& record) {
  if (record.mode > 1) return Status::Fail;
  return PackWords(kSliceControlId, {record.mode, record.parameter12});
}

Status VideoCoreH264Packer::PackParameterRecord(const SarnH264CodecToolsPackage& record) {
  const uint32_t payloadSize = IsOrva3() ? 36 : 28;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(kCodecToolsId, payloadSize);
  package[0] = record.constrainedIntraPred;
  package[1] = FlagOf(record.cabac);
  package[2] = record.cabacInitIdc;
  package[3] = FlagOf(record.parameter60);
  package[4] = FlagOf(record.parameter61);
  package[5] = record.profile;
  package[6] = record.level;
  if (IsOrva3()) {
    package[7] = FlagOf(record.bPictures);
    package[8] = record.bPictureWeightedPrediction;
  }
  return package.Commit();
}

Status VideoCoreH264Packer::PackRateControlMethod(const RateControlMethodRecord& record) {
  if (record.method > (IsOrva() ? 3u : 4u)) return Status::InvalidArgument;
  return PackWords(kRateControlMethodId, {record.method, record.value});
}

Status VideoCoreH264Packer::PackRateControlLayerInit(const SarnRateControlLayerInit& record) {
  return PackWords(kLayerInitId, {record.targetBitRate, record.peakBitRate, record.frameRateNumerator,
                                  record.frameRateDenominator, record.layerValue, record.targetBitsPerPicture,
                                  record.peakBitsPerPicture, record.peakBitsPerPictureFraction});
}

Status VideoCoreH264Packer::PackRateControlSessionInit(const RateControlSessionRecord& record) {
  if (record.mode > (IsOrva() ? 1u : 2u)) return Status::InvalidArgument;
  uint32_t searchCentre = 0;
  switch (record.searchCentreMapMode) {
    case 0:
    case 1: searchCentre = record.searchCentreMapMode; break;
    case 15: searchCentre = 255; break;
    default: return Status::InvalidArgument;
  }
  if (IsOrva()) return PackWords(kRateControlSessionId, {record.mode, record.first, record.second, searchCentre});
  return PackWords(kRateControlSessionId,
                   {record.mode, record.first, record.second, searchCentre, record.mode == 0 ? 0 : record.modeValue});
}

Status VideoCoreH264Packer::PackRateControlPerPicture(const RateControlPictureRecord& record) {
  const uint32_t payloadSize = IsOrva3() ? 32 : 28;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(kPictureRateControlId, payloadSize);
  package[0] = record.qp;
  package[1] = record.minimumQp;
  package[2] = record.maximumQp;
  std::ranges::copy(record.values, &package[3]);
  return package.Commit();
}

Status VideoCoreH264Packer::PackPreAnalysis(uint32_t value) {
  if (value > 1) return Status::InvalidArgument;
  return PackWords(kPreAnalysisId, {value});
}

Status VideoCoreH264Packer::PackConfiguration(const SarnH264EncodeTuningPackage& record) {
  constexpr uint32_t kModePayload = 16;
  constexpr uint32_t kMaxMode = 5;
  constexpr uint32_t kFirstModeCode = 4;
  const uint32_t valuesSize = kTuningValuesSize[GenerationIndex(Engine().generation)];
  if (!Fits({kModePayload, valuesSize})) return Status::OutOfMemory;
  if (record.mode > kMaxMode) return Status::Fail;

  Package mode = Open(kTuningModeId, kModePayload);
  mode[0] = record.mode + kFirstModeCode;
  mode[1] = FlagOf(record.parameter80);
  ZYL_TRY(mode.Commit());

  Package values = Open(kTuningValuesId, valuesSize);
  std::ranges::copy(record.values, &values[0]);
  // The third generation leaves word 9 free and moves the rest up by one.
  const uint32_t rest = IsOrva3() ? 10 : 9;
  values[rest] = FlagOf(record.parameter82);
  values[rest + 1] = record.parameter83;
  values[rest + 2] = FlagOf(record.parameter84);
  values[rest + 3] = FlagOf(record.parameter85);
  values[rest + 4] = record.parameter86;
  values[rest + 5] = record.parameter87;
  values[rest + 6] = FlagOf(record.parameter88);
  return values.Commit();
}

Status VideoCoreH264Packer::PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) {
  constexpr uint32_t kKindCodes[] = {0, 2, 3, 4, 5};
  if (kind >= std::size(kKindCodes)) return Status::Fail;
  if (length > kIndirectBufferBytes) return Status::OutOfMemory;
  const uint32_t wordCount = (length + 3) / 4;
  if (words.size() < wordCount) return Status::InvalidArgument;
  const uint32_t payloadSize = 8 + 4 * wordCount;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(Ids().headerUnit, payloadSize);
  package[0] = kKindCodes[kind];
  package[1] = length;
  std::copy_n(words.begin(), wordCount, &package[2]);
  // The bytes past the unit's end are zero, in the words' order.
  if (length % 4 != 0) package[1 + wordCount] &= ~0u << (32 - 8 * (length % 4));
  return package.Commit();
}

Status VideoCoreH264Packer::PackSliceHeaderTemplate(const SarnH264SliceHeaderTemplate& record) {
  using Template = SarnH264SliceHeaderTemplate;
  constexpr uint32_t kPayload = 192;
  constexpr uint32_t kFirstMbCode = 0x20000;
  constexpr uint32_t kQpDeltaCode = 0x20001;
  for (const Template::Entry& entry : record.entries) {
    if (entry.operation == Template::kEnd) break;
    if (entry.operation > Template::kSliceQpDelta) return Status::Fail;
  }
  if (!Fits({kPayload})) return Status::OutOfMemory;
  Package package = Open(Ids().sliceHeader, kPayload);
  std::ranges::copy(record.bits, &package[0]);
  uint32_t word = static_cast<uint32_t>(record.bits.size());
  for (const Template::Entry& entry : record.entries) {
    switch (entry.operation) {
      case Template::kCopyBits:
        package[word] = 1;
        package[word + 1] = entry.bitCount;
        break;
      case Template::kFirstMbInSlice: package[word] = kFirstMbCode; break;
      case Template::kSliceQpDelta: package[word] = kQpDeltaCode; break;
      default: break;
    }
    word += 2;
    if (entry.operation == Template::kEnd) break;
  }
  return package.Commit();
}

Status VideoCoreH264Packer::PackEncodePicture(const H264EncodePictureRecord& record) {
  if (!record.pInput || !record.pInput->GetSample()) return Status::InvalidArgument;
  return IsOrva() ? PackEncodePictureOrva(record) : PackEncodePictureLater(record);
}

Status VideoCoreH264Packer::PackEncodePictureOrva(const H264EncodePictureRecord& record) {
  constexpr uint32_t kPicturePayload = 44;
  constexpr uint32_t kLayoutPayload = 16;
  Surface& input = *record.pInput;
  const Plane* pLuma = input.GetSample()->GetPlane(0);
  const Plane* pChroma = input.GetSample()->GetPlane(1);
  if (!pLuma || !pChroma) return Status::InvalidArgument;
  if (!Fits({kPicturePayload, kLayoutPayload}, 2)) return Status::OutOfMemory;
  const std::optional<uint32_t> type = PictureTypeCode(record.pictureType, false);
  const std::optional<uint32_t> structure = Selector(record.structure);
  const std::optional<uint32_t> fieldLayout = Selector(record.fieldLayout);
  const std::optional<uint32_t> selector = Selector(record.further[2]);
  const uint32_t swizzleMode = pLuma->GetSwizzleMode();
  if (!type || !structure || !fieldLayout || !selector || !IsAcceptedSwizzleMode(swizzleMode, false))
    return Status::InvalidArgument;

  Package picture = Open(Ids().encodePicture, kPicturePayload);
  picture.Byte(0) = static_cast<uint8_t>(*type);
  picture[1] = record.reservedBytes;
  picture.Address(2, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Luma);
  picture.Address(4, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Chroma);
  picture[6] = pLuma->GetBytePitch();
  picture[7] = pChroma->GetBytePitch();
  picture.Byte(32) = static_cast<uint8_t>(swizzleMode);
  picture[9] = record.referenceSlot;
  picture[10] = record.currentSlot;
  ZYL_TRY(picture.Commit());

  Package layout = Open(kPictureLayoutId, kLayoutPayload);
  layout[0] = *structure;
  layout[1] = *fieldLayout;
  layout[2] = *selector;
  layout[3] = record.further[4];
  return layout.Commit();
}

Status VideoCoreH264Packer::PackEncodePictureLater(const H264EncodePictureRecord& record) {
  constexpr uint32_t kPicturePayload = 44;
  const uint32_t layoutPayload = IsOrva3() ? 72 : 16;
  Surface& input = *record.pInput;
  const std::optional<InputLayout> inputLayout = InputLayoutOf(input.GetFormat());
  if (!inputLayout) return Status::InvalidArgument;
  const Plane* pFirst = input.GetSample()->GetPlane(0);
  const Plane* pSecond = input.GetSample()->GetPlane(1);
  if (!pFirst || (inputLayout->twoPlanes && !pSecond)) return Status::InvalidArgument;
  const uint32_t patches = inputLayout->twoPlanes ? 2 : 1;
  if (!Fits({kPicturePayload, layoutPayload}, patches)) return Status::OutOfMemory;

  const std::optional<uint32_t> type = PictureTypeCode(record.pictureType, true);
  const uint32_t swizzleMode = pFirst->GetSwizzleMode();
  if (!type || !IsAcceptedSwizzleMode(swizzleMode, true)) return Status::InvalidArgument;
  const auto& a = record.further;  // the picture record's values from its eleventh word on
  std::array<uint32_t, 18> layoutWords{};
  if (IsOrva3()) {
    const auto code = [](uint32_t value) { return PictureTypeCode(value, true); };
    const std::optional<uint32_t> mapped[] = {Selector(record.structure),
                                              Selector(record.fieldLayout),
                                              code(a[0]),
                                              Selector(a[2]),
                                              code(a[5]),
                                              Selector(a[7]),
                                              code(a[10]),
                                              Selector(a[12])};
    if (std::ranges::any_of(mapped, [](const auto& value) { return !value; })) return Status::InvalidArgument;
    layoutWords = {*mapped[0],    record.pictureControl,
                   *mapped[1],    *mapped[2],
                   FlagOf(a[1]),  *mapped[3],
                   a[3],          a[4],
                   *mapped[4],    FlagOf(a[6]),
                   *mapped[5],    a[8],
                   a[9],          *mapped[6],
                   FlagOf(a[11]), *mapped[7],
                   a[13],         0};
  } else {
    const std::optional<uint32_t> mapped[] = {Selector(record.structure), Selector(record.fieldLayout), Selector(a[2])};
    if (std::ranges::any_of(mapped, [](const auto& value) { return !value; })) return Status::InvalidArgument;
    layoutWords = {*mapped[0], *mapped[1], *mapped[2], a[4]};
  }

  Package picture = Open(Ids().encodePicture, kPicturePayload);
  picture[0] = *type;
  picture[1] = record.reservedBytes;
  if (inputLayout->twoPlanes) {
    picture.Address(2, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Luma);
    picture.Address(4, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Chroma);
    picture[6] = PitchIn(*pFirst, inputLayout->pitchUnit);
    picture[7] = PitchIn(*pSecond, inputLayout->pitchUnit);
  } else {
    picture.Address(2, PatchUsage::InputPicture, input, record.inputSize, PatchPlane::Buffer);
    picture[6] = PitchIn(*pFirst, inputLayout->pitchUnit);
    picture[7] = picture[6] / 2;
  }
  picture.Byte(32) = static_cast<uint8_t>(swizzleMode);
  picture[9] = record.referenceSlot;
  picture[10] = record.currentSlot;
  ZYL_TRY(picture.Commit());

  Package layout = Open(kPictureLayoutId, layoutPayload);
  std::copy_n(layoutWords.begin(), layoutPayload / 4, &layout[0]);
  return layout.Commit();
}

Status VideoCoreH264Packer::PackPreset(uint32_t preset) {
  if (preset > kMaxPreset) return Status::InvalidArgument;
  return PackWords(kFirstPresetId + preset, {});
}

Status VideoCoreH264Packer::PackParameterTriple(const SarnH264LoopFilterPackage& record) {
  return PackWords(kLoopFilterId,
                   {FlagOf(record.deblockingFilterDisabled), record.alphaC0OffsetDiv2, record.betaOffsetDiv2, 0, 0});
}

Status VideoCoreH264Packer::PackPictureManagementValues(const H264IntraRefreshRecord& record) {
  if (record.mode > 2) return Status::InvalidArgument;
  return PackWords(Ids().pictureManagement, {record.mode, record.first, record.second});
}

Status VideoCoreH264Packer::PackExtraOutputPicture(uint32_t present, Surface* pSurface, uint32_t size) {
  constexpr uint32_t kPayload = 24;
  if (present == 0) return PackWords(kExtraOutputPictureId, {0, 0, 0, 0, 0, 0});
  const Plane* pLuma = pSurface ? pSurface->GetPlane(0) : nullptr;
  const Plane* pChroma = pSurface ? pSurface->GetPlane(1) : nullptr;
  if (!pLuma || !pChroma) return Status::InvalidArgument;
  uint32_t pitch = pLuma->GetBytePitch();
  if (!IsOrva()) {
    // The later generations are told the pitch in the unit of the picture's samples, and take no other formats.
    if (pSurface->GetFormat() == SurfaceFormatId::P010)
      pitch = pLuma->GetPitchInFormat(PlaneFormat::R16);
    else if (pSurface->GetFormat() != SurfaceFormatId::Nv12)
      return Status::InvalidArgument;
  }
  if (!Fits({kPayload}, 1)) return Status::OutOfMemory;
  Package package = Open(kExtraOutputPictureId, kPayload);
  package[0] = present;
  package.Address(1, PatchUsage::ExtraOutputPicture, *pSurface, size, PatchPlane::Luma);
  package[3] = ChromaDistance(*pLuma, *pChroma);
  package[4] = pitch;
  package[5] = pitch;
  return package.Commit();
}

Status VideoCoreH264Packer::PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) {
  const uint32_t payloadSize = IsOrva3() ? 28 : 24;
  if (present == 0) {
    if (!Fits({payloadSize})) return Status::OutOfMemory;
    return Open(Ids().extraInputPicture, payloadSize).Commit();
  }
  const Plane* pLuma = pSurface ? pSurface->GetPlane(0) : nullptr;
  const Plane* pChroma = pSurface ? pSurface->GetPlane(1) : nullptr;
  if (!pLuma || !pChroma || pSurface->GetFormat() != SurfaceFormatId::Nv12 || pLuma->GetSwizzleMode() != 0)
    return Status::InvalidArgument;
  if (!Fits({payloadSize}, IsOrva3() ? 2 : 1)) return Status::OutOfMemory;
  Package package = Open(Ids().extraInputPicture, payloadSize);
  package[0] = present;
  package.Address(1, PatchUsage::ExtraInputPicture, *pSurface, size, PatchPlane::Luma);
  if (IsOrva3()) {
    package.Address(3, PatchUsage::ExtraInputPicture, *pSurface, size, PatchPlane::Chroma);
    package[5] = pLuma->GetBytePitch();
    package[6] = pChroma->GetBytePitch();
  } else {
    package[3] = ChromaDistance(*pLuma, *pChroma);
    package[4] = pLuma->GetBytePitch();
    package[5] = pChroma->GetBytePitch();
  }
  return package.Commit();
}

Status VideoCoreH264Packer::PackExtraInputBuffer(uint32_t present, Surface* pSurface, uint32_t size) {
  constexpr uint32_t kPayload = 12;
  if (present != 0 && !pSurface) return Status::InvalidArgument;
  if (!Fits({kPayload}, present != 0 ? 1 : 0)) return Status::OutOfMemory;
  Package package = Open(Ids().extraInputBuffer, kPayload);
  package[0] = present;
  if (present != 0) package.Address(1, PatchUsage::ExtraInputBuffer, *pSurface, size, PatchPlane::Buffer);
  return package.Commit();
}

Status VideoCoreH264Packer::PackQpMap(uint32_t use, Surface* pSurface, uint32_t size) {
  constexpr uint32_t kPayload = 16;
  const bool addressed = use != 0 && pSurface;
  const Plane* pPlane = addressed ? pSurface->GetPlane(0) : nullptr;
  if (addressed && !pPlane) return Status::InvalidArgument;
  if (!Fits({kPayload}, addressed ? 1 : 0)) return Status::OutOfMemory;
  Package package = Open(Ids().qpMap, kPayload);
  package[0] = use;
  if (addressed) {
    package.Address(1, PatchUsage::QpMap, *pSurface, size, PatchPlane::Buffer);
    package[3] = pPlane->GetPitchInFormat(PlaneFormat::Rgba8);
  }
  return package.Commit();
}

Status VideoCoreH264Packer::PackExtraOutputBuffer(uint32_t use, Surface* pSurface, uint32_t size) {
  constexpr uint32_t kPayload = 12;
  if (use > 1) return Status::InvalidArgument;
  const bool addressed = use == 1 && pSurface;
  if (!Fits({kPayload}, addressed ? 1 : 0)) return Status::OutOfMemory;
  Package package = Open(Ids().extraOutputBuffer, kPayload);
  package[0] = use;
  if (addressed) package.Address(1, PatchUsage::ExtraOutputBuffer, *pSurface, size, PatchPlane::Buffer);
  return package.Commit();
}

Status VideoCoreH264Packer::PackParameterValue(uint32_t value) { return PackWords(Ids().parameterValue, {value}); }

Status VideoCoreH264Packer::PackConversionSetup(const H264ConversionSetupRecord& record) {
  if (IsOrva()) return Status::Ok;
  return PackConversionWords(Ids().conversionSetup, record);
}

Status VideoCoreH264Packer::PackColorSetup(const H264ColorSetupRecord& record) {
  if (IsOrva()) return Status::Ok;
  return PackWords(Ids().colorSetup, {record.first, record.third, record.second, 0, 0, 0, 0});
}

}  // namespace zyl
