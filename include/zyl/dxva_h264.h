// The DXVA records of H.264 and its multiview profiles.
#pragma once

#include "zyl/dxva.h"

namespace zyl::dxva {

// Two reserved bytes of the picture parameters, by which an application can say more than DXVA asks for.
struct H264ProfileAndLevel {
  uint8_t level : 6;    // in tenths
  uint8_t profile : 2;  // 0 baseline, 1 main, 2 high, 3 multiview
};

struct H264ExtensionFlags {
  uint8_t sequenceHintHigh : 1;
  uint8_t sequenceHintLow : 1;
  uint8_t copyTarget : 1;
  uint8_t pictureHint : 1;  // honoured even without `present`
  uint8_t reserved : 3;
  uint8_t present : 1;
};

struct PicParamsH264 {
  uint16_t frameWidthInMbsMinus1;
  uint16_t frameHeightInMbsMinus1;
  uint8_t currPic;
  uint8_t numRefFrames;
  uint16_t fieldPicFlag : 1;
  uint16_t mbaffFrameFlag : 1;
  uint16_t residualColourTransformFlag : 1;
  uint16_t spForSwitchFlag : 1;
  uint16_t chromaFormatIdc : 2;
  uint16_t refPicFlag : 1;
  uint16_t constrainedIntraPredFlag : 1;
  uint16_t weightedPredFlag : 1;
  uint16_t weightedBipredIdc : 2;
  uint16_t mbsConsecutiveFlag : 1;
  uint16_t frameMbsOnlyFlag : 1;
  uint16_t transform8x8ModeFlag : 1;
  uint16_t minLumaBipredSize8x8Flag : 1;
  uint16_t intraPicFlag : 1;
  uint8_t bitDepthLumaMinus8;
  uint8_t bitDepthChromaMinus8;
  uint16_t zigZagLists : 4;  // DXVA's Reserved16Bits: not zero when the scaling lists come in zig-zag order
  uint16_t reserved : 12;
  uint32_t statusReportFeedbackNumber;
  uint8_t refFrameList[16];
  int32_t currFieldOrderCnt[2];
  int32_t fieldOrderCntList[16][2];
  int8_t picInitQsMinus26;
  int8_t chromaQpIndexOffset;
  int8_t secondChromaQpIndexOffset;
  uint8_t continuationFlag;
  int8_t picInitQpMinus26;
  uint8_t numRefIdxL0ActiveMinus1;
  uint8_t numRefIdxL1ActiveMinus1;
  H264ProfileAndLevel profileAndLevel;
  uint16_t frameNumList[16];
  uint32_t usedForReferenceFlags;
  uint16_t nonExistingFrameFlags;
  uint16_t frameNum;
  uint8_t log2MaxFrameNumMinus4;
  uint8_t picOrderCntType;
  uint8_t log2MaxPicOrderCntLsbMinus4;
  uint8_t deltaPicOrderAlwaysZeroFlag;
  uint8_t direct8x8InferenceFlag;
  uint8_t entropyCodingModeFlag;
  uint8_t picOrderPresentFlag;
  uint8_t numSliceGroupsMinus1;
  uint8_t sliceGroupMapType;
  uint8_t deblockingFilterControlPresentFlag;
  uint8_t redundantPicCntPresentFlag;
  H264ExtensionFlags extension;
  uint16_t sliceGroupChangeRateMinus1;
  uint8_t sliceGroupMap[810];
};
ZYL_SIZE(PicParamsH264, 1040);
ZYL_OFFSET(PicParamsH264, statusReportFeedbackNumber, 12);
ZYL_OFFSET(PicParamsH264, profileAndLevel, 175);
ZYL_OFFSET(PicParamsH264, frameNum, 214);
ZYL_OFFSET(PicParamsH264, extension, 227);

struct QmatrixH264 {
  uint8_t scalingLists4x4[6][16];
  uint8_t scalingLists8x8[2][64];
};
ZYL_SIZE(QmatrixH264, 224);

#pragma pack(push, 1)

inline constexpr unsigned kMaxH264Views = 16;

struct H264InterViewReferences {
  uint8_t count[kMaxH264Views];
  uint16_t viewIds[kMaxH264Views][16];
};

struct PicParamsH264Mvc {
  uint8_t base[offsetof(PicParamsH264, sliceGroupMap)];
  uint8_t numViewsMinus1;
  uint16_t viewId[kMaxH264Views];
  H264InterViewReferences references[4];  // anchor lists 0 and 1, then non-anchor lists 0 and 1
  uint16_t currViewId;
  uint8_t anchorPicFlag;
  uint8_t interViewFlag;
  uint16_t viewIdList[16];
};
ZYL_SIZE(PicParamsH264Mvc, 2411);
ZYL_OFFSET(PicParamsH264Mvc, references, 263);
ZYL_OFFSET(PicParamsH264Mvc, currViewId, 2375);

struct StatusH264 {
  uint32_t statusReportFeedbackNumber;
  uint8_t currPic;
  uint8_t fieldPicFlag;
  uint8_t function = 1;  // picture decoding
  StatusOutcome outcome{};
};
ZYL_SIZE(StatusH264, 12);

#pragma pack(pop)

}  // namespace zyl::dxva
