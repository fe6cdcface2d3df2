#include "encode/backend/hevc_command_packer.h"

#include <algorithm>

#include "core/surface/surface.h"
#include "encode/backend/input_layout.h"

namespace zyl {
namespace {

constexpr uint32_t kHevcSessionInitId = 3;
constexpr uint32_t kHevcSessionInfoId = 1;
constexpr uint32_t kHevcKestoInterfaceVersion = 0x10003;
constexpr uint32_t kHevcTuningModeId = 0x10000002;
constexpr uint32_t kHevcTuningValuesId = 0x10100001;
constexpr uint32_t kHevcMaxRateControlMethod = 3;

// Parameters 73 to 78, then 79 and 80: the tuning values that every engine takes, in this order.
std::array<uint32_t, 8> TuningValues(const SarnHevcEncodeTuningPackage& record) {
  return {record.valuesA[0], record.valuesA[1], record.valuesA[2], record.valuesA[3],
          record.valuesD[0], record.valuesD[1], record.valuesB[0], record.valuesB[1]};
}

// Parameters 89, 90, 92 and 93, which close every engine's tuning payload.
std::array<uint32_t, 4> ClosingTuningFlags(const SarnHevcEncodeTuningPackage& record) {
  return {FlagOf(record.flagsB[4]), FlagOf(record.flagsB[5]), FlagOf(record.flagsC[0]), FlagOf(record.flagsC[1])};
}

// The parts' words one after another.
template <size_t... kSizes>
std::array<uint32_t, (kSizes + ...)> Joined(const std::array<uint32_t, kSizes>&... parts) {
  std::array<uint32_t, (kSizes + ...)> words{};
  auto pNext = words.begin();
  ((pNext = std::ranges::copy(parts, pNext).out), ...);
  return words;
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

Status HevcPacker::PackLayerControl(const SarnTemporalLayersPackage& record) { return PackLayerCount(record); }

Status HevcPacker::PackSliceControl(const SarnHevcSliceControlPackage& record) {
  if (record.mode > 1) return Status::Fail;
  return PackWords(Hevc().sliceControl, {record.mode, record.parameter12, record.parameter13});
}

Status HevcPacker::PackCodingTools(const SarnHevcCodecToolsPackage& record) {
  const uint32_t payloadSize = Hevc().codingToolsSize;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(Hevc().codingTools, payloadSize);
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

Status HevcPacker::PackRateControlSessionInit(const RateControlSessionRecord& record) {
  return PackRateControlSession(record, 1);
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
    const auto words =
        Joined(std::array{kModes[record.mode], FlagOf(record.parameter67), FlagOf(record.flags[0]),
                          FlagOf(record.flags[1]), FlagOf(record.flags[2])},
               TuningValues(record),
               std::array{0u, v[0], v[1], v[2], v[3], v[4], FlagOf(b[0]), FlagOf(b[1]), FlagOf(b[2]), FlagOf(b[3])},
               ClosingTuningFlags(record));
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
  const auto words = Joined(TuningValues(record), std::array{c[1], c[2], c[3], c[4]}, ClosingTuningFlags(record));
  std::ranges::copy(words, &values[0]);
  return values.Commit();
}

Status HevcPacker::PackDeblocking(const SarnHevcLoopFilterPackage& record) {
  const uint32_t payloadSize = Hevc().deblockingSize;
  if (!Fits({payloadSize})) return Status::OutOfMemory;
  Package package = Open(Hevc().deblocking, payloadSize);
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

Status HevcPacker::PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) {
  constexpr uint32_t kRefused = UINT32_MAX;
  constexpr uint32_t kFirstCodes[] = {0, 1, 2, 3, 5, kRefused, kRefused};
  constexpr uint32_t kLaterCodes[] = {0, 1, 2, 3, 5, 6, 7};
  constexpr uint32_t kKestoCodes[] = {1, 2, 3, 4, 5, kRefused, kRefused};
  const uint32_t* codes = IsKesto() ? kKestoCodes : IsLater() ? kLaterCodes : kFirstCodes;
  if (kind >= std::size(kLaterCodes) || codes[kind] == kRefused) return Status::Fail;
  return PackHeaderUnitAs(codes[kind], words, length);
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

Status HevcPacker::PackIntraRefresh(const H264IntraRefreshRecord& record) { return PackIntraRefreshValues(record); }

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

Status HevcPacker::PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) {
  return PackExtraInputPictureIn(PlaneFormat::Rg8, present, pSurface, size);
}

}  // namespace zyl
