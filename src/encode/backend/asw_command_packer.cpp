/*
 * Builds the packages of words that tell the video engine how to set up a session and encode
 * pictures. Each method checks its arguments, asks Fits whether the payloads and address patches
 * have room, then opens a package, fills it by word index and commits it. Word positions and
 * payload sizes depend on the codec and on the engine's generation, through IsHevc, IsOrva3 and
 * m_row. Buffers are named by address patches, and GetCopyLists later derives from those patches
 * which resources the command reads and writes.
 */
#include "encode/backend/asw_command_packer.h"

#include <algorithm>
#include <optional>

#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "runtime/check.h"

namespace zyl {
namespace {

namespace id {
// These numbers identify packages to the engine. Those with a codec's name differ by codec even
// when they serve the same purpose, so each must be paired with the payload layout of its own
// codec.
constexpr uint32_t kSession = 1;
constexpr uint32_t kSessionInit = 3;
constexpr uint32_t kPictureValue = 8;
constexpr uint32_t kInputPicture = 0xF;
constexpr uint32_t kPictureBuffer = 0x11;
constexpr uint32_t kEncodeContext = 0x12;
constexpr uint32_t kOutputBuffer = 0x17;
constexpr uint32_t kHevcSliceControl = 0x100001;
constexpr uint32_t kHevcCodecTools = 0x100002;
constexpr uint32_t kHevcLoopFilter = 0x100003;
constexpr uint32_t kH264SliceControl = 0x200001;
constexpr uint32_t kH264CodecTools = 0x200002;
constexpr uint32_t kH264InputPicture = 0x200003;
constexpr uint32_t kH264LoopFilter = 0x200004;
constexpr uint32_t kInitialize = 0x1000001;
constexpr uint32_t kPreset = 0x1000009;
constexpr uint32_t kEncode = 0x100000A;
constexpr uint32_t kTuningMode = 0x10000002;
constexpr uint32_t kHevcTuning = 0x10100001;
constexpr uint32_t kH264Tuning = 0x10200001;
}  // namespace id

constexpr uint32_t kSessionInitWords = 5;  // of package 3; the rest is zero
// Payload sizes are in bytes while packages are indexed in words: the 64 bytes of the HEVC tuning
// package hold the sixteen words that PackConfiguration writes.
constexpr uint32_t kHevcSliceControlPayload = 12;
constexpr uint32_t kHevcLoopFilterPayload = 28;
constexpr uint32_t kH264SliceControlPayload = 8;
constexpr uint32_t kH264LoopFilterPayload = 20;
constexpr uint32_t kEncodeContextPayload = 20;
constexpr uint32_t kInputPicturePayload = 44;
constexpr uint32_t kTuningModePayload = 16;
constexpr uint32_t kHevcTuningPayload = 64;
constexpr uint32_t kLowestQp = 51;  // the picture-value package's third word
constexpr uint32_t kNoSlice = 0xFFFF;
constexpr uint32_t kNone = 0xFFFFFFFF;

// Patches store their usage as a plain number, and GetCopyLists converts it back to the
// enumeration.
PatchUsage Usage(AswPatchUsage usage) { return PatchUsage{static_cast<uint32_t>(usage)}; }

// The swizzle codes that the engine reads a picture in.
std::optional<uint32_t> SwizzleCode(uint32_t mode) {
  // An accepted mode is its own code. Any other yields nothing, which the callers report as
  // InvalidArgument before they open a package.
  constexpr uint32_t kModes[] = {0, 1, 5, 9};
  if (std::ranges::count(kModes, mode) == 0) return std::nullopt;
  return mode;
}

// The engine's code for the translated engine mode; none where the codec has no such mode.
std::optional<uint32_t> EngineModeCode(uint32_t mode, bool hevc) {
  constexpr uint32_t kRefused = kNone;
  constexpr uint32_t kHevcCodes[] = {0, 2, kRefused, 1, 3, kRefused};
  constexpr uint32_t kFirstH264Code = 4;
  // The table's length bounds the mode for both codecs, so 6 and above are refused for H.264 too.
  if (mode >= std::size(kHevcCodes)) return std::nullopt;
  // H.264 codes follow on from 4: mode 3 becomes 7, where HEVC maps the same mode to 1 and has no
  // code for modes 2 and 5.
  if (!hevc) return kFirstH264Code + mode;
  if (kHevcCodes[mode] == kRefused) return std::nullopt;
  return kHevcCodes[mode];
}

// The two planes of a picture's frame sample, or none.
struct PicturePlanes {
  const Plane* pLuma = nullptr;
  const Plane* pChroma = nullptr;
};

std::optional<PicturePlanes> PlanesOf(const Surface* pPicture) {
  const Sample* pSample = pPicture ? pPicture->GetSample() : nullptr;
  // Both planes must exist, so callers may use the two pointers without testing them again.
  if (!pSample || !pSample->GetPlane(0) || !pSample->GetPlane(1)) return std::nullopt;
  return PicturePlanes{pSample->GetPlane(0), pSample->GetPlane(1)};
}

}  // namespace

Surface* VideoCoreAswPacker::GetInputPictureResource() const {
  // The first patch marked Picture wins. PackOutputBuffer marks its second picture the same way,
  // so the answer depends on the order of the patches. Without such a patch the result is null.
  const auto found = std::ranges::find(Patches(), static_cast<uint32_t>(AswPatchUsage::Picture), &AddressPatch::usage);
  return found == Patches().end() ? nullptr : found->pResource;
}

Status VideoCoreAswPacker::GetCopyLists(std::span<CopyListEntry> inputs, uint32_t& inputCount,
                                        std::span<CopyListEntry> outputs, uint32_t& outputCount) const {
  // On this failure the two counts keep the values that the caller gave them.
  if (!inputs.data() || !outputs.data()) return Status::Fail;
  CopyListWriter lists(inputs, outputs);
  const auto patches = Patches();
  for (size_t i = 0; i < patches.size(); ++i) {
    const AddressPatch& patch = patches[i];
    const auto earlier = patches.first(i);
    // A resource is listed once, under the usage and size of its first patch: the luma and chroma
    // patches of one picture give a single entry. Patches are few, so searching the earlier ones
    // each time is cheap.
    if (std::ranges::find(earlier, patch.pResource, &AddressPatch::pResource) != earlier.end()) continue;
    const CopyListEntry entry{patch.pResource, 0, patch.size};
    switch (AswPatchUsage{patch.usage}) {
      // The session and frame buffers go into neither list.
      case AswPatchUsage::SessionBuffer:
      case AswPatchUsage::FrameBuffer: break;
      case AswPatchUsage::EncodeContext:
      case AswPatchUsage::Output: lists.Written(entry); break;
      case AswPatchUsage::Picture: lists.Read(entry); break;
      // A usage without a case of its own counts as both read and written.
      default:
        lists.Read(entry);
        lists.Written(entry);
        break;
    }
  }
  ZYL_CHECK(lists.Fitted(), "Unexpected copy list sizes.");
  inputCount = lists.InputCount();
  outputCount = lists.OutputCount();
  return Status::Ok;
}

Status VideoCoreAswPacker::PackSessionInfo(uint32_t /*sessionHandle*/, Surface* pSessionBuffer, uint32_t size) {
  if (!pSessionBuffer) return Status::Fail;
  const uint32_t payload = Engine().sessionInfoSize;
  // The second argument of Fits is the number of address patches that the packages will add, so it
  // has to match the calls of Address below.
  if (!Fits({payload}, 1)) return Status::OutOfMemory;
  Package package = Open(id::kSession, payload);
  package[0] = Engine().interfaceVersion;
  package.Address(1, Usage(AswPatchUsage::SessionBuffer), *pSessionBuffer, size, PatchPlane::Buffer);
  return package.Commit();
}

Status VideoCoreAswPacker::PackEncodeContextBuffer(Surface* pBuffer, uint32_t size) {
  if (!pBuffer) return Status::Fail;
  if (!Fits({kEncodeContextPayload}, 1)) return Status::OutOfMemory;
  // An address takes two words, here 1 and 2, which is why the size follows in word 3.
  Package package = Open(id::kEncodeContext, kEncodeContextPayload);
  package[0] = 1;
  package.Address(1, Usage(AswPatchUsage::EncodeContext), *pBuffer, size, PatchPlane::Buffer);
  package[3] = size;
  return package.Commit();
}

// The package's identifier is the whole command; it carries no payload.
Status VideoCoreAswPacker::PackInitialize() { return PackWords(id::kInitialize, {}); }

Status VideoCoreAswPacker::PackPreset(uint32_t preset) {
  // Only preset 0 is accepted, and the package has no word in which another could be sent.
  if (preset != 0) return Status::InvalidArgument;
  return PackWords(id::kPreset, {});
}

Status VideoCoreAswPacker::PackEncode() { return PackWords(id::kEncode, {}); }

Status VideoCoreAswPacker::PackSessionInit(const SarnAswSessionParams& record, Device& /*device*/) {
  if (record.codec > 1) return Status::Fail;
  // Room for all four packages of the session is checked at once, so the command cannot run out of
  // space after the first has been committed. The codec helpers rely on this and do not check
  // again.
  const bool fits =
      IsHevc() ? Fits({m_row.sessionInitSize, kHevcSliceControlPayload, kHevcLoopFilterPayload, m_row.codecToolsSize})
               : Fits({m_row.sessionInitSize, kH264SliceControlPayload, kH264LoopFilterPayload, m_row.codecToolsSize});
  if (!fits) return Status::OutOfMemory;
  // The engine numbers the codecs the other way round from the record: 0 is sent as 1, and 1 as 0.
  const uint32_t codecWord = record.codec == 0 ? 1 : 0;
  const uint32_t words[kSessionInitWords] = {codecWord, record.alignedWidth, record.alignedHeight, record.rightPadding,
                                             record.bottomPadding};
  Package session = Open(id::kSessionInit, m_row.sessionInitSize);
  for (uint32_t i = 0; i < kSessionInitWords; ++i) session[i] = words[i];
  ZYL_TRY(session.Commit());
  // The session package comes first, followed by the slice, loop filter and tool packages in the
  // layout of the chosen codec.
  return IsHevc() ? PackHevcSessionValues(record) : PackH264SessionValues(record);
}

Status VideoCoreAswPacker::PackHevcSessionValues(const SarnAswSessionParams& record) {
  const uint32_t ctus = record.alignedWidth * record.alignedHeight >> 6;
  Package slices = Open(id::kHevcSliceControl, kHevcSliceControlPayload);
  slices[1] = ctus;
  slices[2] = ctus;
  ZYL_TRY(slices.Commit());

  Package filter = Open(id::kHevcLoopFilter, kHevcLoopFilterPayload);
  filter[1] = 1;
  filter[6] = 1;
  ZYL_TRY(filter.Commit());

  Package tools = Open(id::kHevcCodecTools, m_row.codecToolsSize);
  tools[0] = record.reserved;
  // The engine's word has the opposite sense of the record's flag: it is 1 when flag13 is 0.
  tools[1] = record.flag13 == 0 ? 1 : 0;
  tools[2] = FlagOf(record.flag14);
  tools[3] = record.flag11;
  // HEVC takes both mode values as they are, whereas PackH264SessionValues passes them through
  // FlagOf.
  tools[5] = record.modeFirst;
  tools[6] = record.modeSecond;
  return tools.Commit();
}

Status VideoCoreAswPacker::PackH264SessionValues(const SarnAswSessionParams& record) {
  Package slices = Open(id::kH264SliceControl, kH264SliceControlPayload);
  slices[1] = record.alignedWidth * record.alignedHeight >> 4;
  ZYL_TRY(slices.Commit());

  Package filter = Open(id::kH264LoopFilter, kH264LoopFilterPayload);
  filter[0] = 1;
  ZYL_TRY(filter.Commit());

  // The H.264 tools sit at other indices than the HEVC ones: flag11 is word 0 here and word 3
  // there, so the two lists cannot be merged.
  Package tools = Open(id::kH264CodecTools, m_row.codecToolsSize);
  tools[0] = record.flag11;
  tools[3] = FlagOf(record.modeFirst);
  tools[4] = FlagOf(record.modeSecond);
  return tools.Commit();
}

Status VideoCoreAswPacker::PackConfiguration(const SarnAswConfigParams& record) {
  // The mode is translated before anything is opened, so one that the codec lacks fails without
  // leaving a package behind.
  const std::optional<uint32_t> code = EngineModeCode(record.engineMode, IsHevc());
  if (!code) return Status::Fail;
  const uint32_t tuningSize = IsHevc() ? kHevcTuningPayload : m_row.h264TuningSize;
  // Both packages are checked together, so the mode package is never committed without room for
  // its tuning values.
  if (!Fits({kTuningModePayload, tuningSize})) return Status::OutOfMemory;
  Package mode = Open(id::kTuningMode, kTuningModePayload);
  mode[0] = *code;
  mode[1] = FlagOf(record.flag12);
  ZYL_TRY(mode.Commit());

  Package tuning = Open(IsHevc() ? id::kHevcTuning : id::kH264Tuning, tuningSize);
  if (IsHevc()) {
    // The position in this list is the word index in the package: the record's twelve values fill
    // words 0 to 11, two fixed ones follow, and the flags end at word 15. Inserting an entry would
    // shift all that come after it.
    const uint32_t words[] = {record.values19to22[0],
                              record.values19to22[1],
                              record.values19to22[2],
                              record.values19to22[3],
                              record.values23and24[0],
                              record.values23and24[1],
                              record.values25and26[0],
                              record.values25and26[1],
                              record.values27to31[1],
                              record.values27to31[2],
                              record.values27to31[3],
                              record.values27to31[4],
                              1,
                              1,
                              FlagOf(record.flag37),
                              FlagOf(record.flag38)};
    for (uint32_t i = 0; i < std::size(words); ++i) tuning[i] = words[i];
    return tuning.Commit();
  }
  // The array starts at word 0 and has to end before word 8, which value47 takes next.
  for (uint32_t i = 0; i < std::size(record.h264Values); ++i) tuning[i] = record.h264Values[i];
  tuning[8] = record.value47;
  // The third generation keeps a word of its own before the rest.
  const uint32_t rest = IsOrva3() ? 10 : 9;
  const uint32_t words[] = {FlagOf(record.flag48),
                            record.value49,
                            FlagOf(record.flag50),
                            FlagOf(record.flag51),
                            static_cast<uint32_t>(record.offset52),
                            static_cast<uint32_t>(record.offset53),
                            FlagOf(record.flag54)};
  for (uint32_t i = 0; i < std::size(words); ++i) tuning[rest + i] = words[i];
  return tuning.Commit();
}

Status VideoCoreAswPacker::PackPictureParams(const SarnAswPictureParams& record) {
  // The package holds no address, so only its payload size is checked. That size comes from the
  // engine's row, while the three words set below are the same for every row.
  if (!Fits({m_row.pictureValueSize})) return Status::OutOfMemory;
  Package package = Open(id::kPictureValue, m_row.pictureValueSize);
  package[0] = record.qp;
  package[1] = 1;
  package[2] = kLowestQp;
  return package.Commit();
}

Status VideoCoreAswPacker::PackPictureBuffer(Surface* pBuffer, uint32_t size, const SarnAswFrameLayout& layout) {
  if (!pBuffer) return Status::Fail;
  if (!Fits({m_row.pictureBufferSize}, 1)) return Status::OutOfMemory;
  // The buffer's address fills words 0 and 1. The layout record supplies the pitches in words 3
  // and 4 and the plane offsets in words 6 and 7, luma before chroma each time.
  Package package = Open(id::kPictureBuffer, m_row.pictureBufferSize);
  package.Address(0, Usage(AswPatchUsage::FrameBuffer), *pBuffer, size, PatchPlane::Buffer);
  package[3] = layout.lumaPitch;
  package[4] = layout.chromaPitch;
  package[5] = 1;
  package[6] = layout.lumaOffset;
  package[7] = layout.chromaOffset;
  return package.Commit();
}

Status VideoCoreAswPacker::PackInputPicture(const SarnAswInputRecord& record, Device& /*device*/) {
  const std::optional<PicturePlanes> planes = PlanesOf(record.pPicture);
  // The picture must have both planes and a readable swizzle mode; both are settled before the
  // first package is opened.
  if (!planes) return Status::Fail;
  const std::optional<uint32_t> swizzle = SwizzleCode(planes->pLuma->GetSwizzleMode());
  if (!swizzle) return Status::InvalidArgument;
  const bool h264 = !IsHevc();
  // H.264 needs a second package, and its room is checked together with the first. The two address
  // patches are the same for both codecs, as the second package has none.
  if (h264 ? !Fits({kInputPicturePayload, m_row.h264InputSize}, 2) : !Fits({kInputPicturePayload}, 2))
    return Status::OutOfMemory;

  Surface& picture = *record.pPicture;
  Package input = Open(id::kInputPicture, kInputPicturePayload);
  input[0] = 1;
  input[1] = record.perOutputSize;
  // Luma and chroma are two patches on the same surface with the same size, told apart only by the
  // plane.
  input.Address(2, Usage(AswPatchUsage::Picture), picture, record.inputSize, PatchPlane::Luma);
  input.Address(4, Usage(AswPatchUsage::Picture), picture, record.inputSize, PatchPlane::Chroma);
  // Luma's pitch is asked for in one-byte elements and chroma's in two-byte pairs, because chroma
  // interleaves two components.
  input[6] = planes->pLuma->GetPitchInFormat(PlaneFormat::R8);
  input[7] = planes->pChroma->GetPitchInFormat(PlaneFormat::Rg8);
  // Byte 32 is the first byte of word 8. Only this byte is set, unlike PackOutputBuffer, which
  // gives the code a full word.
  input.Byte(32) = static_cast<uint8_t>(*swizzle);
  input[9] = kNoSlice;
  ZYL_TRY(input.Commit());
  if (!h264) return Status::Ok;

  Package further = Open(id::kH264InputPicture, m_row.h264InputSize);
  // The words that must hold the "none" value lie elsewhere on the third generation: 7 and 12
  // instead of 3.
  if (IsOrva3()) {
    further[7] = kNone;
    further[12] = kNone;
  } else {
    further[3] = kNone;
  }
  return further.Commit();
}

Status VideoCoreAswPacker::PackOutputBuffer(const SarnAswOutputRecord& record, uint32_t outputSize) {
  if (!record.pOutput) return Status::Fail;
  // Word 0 is written only for block modes 1 to 4; for any other value it keeps what Open put
  // there.
  const bool blockModeKnown = record.blockMode >= 1 && record.blockMode <= 4;
  // Engines before the third generation take the second picture as one buffer address, which makes
  // two patches with the output. The third takes its planes separately and needs three.
  if (!IsOrva3()) {
    if (!record.pSecondPicture || !record.pSecondPicture->GetPlane(0)) return Status::Fail;
    if (!Fits({m_row.outputSize}, 2)) return Status::OutOfMemory;
    Package package = Open(id::kOutputBuffer, m_row.outputSize);
    if (blockModeKnown) package[0] = record.blockMode;
    package[1] = record.outputFlags;
    package.Address(2, Usage(AswPatchUsage::Output), *record.pOutput, outputSize, PatchPlane::Buffer);
    package.Address(4, Usage(AswPatchUsage::Picture), *record.pSecondPicture, record.inputSize, PatchPlane::Buffer);
    return package.Commit();
  }
  const std::optional<PicturePlanes> planes = PlanesOf(record.pSecondPicture);
  if (!planes) return Status::Fail;
  // The third generation is also told the swizzle mode and pitches of the second picture, so that
  // picture has to pass the same tests as an input picture.
  const std::optional<uint32_t> swizzle = SwizzleCode(planes->pLuma->GetSwizzleMode());
  if (!swizzle) return Status::InvalidArgument;
  if (!Fits({m_row.outputSize}, 3)) return Status::OutOfMemory;
  Surface& second = *record.pSecondPicture;
  Package package = Open(id::kOutputBuffer, m_row.outputSize);
  if (blockModeKnown) package[0] = record.blockMode;
  package[1] = record.outputFlags;
  package.Address(2, Usage(AswPatchUsage::Output), *record.pOutput, outputSize, PatchPlane::Buffer);
  package.Address(4, Usage(AswPatchUsage::Picture), second, record.inputSize, PatchPlane::Luma);
  package.Address(6, Usage(AswPatchUsage::Picture), second, record.inputSize, PatchPlane::Chroma);
  package[8] = planes->pLuma->GetPitchInFormat(PlaneFormat::R8);
  package[9] = planes->pChroma->GetPitchInFormat(PlaneFormat::Rg8);
  package[10] = *swizzle;
  return package.Commit();
}

uint32_t VideoCoreAswPacker::CalculatePictureBufferSize(const Surface* pPicture) const {
  ZYL_CHECK(pPicture && pPicture->GetFormat() == SurfaceFormatId::Nv12, "Unexpected picture surface format");
  // The check above also reports a missing picture, but the null test here is what makes the
  // result 0 in that case.
  const Plane* pLuma = pPicture ? pPicture->GetPlane(0) : nullptr;
  if (!pLuma) return 0;
  // NV12 chroma takes half as much room as luma, hence three halves. A height of 1080 and a pitch
  // of 1920 give 6220800 >> 1 = 3110400 bytes; the shift applies to the whole product.
  return pPicture->GetHeight() * pLuma->GetPitchInFormat(PlaneFormat::R8) * 3 >> 1;
}

}  // namespace zyl
