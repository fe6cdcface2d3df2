/*
 * Turns one frame's DXVA picture parameters and tile records into what the engine reads: the
 * message part m_part, the side buffer m_side and the gathered bitstream. ExecuteCodecBuffer
 * checks the record, rebuilds m_part from zero through the Fill functions and prepares the film
 * grain. Decode then enters the tiles, so it must follow ExecuteCodecBuffer, whose column count it
 * uses to place them. PrepareMessage picks the output format and uploads m_side, which
 * FillSubmissionRecord hands on with the submission.
 */
#include "decode/codecs/av1.h"

#include <numeric>

#include "decode/codecs/av1_film_grain.h"
#include "decode/codecs/fields.h"
#include "decode/codecs/tables/av1_defaults.h"

namespace zyl {
namespace {

using Part = engine::Av1Part;
using Picture = dxva::PicParamsAv1;

constexpr uint64_t kAv1StoredPictures = 9;  // eight references and the current one
constexpr uint8_t kNoQuantiserMatrix = 0xFF;
constexpr uint32_t kSizesInTileTable = 255;
constexpr uint32_t kSuperresNumerator = 8;

// Of a segment's feature mask.
constexpr uint8_t kQuantiserFeature = 0x01;
constexpr uint8_t kFeaturesBeforeSkip = 0xE0;  // reference frame, skip and global motion

// Guards what the Fill functions take for granted: FillTiles scans as many entries as the counts
// say, and FillFrame divides by the super-resolution denominator.
bool IsValid(const Picture& picture) {
  if (picture.width == 0 || picture.height == 0) return false;
  if (picture.tiles.cols > std::size(picture.tiles.widths) || picture.tiles.rows > std::size(picture.tiles.heights)) {
    return false;
  }
  if (picture.coding.superres && picture.superresDenom == 0) return false;
  // Grain parameters are checked only for a frame that applies them, since ExecuteCodecBuffer
  // leaves them unread otherwise.
  return !picture.filmGrain.applyGrain || IsValidFilmGrain(picture.filmGrain, picture.bitDepth);
}

// Mostly a plain copy, but refreshFrameContext, skipReferenceUpdate and disableRefFrameMvs have
// the opposite sense to their DXVA fields and are inverted.
engine::Av1Flags MakeFlags(const Picture& picture) {
  const dxva::Av1CodingTools coding = picture.coding;
  engine::Av1Flags flags{};
  flags.showFrame = picture.format.showFrame;
  flags.disableCdfUpdate = coding.disableCdfUpdate;
  flags.refreshFrameContext = !coding.disableFrameEndUpdateCdf;
  flags.intrabc = coding.intrabc;
  flags.highPrecisionMv = coding.highPrecisionMv;
  flags.monoChrome = picture.format.monoChrome;
  flags.skipMode = coding.skipMode;
  // The first plane's matrix level stands for the whole frame: 0xFF there means that no matrices
  // are in use.
  flags.usingQmatrix = picture.quantization.qm[0] != kNoQuantiserMatrix;
  flags.filterIntra = coding.filterIntra;
  flags.intraEdgeFilter = coding.intraEdgeFilter;
  flags.interintraCompound = coding.interintraCompound;
  flags.maskedCompound = coding.maskedCompound;
  flags.warpedMotion = coding.warpedMotion;
  flags.dualFilter = coding.dualFilter;
  flags.orderHint = picture.orderHintBits != 0;
  flags.jntComp = coding.jntComp;
  flags.useRefFrameMvs = coding.useRefFrameMvs;
  flags.screenContentTools = coding.screenContentTools;
  flags.integerMv = coding.integerMv;
  flags.modeRefDeltaEnabled = picture.loopFilter.modeRefDeltaEnabled;
  flags.modeRefDeltaUpdate = picture.loopFilter.modeRefDeltaUpdate;
  flags.deltaQPresent = picture.quantization.deltaQPresent;
  flags.deltaLfPresent = picture.loopFilter.deltaLfPresent;
  flags.reducedTxSet = coding.reducedTxSet;
  flags.segmentationEnabled = picture.segmentation.enabled;
  flags.segmentationUpdateMap = picture.segmentation.updateMap;
  flags.segmentationTemporalUpdate = picture.segmentation.temporalUpdate;
  flags.deltaLfMulti = picture.loopFilter.deltaLfMulti;
  flags.switchableMotionMode = coding.switchableMotionMode;
  flags.skipReferenceUpdate = !coding.referenceFrameUpdate;
  flags.disableRefFrameMvs = !coding.enableRefFrameMvs;
  return flags;
}

void FillFrame(Part& part, const Picture& picture) {
  part.flags = MakeFlags(picture);
  part.orderHint = picture.orderHint;
  part.orderHintBits = picture.orderHintBits;
  part.profile = picture.seqProfile;
  part.frameType = picture.format.frameType;
  part.use128x128Superblock = picture.coding.use128x128Superblock;
  part.interpFilter = picture.interpFilter;
  part.txMode = picture.coding.txMode;
  // Doubled for the engine's numbering: 0 stays 0 and 1 becomes 2.
  part.referenceMode = picture.coding.referenceMode * 2;
  part.chromaFormat = !picture.format.monoChrome;
  part.bitDepthLumaMinus8 = part.bitDepthChromaMinus8 = picture.bitDepth - 8;

  part.maxWidth = picture.maxWidth;
  part.maxHeight = picture.maxHeight;
  part.codedWidth = part.upscaledWidth = picture.width;
  part.height = picture.height;
  part.superresDenom = picture.superresDenom;
  if (picture.coding.superres) {
    // Adding half the denominator first rounds to nearest. A width of 1920 with denominator 13
    // gives (6 + 15360) / 13 = 1182, where plain division would give 1181.
    part.codedWidth = (picture.superresDenom / 2 + picture.width * kSuperresNumerator) / picture.superresDenom;
  }
}

// Turns tile sizes into start positions by running sums. Widths 16, 16, 8 give starts 0, 16, 32,
// 40: entry 0 is the zero that clearing m_part left, and the last entry is the end of the frame,
// so each start array needs one entry more than there are tiles.
void FillTiles(Part& part, const dxva::Av1Tiles& tiles) {
  part.tileCols = tiles.cols;
  part.tileRows = tiles.rows;
  part.tileSizeBytes = kSizesInTileTable;
  part.contextUpdateTileId = tiles.contextUpdateId;
  // The 0u makes the sum run in unsigned int, whatever the width of the entries.
  std::inclusive_scan(tiles.widths, tiles.widths + tiles.cols, part.tileColStart + 1, std::plus(), 0u);
  std::inclusive_scan(tiles.heights, tiles.heights + tiles.rows, part.tileRowStart + 1, std::plus(), 0u);
}

void FillReferences(Part& part, const Picture& picture) {
  part.primaryRefFrame = picture.primaryRefFrame;
  part.decodedPictureIndex = picture.currPicTextureIndex;
  CopyArray(part.refFrameMap, picture.refFrameMapTextureIndex);
  for (size_t i = 0; i < std::size(picture.frameRefs); ++i) {
    const dxva::PicEntryAv1& reference = picture.frameRefs[i];
    // A reference names a slot of the map, not a texture, so the map must be copied before this
    // loop. An index beyond the map becomes kNone instead of reading past its end.
    const bool hasSlot = reference.index < std::size(part.refFrameMap);
    part.frameRefs[i] = hasSlot ? part.refFrameMap[reference.index] : PictureReferences::kNone;
    // AV1 numbers the intra frame 0 and the references from 1, so reference i goes to entry i + 1
    // and entry 0 stays zero.
    part.globalMotion[i + 1].type = reference.wmType;
    CopyArray(part.globalMotion[i + 1].matrix, reference.wmMat);
  }
}

void FillFilters(Part& part, const Picture& picture) {
  const dxva::Av1LoopFilter& loop = picture.loopFilter;
  CopyArray(part.filterLevel, loop.filterLevel);
  part.filterLevelU = loop.filterLevelU;
  part.filterLevelV = loop.filterLevelV;
  part.sharpnessLevel = loop.sharpnessLevel;
  CopyArray(part.refDeltas, loop.refDeltas);
  CopyArray(part.modeDeltas, loop.modeDeltas);
  // The record holds the step's exponent: 2 becomes a step of 4.
  part.deltaLfResolution = static_cast<uint8_t>(1u << Bits(loop.deltaLfRes, 0, 5));
  CopyArray(part.frameRestorationType, loop.frameRestorationType);
  // A 256-sample unit has log2 8 and is stored as 3. The clamp in int keeps a value below 5 at 0,
  // where the narrowing cast would otherwise wrap it to a large number.
  std::ranges::transform(loop.log2RestorationUnitSize, part.log2RestorationUnitSizeMinus5,
                         [](int log2) { return static_cast<uint8_t>(std::max(log2 - 5, 0)); });

  // The secondary strength takes the low two bits and the primary those above: 5 and 3 pack to 23.
  const auto pack = [](dxva::Av1CdefStrength strength) -> uint16_t {
    return strength.primary * 4 + strength.secondary;
  };
  part.cdefDamping = picture.cdef.dampingMinus3 + 3;
  part.cdefBits = picture.cdef.bits;
  std::ranges::transform(picture.cdef.yStrengths, part.cdefYStrengths, pack);
  std::ranges::transform(picture.cdef.uvStrengths, part.cdefUvStrengths, pack);
}

// Needs a zeroed part: losslessSegments is only ever added to, and segIdPreSkip and
// lastActiveSegId are written only when a segment calls for it.
void FillQuantisation(Part& part, const dxva::Av1Quantization& quantisation, const dxva::Av1Segmentation& segments) {
  part.baseQIndex = quantisation.baseQIndex;
  CopyArray(part.deltaQ, quantisation.deltaQ);
  CopyArray(part.qm, quantisation.qm);
  part.deltaQResolution = 1 << quantisation.deltaQRes;

  const bool noDeltas = std::ranges::all_of(quantisation.deltaQ, [](int8_t delta) { return delta == 0; });
  CopyArray(part.featureMask, segments.featureMask);
  for (size_t segment = 0; segment < std::size(segments.featureMask); ++segment) {
    const uint8_t mask = segments.featureMask[segment];
    std::ranges::copy(segments.featureData[segment], part.featureData[segment]);
    // The loop runs upwards, so the highest segment with a feature wins: masks 0, 1, 0, 0x20 and
    // zeros after them give 3.
    if (mask) part.lastActiveSegId = static_cast<uint8_t>(segment);
    if (mask & kFeaturesBeforeSkip) part.segIdPreSkip = true;
    const int ownOffset = segments.enabled && (mask & kQuantiserFeature) ? segments.featureData[segment][0] : 0;
    // A segment is lossless when its index comes to zero and no plane has a delta. The standard
    // clamps the index at 0, hence the <=: a base of 10 with an offset of -12 counts as lossless.
    // The offset is ignored when segmentation is off, even if the mask has its bit.
    if (noDeltas && quantisation.baseQIndex + ownOffset <= 0) part.losslessSegments |= 1 << segment;
  }
}

}  // namespace

MessageLayout KESTOCodecAV1::CalculateMessageLayout() const {
  // Where VP9 describes its context buffer, this codec's message keeps the room and says nothing.
  static constexpr engine::DpbLayout kUnusedLayout{};
  // An all-zero layout is sent where the chip's message has a layout part and the references are
  // not in separate buffers. In other cases GetReferencePart decides what follows the AV1 part.
  const bool keepsRoom = m_config.Traits().dpbLayoutPart && !UsesReferenceBuffers();
  return {{engine::PartType::Av1, BytesOf(m_part)},
          keepsRoom ? MessagePart{.bytes = BytesOf(kUnusedLayout)} : GetReferencePart()};
}

Status KESTOCodecAV1::AllocateCompressedDataSurface() {
  ZYL_TRY(AllocateBitstream());
  ZYL_TRY(AllocateContext());
  ZYL_TRY(CreateSideBuffer(m_sideBuffer, sizeof(m_side)));
  // The second context does not start out blank: InitDefaultProbabilities supplies its first
  // contents.
  return CreateSecondContext(InitDefaultProbabilities);
}

// Always with room for 10 bits.
uint64_t KESTOCodecAV1::CalculateDPBSize() const {
  const PictureSize aligned{AlignUp(m_size.width, m_alignment), AlignUp(m_size.height, m_alignment)};
  // The first 3/2 adds the chroma of 4:2:0 and the last makes room for wider samples. An aligned
  // 1920x1088 has 2,088,960 pixels, so nine 8-bit pictures take 28,200,960 bytes and the result is
  // 42,301,440.
  return aligned.Pixels() * 3 / 2 * kAv1StoredPictures * 3 / 2;
}

Status KESTOCodecAV1::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<Picture>();
  // Every check comes before the first change of state, so a refused buffer leaves the previous
  // frame's part as it was.
  if (buffer.kind != SurfaceFormatId::PictureParamsData || !picture || !IsValid(*picture)) return Status::Fail;

  SetMessageSize({picture->width, picture->height});
  m_message.common.pitch = AlignUp(picture->width, m_alignment);
  m_message.common.chromaPitch = m_message.common.pitch / 2;
  m_message.common.alignedHeight = AlignUp(picture->height, 64);
  SetPictureFlag(engine::kPictureHint, picture->loopFilter.pictureHint);
  SetPictureFlag(engine::kDescribesReferences, UsesReferenceBuffers());

  // Cleared for each frame, because tiles, lossless bits and grain of the last one would otherwise
  // remain where this one writes nothing.
  m_part = {};
  FillFrame(m_part, *picture);
  FillTiles(m_part, picture->tiles);
  FillReferences(m_part, *picture);
  FillFilters(m_part, *picture);
  FillQuantisation(m_part, picture->quantization, picture->segmentation);
  CopyArray(m_side.featureData, picture->segmentation.featureData);
  CopyArray(m_side.featureMask, picture->segmentation.featureMask);
  // Without grain, m_side keeps its old templates and tables, while applyGrain in the cleared part
  // stays off. The conversion comes first because both generators read the engine's form of the
  // parameters.
  if (picture->filmGrain.applyGrain) {
    m_part.filmGrain = ToEngineFilmGrain(picture->filmGrain, picture->bitDepth);
    GenerateFilmGrain(m_part.filmGrain, m_side.grain);
    BuildFilmGrainScaling(m_part.filmGrain, m_side.scaling);
  }

  // Reads refFrameMap from m_part, so it has to come after FillReferences.
  SetReferences(picture->currPicTextureIndex, m_part.refFrameMap, picture->bitDepth != 8);
  dxva::StatusAv1 report{picture->statusReportFeedbackNumber, {}};
  report.currPic.index = picture->currPicTextureIndex;
  SetStatusReport(picture->statusReportFeedbackNumber, StatusReport(report));
  m_pictureParametersSeen = true;
  return Status::Ok;
}

// A tile's offset counts from the start of its own buffer, which may not be the frame's first.
Status KESTOCodecAV1::Decode(Bytes bitstream, std::optional<Bytes> tileControl) {
  // Without tile control there are no records to read, and the bitstream is still appended.
  for (size_t at = 0; const auto tile = ReadRecord<dxva::TileAv1>(tileControl.value_or(Bytes()), at);
       at += sizeof(*tile)) {
    if (tile->dataSize == 0) continue;
    // Tiles are stored row by row: with 4 columns, row 1 and column 2 give index 6.
    const size_t index = size_t{tile->row} * m_part.tileCols + tile->column;
    // The sum is made in 64 bits, so a large offset and size cannot wrap round and pass the test.
    if (index >= std::size(m_part.tiles) || uint64_t{tile->dataOffset} + tile->dataSize > bitstream.size()) {
      return Status::Fail;
    }
    m_part.tiles[index] = {GetBitstreamLength() + tile->dataOffset, tile->dataSize};
  }
  // Appended after the loop, because the offsets above need the length before this buffer: with
  // 1000 bytes already gathered, a tile at 64 is entered at 1064.
  return AppendBitstream(bitstream);
}

Status KESTOCodecAV1::PrepareMessage() {
  if (m_part.bitDepthLumaMinus8 != 0) {
    m_part.output = SelectHighBitDepthOutput();
  } else {
    // An 8-bit stream may be shown on a P010 target, and its samples are then output widened.
    // Without a target the output stays at 8 bits.
    const bool widened = m_pTarget && m_pTarget->GetFormat() == SurfaceFormatId::P010;
    m_part.output = {widened, widened, 0, 0};
  }
  // Uploaded for frames without grain as well, since the segment features are in the same buffer.
  return m_sideBuffer.Upload(BytesOf(m_side));
}

void KESTOCodecAV1::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  KESTOCodecVld::FillSubmissionRecord(record);
  // Set after the base class has filled the record, so that the side buffer is what this field
  // ends up with.
  record.pProbabilities = &m_sideBuffer.GetCurrent();
}

}  // namespace zyl
