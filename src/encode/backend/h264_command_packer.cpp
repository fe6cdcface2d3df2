#include "encode/backend/h264_command_packer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/surface/surface.h"
#include "encode/backend/input_layout.h"

namespace zyl {
namespace {

constexpr uint32_t kSessionInitId = 3;
constexpr uint32_t kSliceControlId = 0x200001;
constexpr uint32_t kCodecToolsId = 0x200002;
constexpr uint32_t kPictureLayoutId = 0x200003;
constexpr uint32_t kLoopFilterId = 0x200004;
constexpr uint32_t kTuningModeId = 0x10000002;
constexpr uint32_t kTuningValuesId = 0x10200001;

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
  const uint32_t payloadSize = Ids().encodeContextSize;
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

Status VideoCoreH264Packer::PackSessionInit(const SarnH264SessionPackage& record) {
  constexpr uint32_t kModes[] = {0, 1, 2, 4};
  if (std::ranges::count(kModes, record.preencodeMode) == 0) return Status::Fail;
  const uint32_t payloadSize = Ids().sessionInitSize;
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
  return PackLayerCount(record);
}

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
  return PackWords(Ids().rateControlMethod, {record.method, record.value});
}

Status VideoCoreH264Packer::PackRateControlSessionInit(const RateControlSessionRecord& record) {
  return PackRateControlSession(record, IsOrva() ? 1 : 2);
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
  return PackHeaderUnitAs(kKindCodes[kind], words, length);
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
  const uint32_t picturePayload = Ids().encodePictureSize;
  constexpr uint32_t kLayoutPayload = 16;
  Surface& input = *record.pInput;
  const Plane* pLuma = input.GetSample()->GetPlane(0);
  const Plane* pChroma = input.GetSample()->GetPlane(1);
  if (!pLuma || !pChroma) return Status::InvalidArgument;
  if (!Fits({picturePayload, kLayoutPayload}, 2)) return Status::OutOfMemory;
  const std::optional<uint32_t> type = PictureTypeCode(record.pictureType, false);
  const std::optional<uint32_t> structure = Selector(record.structure);
  const std::optional<uint32_t> fieldLayout = Selector(record.fieldLayout);
  const std::optional<uint32_t> selector = Selector(record.further[2]);
  const uint32_t swizzleMode = pLuma->GetSwizzleMode();
  if (!type || !structure || !fieldLayout || !selector || !IsAcceptedSwizzleMode(swizzleMode, false))
    return Status::InvalidArgument;

  Package picture = Open(Ids().encodePicture, picturePayload);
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
  const uint32_t picturePayload = Ids().encodePictureSize;
  const uint32_t layoutPayload = IsOrva3() ? 72 : 16;
  Surface& input = *record.pInput;
  const std::optional<InputLayout> inputLayout = InputLayoutOf(input.GetFormat());
  if (!inputLayout) return Status::InvalidArgument;
  const Plane* pFirst = input.GetSample()->GetPlane(0);
  const Plane* pSecond = input.GetSample()->GetPlane(1);
  if (!pFirst || (inputLayout->twoPlanes && !pSecond)) return Status::InvalidArgument;
  const uint32_t patches = inputLayout->twoPlanes ? 2 : 1;
  if (!Fits({picturePayload, layoutPayload}, patches)) return Status::OutOfMemory;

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

  Package picture = Open(Ids().encodePicture, picturePayload);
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

Status VideoCoreH264Packer::PackParameterTriple(const SarnH264LoopFilterPackage& record) {
  return PackWords(kLoopFilterId,
                   {FlagOf(record.deblockingFilterDisabled), record.alphaC0OffsetDiv2, record.betaOffsetDiv2, 0, 0});
}

Status VideoCoreH264Packer::PackPictureManagementValues(const H264IntraRefreshRecord& record) {
  return PackIntraRefreshValues(record);
}

Status VideoCoreH264Packer::PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) {
  return PackExtraInputPictureIn(PlaneFormat::R8, present, pSurface, size);
}

Status VideoCoreH264Packer::PackParameterValue(uint32_t value) { return PackWords(Ids().engineOption, {value}); }

Status VideoCoreH264Packer::PackColorSetup(const H264ColorSetupRecord& record) {
  if (Ids().colorSetup == 0) return Status::Ok;
  return PackWords(Ids().colorSetup, {record.first, record.third, record.second, 0, 0, 0, 0});
}

}  // namespace zyl
