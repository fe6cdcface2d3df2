// The DXVA records of VP9.
#pragma once

#include "zyl/dxva.h"

namespace zyl::dxva {

struct SegmentationVp9 {
  uint8_t enabled : 1;
  uint8_t updateMap : 1;
  uint8_t temporalUpdate : 1;
  uint8_t absDelta : 1;
  uint8_t reserved : 4;
  uint8_t treeProbs[7];
  uint8_t predProbs[3];
};

struct PicParamsVp9 {
  uint8_t currPic;
  uint8_t profile;
  uint16_t frameType : 1;
  uint16_t showFrame : 1;
  uint16_t errorResilientMode : 1;
  uint16_t subsamplingX : 1;
  uint16_t subsamplingY : 1;
  uint16_t extraPlane : 1;
  uint16_t refreshFrameContext : 1;
  uint16_t frameParallelDecodingMode : 1;
  uint16_t intraOnly : 1;
  uint16_t frameContextIdx : 2;
  uint16_t resetFrameContext : 2;
  uint16_t allowHighPrecisionMv : 1;
  uint16_t reserved0 : 2;
  uint32_t width;
  uint32_t height;
  uint8_t bitDepthMinus8Luma;
  uint8_t bitDepthMinus8Chroma;
  uint8_t interpFilter;
  uint8_t reserved1;
  uint8_t refFrameMap[8];
  uint32_t refFrameCodedWidth[8];
  uint32_t refFrameCodedHeight[8];
  uint8_t frameRefs[3];
  uint8_t refFrameSignBias[4];  // by reference frame; the first is the intra frame's
  uint8_t filterLevel;
  uint8_t sharpnessLevel;
  uint8_t modeRefDeltaEnabled : 1;
  uint8_t modeRefDeltaUpdate : 1;
  uint8_t usePrevInFindMvRefs : 1;
  uint8_t reserved2 : 5;
  int8_t refDeltas[4];
  int8_t modeDeltas[2];
  int16_t baseQIndex;
  int8_t yDcDeltaQ;
  int8_t uvDcDeltaQ;
  int8_t uvAcDeltaQ;
  SegmentationVp9 segmentation;
  int16_t featureData[8][4];  // by segment: quantiser, loop-filter level, reference frame, skip
  uint8_t featureMask[8];
  uint8_t log2TileCols;
  uint8_t log2TileRows;
  uint16_t uncompressedHeaderSize;
  uint16_t firstPartitionSize;
  uint16_t reserved3;
  uint32_t pictureHint : 1;  // private
  uint32_t reserved4 : 31;
  uint32_t statusReportFeedbackNumber;
};
ZYL_SIZE(PicParamsVp9, 208);
ZYL_OFFSET(PicParamsVp9, frameRefs, 88);
ZYL_OFFSET(PicParamsVp9, segmentation, 109);
ZYL_OFFSET(PicParamsVp9, featureData, 120);
ZYL_OFFSET(PicParamsVp9, log2TileCols, 192);

#pragma pack(push, 1)
struct StatusVp9 {
  uint32_t statusReportFeedbackNumber;
  uint8_t currPic;
  StatusOutcome outcome{};
};
#pragma pack(pop)
ZYL_SIZE(StatusVp9, 10);

}  // namespace zyl::dxva
