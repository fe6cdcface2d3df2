// The codecs' own parts of a decode message, and the side buffers that go with them.
#pragma once

#include "zyl/decode_message.h"
#include "zyl/dxva_av1.h"

namespace zyl::engine {

// ---- H.264 ----

enum class H264Profile : uint32_t { Baseline = 0, Main = 1, High = 2, Multiview = 4 };

// Eight one-bit flags and 24 reserved bits fill one 32-bit word exactly. A new flag has to be
// taken out of reserved, or every later field of H264Part moves. By the standard mbaffFrame can be
// set only where frameMbsOnly is 0.
struct H264SequenceFlags {
  uint32_t direct8x8Inference : 1;
  uint32_t mbaffFrame : 1;
  uint32_t frameMbsOnly : 1;
  uint32_t deltaPicOrderAlwaysZero : 1;
  uint32_t residualColourTransform : 1;
  uint32_t sequenceHintLow : 1;
  uint32_t sequenceHintHigh : 1;
  uint32_t extensionPresent : 1;
  uint32_t reserved : 24;
};

struct H264PictureFlags {
  uint32_t transform8x8Mode : 1;
  uint32_t redundantPicCntPresent : 1;
  uint32_t constrainedIntraPred : 1;
  uint32_t deblockingFilterControlPresent : 1;
  // Two bits, because the syntax element has three values, 0 to 2. This pushes entropyCodingMode
  // up to bit 8.
  uint32_t weightedBipredIdc : 2;
  uint32_t weightedPred : 1;
  uint32_t picOrderPresent : 1;
  uint32_t entropyCodingMode : 1;
  uint32_t reserved : 23;
};

// In raster order. The faster H.264 path takes a copy in a buffer of its own.
struct H264ScalingLists {
  uint8_t lists4x4[6][16];
  uint8_t lists8x8[2][64];
};

// Takes 140 bytes: 12 for the four leading fields and 32 for each of the four reference lists. In
// a list only the first count entries of viewIds mean anything, and 15 is the most the standard
// lets a view have.
struct H264Multiview {
  struct References {
    uint16_t count;
    uint16_t viewIds[15];
  };
  uint32_t numViews;
  uint32_t firstViewId;
  uint16_t viewOrderIndex;
  uint16_t viewId;
  References references[4];  // anchor lists 0 and 1, then non-anchor lists 0 and 1
};

struct H264Part {
  // H.264 frame numbers have at most 16 bits, so the top bit is free to carry the mark. A
  // long-term entry with number 3 reads 0x80000003, and the mark must be masked off before the
  // number is used.
  static constexpr uint32_t kLongTerm = 0x80000000;  // in frameNumList

  // A small code, not the stream's profile_idc: High is 2 here but 100 in the stream.
  H264Profile profile;
  uint32_t level;  // in tenths
  H264SequenceFlags sequence;
  H264PictureFlags picture;
  uint8_t chromaFormatIdc;
  uint8_t bitDepthLumaMinus8;
  uint8_t bitDepthChromaMinus8;
  // Stored as coded, less 4: a value of 4 means frame numbers wrap at 2^8 = 256.
  uint8_t log2MaxFrameNumMinus4;
  uint8_t picOrderCntType;
  uint8_t log2MaxPicOrderCntLsbMinus4;
  uint8_t numRefFrames;
  uint8_t reserved0;
  int8_t picInitQpMinus26;
  int8_t picInitQsMinus26;
  int8_t chromaQpIndexOffset;
  int8_t secondChromaQpIndexOffset;
  uint8_t numSliceGroupsMinus1;
  uint8_t sliceGroupMapType;
  uint8_t numRefIdxL0ActiveMinus1;
  uint8_t numRefIdxL1ActiveMinus1;
  uint32_t sliceGroupChangeRateMinus1;
  H264ScalingLists scalingLists;
  uint32_t frameNum;
  // Sixteen entries, H.264's limit on reference frames; fieldOrderCntList and refFrameList have
  // the same length, with two order counts per frame, one for each field.
  uint32_t frameNumList[16];
  int32_t currFieldOrderCnt[2];
  int32_t fieldOrderCntList[16][2];
  uint32_t decodedPictureIndex;
  uint32_t referenceCount;
  uint8_t refFrameList[16];
  // Keeps multiview at its fixed place: refFrameList ends at 488, and 488 more bytes lead to 976.
  uint8_t reserved1[488];
  H264Multiview multiview;
  uint32_t nonExistingFrameFlags;  // this and the next: on the faster path only
  // DXVA's field of this name has two bits per reference frame, one for each field, which fills 32
  // bits for sixteen frames. Entry 3 is then described by bits 6 and 7.
  uint32_t usedForReferenceFlags;
};
ZYL_SIZE(H264Part, 1124);
ZYL_OFFSET(H264Part, scalingLists, 36);
ZYL_OFFSET(H264Part, frameNum, 260);
ZYL_OFFSET(H264Part, decodedPictureIndex, 464);
ZYL_OFFSET(H264Part, multiview, 976);

// ---- MPEG-2, VC-1 and MPEG-4 part 2 ----

struct Mpeg2Part {
  // The numbers are those of picture_coding_type in the MPEG-2 picture header, so 0 is no valid
  // type.
  enum CodingType : uint8_t { kIntra = 1, kPredicted = 2, kBidirectional = 3 };

  uint32_t decodedPictureIndex;
  uint32_t forwardRefPictureIndex;
  uint32_t backwardRefPictureIndex;
  uint8_t loadIntraMatrix;
  uint8_t loadNonIntraMatrix;
  uint8_t reserved[2];
  uint8_t intraMatrix[64];  // both in zig-zag order
  uint8_t nonIntraMatrix[64];
  uint8_t profileAndLevel;
  uint8_t chromaFormat;
  uint8_t pictureCodingType;
  uint8_t applicationBits;
  // MPEG-2 indexes f_code by direction first, forward then backward, and by component second,
  // horizontal then vertical.
  uint8_t fCode[2][2];
  // The coded value, where 0 to 3 stand for 8 to 11 bits of DC precision.
  uint8_t intraDcPrecision;
  uint8_t pictureStructure;
  uint8_t topFieldFirst;
  uint8_t framePredFrameDct;
  uint8_t concealmentMotionVectors;
  uint8_t qScaleType;
  uint8_t intraVlcFormat;
  uint8_t alternateScan;
};
ZYL_SIZE(Mpeg2Part, 160);
ZYL_OFFSET(Mpeg2Part, profileAndLevel, 144);

// Advanced is 2 here, while the stream's own profile element codes it as 3, so that element can't
// be copied over unchanged.
enum class Vc1Profile : uint32_t { Simple = 0, Main = 1, Advanced = 2 };

struct Vc1Part {
  Vc1Profile profile;
  uint32_t reserved0;
  uint32_t sequenceFlags : 8;
  uint32_t extensionPresent : 1;
  uint32_t reserved1 : 23;
  // This second word packs eight fields with no gap: 8 + 1 + 2 + 1 + 4 + 6 + 2 + 8 = 32 bits.
  // Widening one of them without shrinking a reserved field would spill into another word and move
  // pictureStructure from offset 16.
  uint32_t entryPointFlags : 8;
  uint32_t extendedDmv : 1;
  uint32_t quantizer : 2;
  uint32_t overlap : 1;
  uint32_t reserved2 : 4;
  uint32_t mainProfileFlags : 6;
  uint32_t reserved3 : 2;
  uint32_t rangeMapping : 8;
  uint32_t pictureStructure;
  uint32_t chromaFormat;
  // Picture indices are 16 bits wide here, 32 in Mpeg2Part and 8 in HevcPart. A special value made
  // for one width doesn't survive unchanged in another.
  uint16_t decodedPictureIndex;
  uint16_t deblockedPictureIndex;
  uint16_t forwardRefPictureIndex;
  uint16_t backwardRefPictureIndex;
  uint32_t applicationBits;
};
ZYL_SIZE(Vc1Part, 36);
ZYL_OFFSET(Vc1Part, pictureStructure, 16);

// The named flags end at bit 13, so they all fit in the 16-bit layerFlags of
// dxva::PicParamsMpeg4Private, which is the low half of this word. Moving a flag here breaks that
// correspondence; vopFieldsValid, for example, is 0x2000 in both.
struct Mpeg4LayerFlags {
  uint32_t shortVideoHeader : 1;
  uint32_t obmcDisable : 1;
  uint32_t interlaced : 1;
  uint32_t loadIntraMatrix : 1;
  uint32_t loadNonIntraMatrix : 1;
  uint32_t quarterSample : 1;
  uint32_t complexityEstimationDisable : 1;
  uint32_t resyncMarkerDisable : 1;
  uint32_t dataPartitioned : 1;
  uint32_t reversibleVlc : 1;
  uint32_t reserved0 : 1;
  uint32_t reducedResolutionVopEnable : 1;
  uint32_t reserved1 : 1;
  uint32_t vopFieldsValid : 1;
  uint32_t reserved2 : 18;
};

// Shares many fields with dxva::PicParamsMpeg4Private but not its layout. That record is packed
// and has width at offset 23, this one has it at 20, so the fields have to be carried over one at
// a time and not as a block.
struct Mpeg4Part {
  uint32_t decodedPictureIndex;
  uint32_t forwardRefPictureIndex;
  uint32_t backwardRefPictureIndex;
  uint32_t variant;
  uint8_t profileAndLevelIndication;
  uint8_t videoObjectLayerVerid;
  uint8_t videoObjectLayerShape;
  uint8_t reserved0;
  uint16_t width;
  uint16_t height;
  uint16_t vopTimeIncrementResolution;
  uint16_t reserved1;
  Mpeg4LayerFlags flags;
  uint8_t quantType;
  uint8_t reserved2[3];
  uint8_t intraMatrix[64];
  uint8_t nonIntraMatrix[64];
  uint8_t spriteEnable;
  uint8_t reserved3[3];
  uint16_t spriteGeometry[4];
  uint8_t noOfSpriteWarpingPoints;
  uint8_t spriteWarpingAccuracy;
  uint8_t spriteOptions[2];
  uint32_t streamFlags;
  uint8_t streamVersion;
  uint8_t reserved4[3];
  uint8_t hasTemporalDistances;
  uint8_t vopCodingType;
  uint8_t vopQuant;
  uint8_t vopCoded;
  uint8_t vopRoundingType;
  uint8_t intraDcVlcThr;
  uint8_t topFieldFirst;
  uint8_t alternateVerticalScanFlag;
  uint8_t vopFcodeForward;
  uint8_t vopFcodeBackward;
  uint8_t reserved5[2];
  // MPEG-4's direct mode scales a motion vector by trb / trd: with trb 1 and trd 3, a vector of 9
  // gives 3 forward. The divisor trd therefore has to be nonzero wherever this scaling is used.
  uint32_t trb[2];
  uint32_t trd[2];
};
ZYL_SIZE(Mpeg4Part, 216);
ZYL_OFFSET(Mpeg4Part, flags, 28);
ZYL_OFFSET(Mpeg4Part, spriteEnable, 164);
ZYL_OFFSET(Mpeg4Part, hasTemporalDistances, 188);

// A single reserved word: the IDCT modes have no codec parameters of their own in the message.
struct IdctPart {
  uint32_t reserved;
};

// ---- HEVC ----

struct HevcSequenceFlags {
  uint32_t scalingListEnabled : 1;
  uint32_t ampEnabled : 1;
  uint32_t sampleAdaptiveOffsetEnabled : 1;
  uint32_t pcmEnabled : 1;
  uint32_t pcmLoopFilterDisabled : 1;
  uint32_t longTermRefPicsPresent : 1;
  uint32_t temporalMvpEnabled : 1;
  uint32_t strongIntraSmoothingEnabled : 1;
  uint32_t separateColourPlane : 1;
  uint32_t engineHint : 1;
  uint32_t reserved : 22;
};

struct HevcPictureFlags {
  uint32_t dependentSliceSegmentsEnabled : 1;
  uint32_t outputFlagPresent : 1;
  uint32_t signDataHidingEnabled : 1;
  uint32_t cabacInitPresent : 1;
  // The upper 28 bits are taken as one group, so the bit positions inside it are governed by the
  // dxva record, not by this struct.
  uint32_t codingFlags : 28;  // dxva::HevcPictureFlags
};

struct HevcPart {
  HevcSequenceFlags sequence;
  HevcPictureFlags picture;
  uint8_t chromaFormatIdc;
  uint8_t bitDepthLumaMinus8;
  uint8_t bitDepthChromaMinus8;
  uint8_t log2MaxPicOrderCntLsbMinus4;
  uint8_t spsMaxDecPicBufferingMinus1;
  uint8_t log2MinLumaCodingBlockSizeMinus3;
  uint8_t log2DiffMaxMinLumaCodingBlockSize;
  uint8_t log2MinTransformBlockSizeMinus2;
  uint8_t log2DiffMaxMinTransformBlockSize;
  uint8_t maxTransformHierarchyDepthInter;
  uint8_t maxTransformHierarchyDepthIntra;
  uint8_t pcmSampleBitDepthLumaMinus1;
  uint8_t pcmSampleBitDepthChromaMinus1;
  uint8_t log2MinPcmLumaCodingBlockSizeMinus3;
  uint8_t log2DiffMaxMinPcmLumaCodingBlockSize;
  uint8_t numExtraSliceHeaderBits;
  uint8_t numShortTermRefPicSets;
  uint8_t numLongTermRefPicsSps;
  uint8_t numRefIdxL0DefaultActiveMinus1;
  uint8_t numRefIdxL1DefaultActiveMinus1;
  int8_t ppsCbQpOffset;
  int8_t ppsCrQpOffset;
  int8_t ppsBetaOffsetDiv2;
  int8_t ppsTcOffsetDiv2;
  uint8_t diffCuQpDeltaDepth;
  uint8_t numTileColumnsMinus1;
  uint8_t numTileRowsMinus1;
  uint8_t log2ParallelMergeLevelMinus2;
  // HEVC allows 20 tile columns and 22 rows, and the last of each is implied by the picture size,
  // hence 19 and 21 entries. With 30 coding tree blocks across and two even columns, only the
  // first entry is needed, and it is 14.
  uint16_t columnWidthMinus1[19];
  uint16_t rowHeightMinus1[21];
  int8_t initQpMinus26;
  uint8_t numDeltaPocsOfRefRpsIdx;
  uint8_t decodedPictureIndex;
  uint8_t reserved0;
  int32_t currPicOrderCntVal;
  uint8_t refPicList[15];
  uint8_t reserved1;
  int32_t picOrderCntValList[15];
  uint32_t reserved2;
  // Three subsets of the references for the current picture. The standard lets a picture use at
  // most eight in all, so each array can hold the extreme case where they fall into one subset.
  uint8_t refPicSetStCurrBefore[8];
  uint8_t refPicSetStCurrAfter[8];
  uint8_t refPicSetLtCurr[8];
  uint8_t reserved3[8];
  uint8_t highestTemporalId;
  uint8_t reserved4;
  OutputSelection output;
  uint8_t reserved5[42];
};
ZYL_SIZE(HevcPart, 284);
ZYL_OFFSET(HevcPart, columnWidthMinus1, 36);
ZYL_OFFSET(HevcPart, refPicSetStCurrBefore, 204);
ZYL_OFFSET(HevcPart, output, 238);

// ---- VP9 ----

struct Vp9Flags {
  uint32_t reserved0 : 1;
  uint32_t frameType : 1;
  uint32_t errorResilientMode : 1;
  uint32_t intraOnly : 1;
  uint32_t allowHighPrecisionMv : 1;
  uint32_t refreshFrameContext : 1;
  uint32_t frameParallelDecodingMode : 1;
  uint32_t segmentationEnabled : 1;
  uint32_t segmentationUpdateMap : 1;
  uint32_t segmentationTemporalUpdate : 1;
  uint32_t reserved1 : 1;
  uint32_t modeRefDeltaEnabled : 1;
  uint32_t modeRefDeltaUpdate : 1;
  uint32_t usePrevInFindMvRefs : 1;
  uint32_t reserved2 : 18;
};

struct Vp9Part {
  Vp9Flags flags;
  uint8_t frameContextIdx;
  uint8_t resetFrameContext;
  uint8_t decodedPictureIndex;
  uint8_t interpFilter;
  uint8_t filterLevel;
  uint8_t sharpnessLevel;
  // The levels are laid out flat from offset 10: segment s, reference r and mode m are at 10 + 8s
  // + 2r + m. The last, 7, 3 and 1, is at 73, directly before baseQIndex. Intra takes one of the
  // four reference columns, which is why frameRefs has only three entries.
  uint8_t loopFilterLevels[8][4][2];  // by segment, reference frame and mode
  uint8_t baseQIndex;
  int8_t yDcDeltaQ;
  int8_t uvAcDeltaQ;
  int8_t uvDcDeltaQ;
  uint8_t log2TileCols;
  uint8_t log2TileRows;
  uint8_t reserved0[2];
  uint8_t chromaFormat;
  uint8_t refFrameMap[8];
  uint8_t frameRefs[3];
  uint8_t refFrameSignBias[3];
  uint8_t reserved1;
  uint8_t bitDepthLumaMinus8;
  uint8_t bitDepthChromaMinus8;
  OutputSelection output;
  uint32_t frameSize;  // before padding; in the indexed form only
  uint32_t compressedHeaderSize;
  // In a VP9 frame the tile data follows both headers, so sizes of 18 and 120 bytes put it at byte
  // 138.
  uint32_t uncompressedHeaderSize;
  uint32_t reserved2;
};
ZYL_SIZE(Vp9Part, 120);
ZYL_OFFSET(Vp9Part, baseQIndex, 74);
ZYL_OFFSET(Vp9Part, refFrameMap, 83);
ZYL_OFFSET(Vp9Part, output, 100);

struct Vp9SegmentFeatures {
  // An unsigned field, though VP9's quantiser feature can be negative: a delta of -10 is held as
  // 0xFFF6 and needs sign extension from 16 bits when read back.
  uint32_t quantizer : 16;
  uint32_t filterLevel : 8;
  uint32_t referenceFrame : 4;
  uint32_t skip : 4;
};

struct Vp9ProbabilityBuffer {
  uint8_t reserved0[2304];
  Vp9SegmentFeatures features[8];
  // Eight segments are the leaves of a binary tree, which has seven inner nodes and so seven
  // probabilities.
  uint8_t treeProbs[7];
  uint8_t predProbs[3];
  uint8_t absDelta;
  uint8_t featureMask[8];
  uint8_t reserved1[205];
};
ZYL_SIZE(Vp9ProbabilityBuffer, 2560);
ZYL_OFFSET(Vp9ProbabilityBuffer, featureMask, 2347);

// The standard's default probabilities, at the start of the second context buffer.
struct Vp9DefaultProbabilities {
  struct MvComponent {
    uint8_t sign;
    uint8_t classes[10];
    uint8_t class0;
    uint8_t bits[10];
    uint8_t class0Fraction[2][3];
    uint8_t fraction[3];
    uint8_t class0HighPrecision;
    uint8_t highPrecision;
  };

  uint8_t reserved[32];
  // Three nodes are stored per context; VP9 derives the probabilities of the deeper ones from the
  // third. The array takes 4 * 2 * 2 * 6 * 6 * 3 = 1728 bytes, which with the 32 reserved ones
  // puts yMode at 1760. By the standard band 0 has only three contexts, so its other three rows go
  // unused.
  uint8_t coefficients[4][2][2][6][6][3];  // by transform size, block type, reference type, band, context and node
  // As in the arrays that follow, n symbols need n - 1 probabilities: nine for ten intra modes,
  // three for four partition types.
  uint8_t yMode[4][9];
  uint8_t uvMode[10][9];
  uint8_t partition[16][3];
  uint8_t interpFilter[4][2];
  uint8_t interMode[7][3];
  uint8_t isInter[4];
  uint8_t compoundMode[5];
  uint8_t singleRef[5][2];
  uint8_t compoundRef[5];
  uint8_t tx32x32[2][3];
  uint8_t tx16x16[2][2];
  uint8_t tx8x8[2];
  uint8_t skip[3];
  uint8_t mvJoint[3];
  MvComponent mv[2];
};
ZYL_SIZE(Vp9DefaultProbabilities, 2071);
ZYL_OFFSET(Vp9DefaultProbabilities, yMode, 1760);

// ---- AV1 ----

struct Av1Flags {
  uint32_t showFrame : 1;
  uint32_t disableCdfUpdate : 1;
  uint32_t refreshFrameContext : 1;
  uint32_t reserved : 1;
  uint32_t intrabc : 1;
  uint32_t highPrecisionMv : 1;
  uint32_t monoChrome : 1;
  uint32_t skipMode : 1;
  uint32_t usingQmatrix : 1;
  uint32_t filterIntra : 1;
  uint32_t intraEdgeFilter : 1;
  uint32_t interintraCompound : 1;
  uint32_t maskedCompound : 1;
  uint32_t warpedMotion : 1;
  uint32_t dualFilter : 1;
  uint32_t orderHint : 1;
  uint32_t jntComp : 1;
  uint32_t useRefFrameMvs : 1;
  uint32_t screenContentTools : 1;
  uint32_t integerMv : 1;
  uint32_t modeRefDeltaEnabled : 1;
  uint32_t modeRefDeltaUpdate : 1;
  uint32_t deltaQPresent : 1;
  uint32_t deltaLfPresent : 1;
  uint32_t reducedTxSet : 1;
  uint32_t segmentationEnabled : 1;
  uint32_t segmentationUpdateMap : 1;
  uint32_t segmentationTemporalUpdate : 1;
  uint32_t deltaLfMulti : 1;
  uint32_t switchableMotionMode : 1;
  uint32_t skipReferenceUpdate : 1;
  uint32_t disableRefFrameMvs : 1;
};

struct Av1FilmGrain {
  uint8_t applyGrain;
  dxva::Av1ScalingPoint scalingPointsY[14];
  uint8_t numYPoints;
  dxva::Av1ScalingPoint scalingPointsCb[10];
  uint8_t numCbPoints;
  dxva::Av1ScalingPoint scalingPointsCr[10];
  uint8_t numCrPoints;
  uint8_t scalingShift;
  uint8_t arCoeffLag;
  // The luma filter has 24 coefficients at the largest lag, 2 * 3 * 4, and the chroma ones have
  // one more for the luma contribution.
  int8_t arCoeffsY[24];
  int8_t arCoeffsCb[25];
  int8_t arCoeffsCr[25];
  uint8_t arCoeffShift;
  uint8_t cbMult;
  uint8_t cbLumaMult;
  uint8_t reserved0;
  uint16_t cbOffset;
  uint8_t crMult;
  uint8_t crLumaMult;
  uint16_t crOffset;
  uint8_t overlapFlag;
  uint8_t clipToRestrictedRange;
  uint8_t bitDepthMinus8;
  uint8_t chromaScalingFromLuma;
  uint8_t grainScaleShift;
  uint8_t reserved1;
  uint16_t grainSeed;
};

struct Av1Part {
  struct GlobalMotion {
    uint32_t type;
    int32_t matrix[6];
    uint32_t reserved[4];
  };
  struct Tile {
    uint32_t offset;
    uint32_t size;
  };

  Av1Flags flags;
  uint32_t reserved0;
  uint8_t orderHint;
  uint8_t reserved1[3];
  uint8_t profile;
  uint8_t reserved2;
  uint8_t frameType;
  uint8_t primaryRefFrame;
  uint8_t decodedPictureIndex;
  uint8_t use128x128Superblock;
  uint8_t interpFilter;
  uint8_t filterLevel[2];
  uint8_t filterLevelU;
  uint8_t filterLevelV;
  uint8_t sharpnessLevel;
  int8_t refDeltas[8];
  int8_t modeDeltas[2];
  uint8_t baseQIndex;
  int8_t deltaQ[5];
  uint8_t qm[3];
  uint8_t deltaQResolution;
  uint8_t deltaLfResolution;
  uint8_t tileCols;
  uint8_t tileRows;
  uint8_t txMode;
  uint8_t referenceMode;  // 0 single, 2 selected per block
  uint8_t chromaFormat;
  uint8_t reserved3[2];
  uint32_t tileSizeBytes;  // 255: the tile table gives the sizes
  uint32_t contextUpdateTileId;
  // Room for 64 starts, AV1's limit, and a closing edge. A picture 30 superblocks wide in two even
  // columns has edges 0, 15 and 30.
  uint32_t tileColStart[65];  // in superblocks
  uint32_t tileRowStart[65];
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t codedWidth;
  uint32_t height;
  // By the standard the coded width is (upscaled * 8 + denom / 2) / denom: 1920 with a denominator
  // of 12 gives 1280. The two widths agree when the denominator is 8.
  uint32_t upscaledWidth;
  uint8_t superresDenom;
  uint8_t orderHintBits;
  uint8_t refFrameMap[8];
  uint8_t reserved4[34];
  uint8_t frameRefs[7];
  uint8_t reserved5[7];
  uint8_t bitDepthLumaMinus8;
  uint8_t bitDepthChromaMinus8;
  int32_t featureData[8][8];
  uint8_t featureMask[8];
  uint8_t cdefDamping;
  // AV1 uses 1 << cdefBits strengths, at most eight, for a value of 3. A primary strength of 5
  // with a secondary of 2 is stored below as 22.
  uint8_t cdefBits;
  uint16_t cdefYStrengths[16];  // primary * 4 + secondary; eight are used
  uint16_t cdefUvStrengths[16];
  uint8_t frameRestorationType[3];
  // A restoration unit of 64 samples is stored as 1, one of 256 as 3.
  uint8_t log2RestorationUnitSizeMinus5[3];
  OutputSelection output;
  uint8_t segIdPreSkip;
  uint8_t lastActiveSegId;
  uint8_t losslessSegments;
  uint8_t reserved6;
  Av1FilmGrain filmGrain;
  uint8_t reserved7[6];
  GlobalMotion globalMotion[8];  // by reference frame; the first is the intra frame's
  // Tile columns times rows must stay within these 256 entries, although the start arrays alone
  // could describe a larger grid.
  Tile tiles[256];
  uint32_t reserved8;
};
ZYL_SIZE(Av1Part, 3580);
ZYL_OFFSET(Av1Part, tileCols, 45);
ZYL_OFFSET(Av1Part, maxWidth, 580);
ZYL_OFFSET(Av1Part, frameRefs, 644);
ZYL_OFFSET(Av1Part, featureData, 660);
ZYL_OFFSET(Av1Part, output, 996);
ZYL_OFFSET(Av1Part, filmGrain.arCoeffShift, 1152);
ZYL_OFFSET(Av1Part, filmGrain.grainSeed, 1168);
ZYL_OFFSET(Av1Part, tiles, 1528);

// Of each grain template only the window that noise blocks are cut from: it starts at row and column 9 of the
// standard's luma template and at 6 of the chroma ones.
struct Av1GrainTemplates {
  int16_t luma[64][64];
  int16_t cb[32][32];
  int16_t cr[32][32];
};

struct Av1SideBuffer {
  // Sixteen bits per value where Av1Part has 32, so the table can't be copied as a block. AV1's
  // feature values don't exceed 255 in magnitude, so nothing is lost.
  int16_t featureData[8][8];
  uint8_t featureMask[8];
  uint8_t reserved0[120];
  Av1GrainTemplates grain;
  uint8_t reserved1[6144];
  // Each plane's table takes 512 bytes, so the one for Cr starts at 18688 + 1024 = 19712.
  uint16_t scaling[3][256];  // Y, Cb, Cr
  uint8_t reserved2[512];
};
ZYL_SIZE(Av1SideBuffer, 20736);
ZYL_OFFSET(Av1SideBuffer, grain, 256);
ZYL_OFFSET(Av1SideBuffer, scaling, 18688);

// The second context buffer starts with one set of default distributions for each of the four quantiser contexts.
inline constexpr uint32_t kAv1ProbabilitySetSize = 22528;

}  // namespace zyl::engine
