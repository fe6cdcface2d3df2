// The DXVA records of the older formats: MPEG-1 and -2, VC-1, MPEG-4 part 2, Motion JPEG and the IDCT modes.
#pragma once

#include "zyl/layout.h"

namespace zyl::dxva {

// A picture entry is a surface index with one flag above it: a long-term reference or a bottom field.
inline constexpr uint8_t kPictureIndexMask = 0x7F;
inline constexpr uint8_t kPictureFlag = 0x80;
inline constexpr uint8_t kNoPicture = 0xFF;

// The buffer type of a status report that speaks of a whole picture.
inline constexpr uint8_t kAllBuffers = 0xFF;

enum PictureStructure : uint8_t { kTopField = 1, kBottomField = 2, kFrame = 3 };

struct Mpeg2CodingElements {
  uint16_t reserved : 6;
  uint16_t alternateScan : 1;
  uint16_t intraVlcFormat : 1;
  uint16_t qScaleType : 1;
  uint16_t concealmentMotionVectors : 1;
  uint16_t framePredFrameDct : 1;
  uint16_t topFieldFirst : 1;
  uint16_t pictureStructure : 2;
  uint16_t intraDcPrecision : 2;
};

// The names are MPEG-2's; VC-1 packs its own syntax elements into several of the bytes.
struct PictureParameters {
  uint16_t decodedPictureIndex;
  uint16_t deblockedPictureIndex;
  uint16_t forwardRefPictureIndex;
  uint16_t backwardRefPictureIndex;
  uint16_t picWidthInMbMinus1;  // in pixels for VC-1 bitstreams and Motion JPEG
  uint16_t picHeightInMbMinus1;
  uint8_t macroblockWidthMinus1;
  uint8_t macroblockHeightMinus1;
  uint8_t blockWidthMinus1;
  uint8_t blockHeightMinus1;
  uint8_t bppMinus1;
  uint8_t picStructure;
  uint8_t secondField;
  uint8_t picIntra;
  uint8_t picBackwardPrediction;
  uint8_t bidirectionalAveragingMode;
  uint8_t mvPrecisionAndChromaRelation;
  uint8_t chromaFormat;
  uint8_t picScanFixed;   // VC-1: the feedback number's high byte
  uint8_t picScanMethod;  // VC-1: its low byte
  uint8_t picReadbackRequests;
  uint8_t rControl;
  uint8_t picSpatialResid8;   // VC-1: the entry-point flags
  uint8_t picOverflowBlocks;  // VC-1: the quantiser mode above the main profile's flags
  uint8_t picExtrapolation;
  uint8_t picDeblocked;
  uint8_t picDeblockConfined;  // VC-1: the advanced profile's sequence flags
  uint8_t pic4MvAllowed;
  uint8_t picObmc;  // VC-1: range mapping
  uint8_t picBinPb;
  uint8_t mvRps;
  uint8_t reservedBits;
  uint16_t bitstreamFcodes;
  Mpeg2CodingElements bitstreamPceElements;
  uint8_t bitstreamConcealmentNeed;
  uint8_t bitstreamConcealmentMethod;  // VC-1: the private extension
};
ZYL_SIZE(PictureParameters, 44);
ZYL_OFFSET(PictureParameters, picStructure, 17);
ZYL_OFFSET(PictureParameters, picSpatialResid8, 28);
ZYL_OFFSET(PictureParameters, bitstreamFcodes, 38);

// In reservedBits, which the driver hands to the engine: what tells an MPEG-1 picture from an MPEG-2 one.
enum Mpeg1Flag : uint8_t { kMpeg1Syntax = 1, kFullPelForward = 2, kFullPelBackward = 4 };

// In bidirectionalAveragingMode of a VC-1 picture.
inline constexpr uint8_t kVc1AdvancedProfile = 0x08;

// Intra, non-intra and their two chroma counterparts, each in zig-zag order.
struct QmatrixData {
  uint8_t newQmatrix[4];
  uint16_t qmatrix[4][64];
};
ZYL_SIZE(QmatrixData, 516);

#pragma pack(push, 1)

struct SliceInfo {
  uint16_t horizontalPosition;
  uint16_t verticalPosition;
  uint32_t sliceBitsInBuffer;
  uint32_t sliceDataLocation;
  uint8_t startCodeBitOffset;
  uint8_t reservedBits;
  uint16_t mbBitOffset;
  uint16_t numberMbsInSlice;
  uint16_t quantizerScaleCode;
  uint16_t badSliceChopping;
};
ZYL_SIZE(SliceInfo, 22);
ZYL_OFFSET(SliceInfo, sliceDataLocation, 8);

// The short slice entry of H.264, HEVC and VP9.
struct SliceShort {
  uint32_t dataLocation;
  uint32_t sliceBytesInBuffer;
  uint16_t badSliceChopping;
};
ZYL_SIZE(SliceShort, 10);

struct PicParamsMpeg4 {
  uint8_t shortVideoHeader;
  uint8_t vopCodingType;
  uint8_t vopQuant;
  uint16_t decodedPictureIndex;
  uint16_t deblockedPictureIndex;
  uint16_t forwardRefPictureIndex;
  uint16_t backwardRefPictureIndex;
  uint16_t vopTimeIncrementResolution;
  uint32_t trb[2];
  uint32_t trd[2];
  uint16_t picPostProc : 2;
  uint16_t interlaced : 1;
  uint16_t quantType : 1;
  uint16_t quarterSample : 1;
  uint16_t resyncMarkerDisable : 1;
  uint16_t dataPartitioned : 1;
  uint16_t reversibleVlc : 1;
  uint16_t reducedResolutionVopEnable : 1;
  uint16_t vopCoded : 1;
  uint16_t vopRoundingType : 1;
  uint16_t intraDcVlcThr : 3;
  uint16_t topFieldFirst : 1;
  uint16_t alternateVerticalScanFlag : 1;
  uint8_t profileAndLevelIndication;
  uint8_t videoObjectLayerVerid;
  uint16_t vopWidth;
  uint16_t vopHeight;
  uint16_t spriteEnable : 2;
  uint16_t noOfSpriteWarpingPoints : 6;
  uint16_t spriteWarpingAccuracy : 2;
  uint16_t reservedSpriteBits : 6;
  int16_t warpingMv[4][2];
  uint8_t vopFcodeForward : 3;
  uint8_t vopFcodeBackward : 3;
  uint8_t reservedFcodeBits : 2;
  uint16_t statusReportFeedbackNumber;
  uint16_t reserved[2];
};
ZYL_SIZE(PicParamsMpeg4, 62);
ZYL_OFFSET(PicParamsMpeg4, trb, 13);
ZYL_OFFSET(PicParamsMpeg4, profileAndLevelIndication, 31);
ZYL_OFFSET(PicParamsMpeg4, statusReportFeedbackNumber, 56);

// The picture record of the private MPEG-4 profile.
struct PicParamsMpeg4Private {
  uint32_t decodedPictureIndex;
  uint32_t forwardRefPictureIndex;
  uint32_t backwardRefPictureIndex;
  uint32_t statusReportFeedbackNumber;
  uint32_t reserved0;
  uint8_t profileAndLevelIndication;
  uint8_t videoObjectLayerVerid;
  uint8_t videoObjectLayerShape;
  uint16_t width;
  uint16_t height;
  uint16_t vopTimeIncrementResolution;
  uint16_t layerFlags;  // the low half of engine::Mpeg4LayerFlags
  uint16_t reserved1;
  uint8_t quantType;
  uint8_t intraMatrix[64];
  uint8_t nonIntraMatrix[64];
  uint8_t spriteEnable;
  uint16_t spriteGeometry[4];
  uint8_t noOfSpriteWarpingPoints;
  uint8_t spriteWarpingAccuracy;
  uint8_t spriteOptions[2];
  uint32_t streamFlags : 3;
  uint32_t reserved2 : 29;
  uint8_t streamVersion;
  uint8_t reserved3[76];
};
ZYL_SIZE(PicParamsMpeg4Private, 256);
ZYL_OFFSET(PicParamsMpeg4Private, width, 23);
ZYL_OFFSET(PicParamsMpeg4Private, quantType, 33);
ZYL_OFFSET(PicParamsMpeg4Private, spriteEnable, 162);
ZYL_OFFSET(PicParamsMpeg4Private, streamVersion, 179);

// How every status report ends.
struct StatusOutcome {
  uint8_t bufferType = kAllBuffers;
  uint8_t status = 0;
  uint8_t reserved = 0;
  uint16_t numMbsAffected = 0;
};
ZYL_SIZE(StatusOutcome, 5);

struct StatusVc1 {
  uint16_t statusReportFeedbackNumber;
  uint16_t decodedPictureIndex;
  uint16_t deblockedPictureIndex;
  uint8_t picStructure;
  StatusOutcome outcome{};
};
ZYL_SIZE(StatusVc1, 12);

struct StatusMpeg4 {
  uint16_t statusReportFeedbackNumber;
  uint32_t reserved = 0;
  uint8_t pictureIndex;
  StatusOutcome outcome{};
};
ZYL_SIZE(StatusMpeg4, 12);

struct StatusMpeg4Private {
  uint16_t statusReportFeedbackNumber;
  uint16_t pictureIndex;
  uint8_t reserved = 0;
  StatusOutcome outcome{};
};
ZYL_SIZE(StatusMpeg4Private, 10);

#pragma pack(pop)

}  // namespace zyl::dxva
