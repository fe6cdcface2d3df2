// The DXVA records of AV1.
#pragma once

#include "zyl/dxva.h"

namespace zyl::dxva {

struct PicEntryAv1 {
  uint32_t width;
  uint32_t height;
  int32_t wmMat[6];
  uint8_t wmInvalid : 1;
  uint8_t wmType : 2;
  uint8_t reserved0 : 5;
  uint8_t index;  // of a reference: its slot in refFrameMapTextureIndex
  uint16_t reserved1;
};
ZYL_SIZE(PicEntryAv1, 36);

struct Av1Tiles {
  uint8_t cols;
  uint8_t rows;
  uint16_t contextUpdateId;
  uint16_t widths[64];
  uint16_t heights[64];
};

struct Av1CodingTools {
  uint32_t use128x128Superblock : 1;
  uint32_t intraEdgeFilter : 1;
  uint32_t interintraCompound : 1;
  uint32_t maskedCompound : 1;
  uint32_t warpedMotion : 1;
  uint32_t dualFilter : 1;
  uint32_t jntComp : 1;
  uint32_t screenContentTools : 1;
  uint32_t integerMv : 1;
  uint32_t cdef : 1;
  uint32_t restoration : 1;
  uint32_t filmGrain : 1;
  uint32_t intrabc : 1;
  uint32_t highPrecisionMv : 1;
  uint32_t switchableMotionMode : 1;
  uint32_t filterIntra : 1;
  uint32_t disableFrameEndUpdateCdf : 1;
  uint32_t disableCdfUpdate : 1;
  uint32_t referenceMode : 1;
  uint32_t skipMode : 1;
  uint32_t reducedTxSet : 1;
  uint32_t superres : 1;
  uint32_t txMode : 2;
  uint32_t useRefFrameMvs : 1;
  uint32_t enableRefFrameMvs : 1;
  uint32_t referenceFrameUpdate : 1;
  uint32_t reserved : 5;
};

struct Av1Format {
  uint8_t frameType : 2;
  uint8_t showFrame : 1;
  uint8_t showableFrame : 1;
  uint8_t subsamplingX : 1;
  uint8_t subsamplingY : 1;
  uint8_t monoChrome : 1;
  uint8_t reserved : 1;
};

struct Av1LoopFilter {
  uint8_t filterLevel[2];
  uint8_t filterLevelU;
  uint8_t filterLevelV;
  uint8_t sharpnessLevel;
  uint8_t modeRefDeltaEnabled : 1;
  uint8_t modeRefDeltaUpdate : 1;
  uint8_t deltaLfMulti : 1;
  uint8_t deltaLfPresent : 1;
  uint8_t reserved0 : 4;
  int8_t refDeltas[8];
  int8_t modeDeltas[2];
  uint8_t deltaLfRes;
  uint8_t frameRestorationType[3];
  uint16_t log2RestorationUnitSize[3];
  uint16_t pictureHint : 1;  // private
  uint16_t reserved1 : 15;
};

struct Av1Quantization {
  uint8_t deltaQPresent : 1;
  uint8_t deltaQRes : 2;
  uint8_t reserved0 : 5;
  uint8_t baseQIndex;
  int8_t deltaQ[5];  // Y DC, U DC, V DC, U AC, V AC
  uint8_t qm[3];     // Y, U, V; 0xFF without quantiser matrices
  uint16_t reserved1;
};

struct Av1CdefStrength {
  uint8_t primary : 6;
  uint8_t secondary : 2;
};

struct Av1Cdef {
  uint8_t dampingMinus3 : 2;
  uint8_t bits : 2;
  uint8_t reserved : 4;
  Av1CdefStrength yStrengths[8];
  Av1CdefStrength uvStrengths[8];
};

struct Av1Segmentation {
  uint8_t enabled : 1;
  uint8_t updateMap : 1;
  uint8_t updateData : 1;
  uint8_t temporalUpdate : 1;
  uint8_t reserved0 : 4;
  uint8_t reserved1[3];
  uint8_t featureMask[8];
  int16_t featureData[8][8];
};

struct Av1ScalingPoint {
  uint8_t value;
  uint8_t scaling;
};

struct Av1FilmGrain {
  uint16_t applyGrain : 1;
  uint16_t scalingShiftMinus8 : 2;
  uint16_t chromaScalingFromLuma : 1;
  uint16_t arCoeffLag : 2;
  uint16_t arCoeffShiftMinus6 : 2;
  uint16_t grainScaleShift : 2;
  uint16_t overlapFlag : 1;
  uint16_t clipToRestrictedRange : 1;
  uint16_t matrixCoeffIsIdentity : 1;
  uint16_t reserved0 : 3;
  uint16_t grainSeed;
  Av1ScalingPoint scalingPointsY[14];
  uint8_t numYPoints;
  Av1ScalingPoint scalingPointsCb[10];
  uint8_t numCbPoints;
  Av1ScalingPoint scalingPointsCr[10];
  uint8_t numCrPoints;
  uint8_t arCoeffsYPlus128[24];
  uint8_t arCoeffsCbPlus128[25];
  uint8_t arCoeffsCrPlus128[25];
  uint8_t cbMult;
  uint8_t cbLumaMult;
  uint8_t crMult;
  uint8_t crLumaMult;
  uint8_t reserved1;
  uint16_t cbOffset;
  uint16_t crOffset;
};

struct PicParamsAv1 {
  uint32_t width;
  uint32_t height;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint8_t currPicTextureIndex;
  uint8_t superresDenom;
  uint8_t bitDepth;
  uint8_t seqProfile;
  Av1Tiles tiles;
  Av1CodingTools coding;
  Av1Format format;
  uint8_t primaryRefFrame;
  uint8_t orderHint;
  uint8_t orderHintBits;
  PicEntryAv1 frameRefs[7];
  uint8_t refFrameMapTextureIndex[8];
  Av1LoopFilter loopFilter;
  Av1Quantization quantization;
  Av1Cdef cdef;
  uint8_t interpFilter;
  Av1Segmentation segmentation;
  Av1FilmGrain filmGrain;
  uint32_t reserved;
  uint32_t statusReportFeedbackNumber;
};
ZYL_SIZE(PicParamsAv1, 912);
ZYL_OFFSET(PicParamsAv1, coding, 280);
ZYL_OFFSET(PicParamsAv1, frameRefs, 288);
ZYL_OFFSET(PicParamsAv1, loopFilter, 548);
ZYL_OFFSET(PicParamsAv1, quantization, 576);
ZYL_OFFSET(PicParamsAv1, cdef, 588);
ZYL_OFFSET(PicParamsAv1, segmentation, 606);
ZYL_OFFSET(PicParamsAv1, filmGrain, 746);

struct TileAv1 {
  uint32_t dataOffset;
  uint32_t dataSize;
  uint16_t row;
  uint16_t column;
  uint16_t reserved0;
  uint8_t anchorFrame;
  uint8_t reserved1;
};
ZYL_SIZE(TileAv1, 16);

#pragma pack(push, 1)
struct StatusAv1 {
  uint32_t statusReportFeedbackNumber;
  PicEntryAv1 currPic;
  StatusOutcome outcome{};
};
#pragma pack(pop)
ZYL_SIZE(StatusAv1, 45);

}  // namespace zyl::dxva
