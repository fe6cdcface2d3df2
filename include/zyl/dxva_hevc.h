// The DXVA records of HEVC.
#pragma once

#include "zyl/dxva.h"

namespace zyl::dxva {

struct HevcPictureFlags {
  uint32_t constrainedIntraPredFlag : 1;
  uint32_t transformSkipEnabledFlag : 1;
  uint32_t cuQpDeltaEnabledFlag : 1;
  uint32_t ppsSliceChromaQpOffsetsPresentFlag : 1;
  uint32_t weightedPredFlag : 1;
  uint32_t weightedBipredFlag : 1;
  uint32_t transquantBypassEnabledFlag : 1;
  uint32_t tilesEnabledFlag : 1;
  uint32_t entropyCodingSyncEnabledFlag : 1;
  uint32_t uniformSpacingFlag : 1;
  uint32_t loopFilterAcrossTilesEnabledFlag : 1;
  uint32_t ppsLoopFilterAcrossSlicesEnabledFlag : 1;
  uint32_t deblockingFilterOverrideEnabledFlag : 1;
  uint32_t ppsDeblockingFilterDisabledFlag : 1;
  uint32_t listsModificationPresentFlag : 1;
  uint32_t sliceSegmentHeaderExtensionPresentFlag : 1;
  uint32_t irapPicFlag : 1;
  uint32_t idrPicFlag : 1;
  uint32_t intraPicFlag : 1;
  uint32_t reserved : 13;
};

struct PicParamsHevc {
  uint16_t picWidthInMinCbsY;
  uint16_t picHeightInMinCbsY;
  uint16_t chromaFormatIdc : 2;
  uint16_t separateColourPlaneFlag : 1;
  uint16_t bitDepthLumaMinus8 : 3;
  uint16_t bitDepthChromaMinus8 : 3;
  uint16_t log2MaxPicOrderCntLsbMinus4 : 4;
  uint16_t noPicReorderingFlag : 1;
  uint16_t noBiPredFlag : 1;
  uint16_t reserved0 : 1;
  uint8_t currPic;
  uint8_t spsMaxDecPicBufferingMinus1;
  uint8_t log2MinLumaCodingBlockSizeMinus3;
  uint8_t log2DiffMaxMinLumaCodingBlockSize;
  uint8_t log2MinTransformBlockSizeMinus2;
  uint8_t log2DiffMaxMinTransformBlockSize;
  uint8_t maxTransformHierarchyDepthInter;
  uint8_t maxTransformHierarchyDepthIntra;
  uint8_t numShortTermRefPicSets;
  uint8_t numLongTermRefPicsSps;
  uint8_t numRefIdxL0DefaultActiveMinus1;
  uint8_t numRefIdxL1DefaultActiveMinus1;
  int8_t initQpMinus26;
  uint8_t numDeltaPocsOfRefRpsIdx;
  uint16_t numBitsForShortTermRpsInSlice;
  uint16_t reserved1;
  uint32_t scalingListEnabledFlag : 1;
  uint32_t ampEnabledFlag : 1;
  uint32_t sampleAdaptiveOffsetEnabledFlag : 1;
  uint32_t pcmEnabledFlag : 1;
  uint32_t pcmSampleBitDepthLumaMinus1 : 4;
  uint32_t pcmSampleBitDepthChromaMinus1 : 4;
  uint32_t log2MinPcmLumaCodingBlockSizeMinus3 : 2;
  uint32_t log2DiffMaxMinPcmLumaCodingBlockSize : 2;
  uint32_t pcmLoopFilterDisabledFlag : 1;
  uint32_t longTermRefPicsPresentFlag : 1;
  uint32_t spsTemporalMvpEnabledFlag : 1;
  uint32_t strongIntraSmoothingEnabledFlag : 1;
  uint32_t dependentSliceSegmentsEnabledFlag : 1;
  uint32_t outputFlagPresentFlag : 1;
  uint32_t numExtraSliceHeaderBits : 3;
  uint32_t signDataHidingEnabledFlag : 1;
  uint32_t cabacInitPresentFlag : 1;
  uint32_t reserved2 : 5;
  HevcPictureFlags pictureFlags;
  int8_t ppsCbQpOffset;
  int8_t ppsCrQpOffset;
  uint8_t numTileColumnsMinus1;
  uint8_t numTileRowsMinus1;
  uint16_t columnWidthMinus1[19];
  uint16_t rowHeightMinus1[21];
  uint8_t diffCuQpDeltaDepth;
  int8_t ppsBetaOffsetDiv2;
  int8_t ppsTcOffsetDiv2;
  uint8_t log2ParallelMergeLevelMinus2;
  int32_t currPicOrderCntVal;
  uint8_t refPicList[15];
  uint8_t reserved3;
  int32_t picOrderCntValList[15];
  uint8_t refPicSetStCurrBefore[8];
  uint8_t refPicSetStCurrAfter[8];
  uint8_t refPicSetLtCurr[8];
  uint16_t reserved4;
  uint16_t pictureHint : 1;  // private
  uint16_t reserved5 : 15;
  uint32_t statusReportFeedbackNumber;
};
ZYL_SIZE(PicParamsHevc, 232);
ZYL_OFFSET(PicParamsHevc, pictureFlags, 28);
ZYL_OFFSET(PicParamsHevc, currPicOrderCntVal, 120);
ZYL_OFFSET(PicParamsHevc, refPicSetStCurrBefore, 200);

struct QmatrixHevc {
  uint8_t scalingLists0[6][16];
  uint8_t scalingLists1[6][64];
  uint8_t scalingLists2[6][64];
  uint8_t scalingLists3[2][64];
  uint8_t scalingListDcCoefSizeId2[6];
  uint8_t scalingListDcCoefSizeId3[2];
};
ZYL_SIZE(QmatrixHevc, 1000);

#pragma pack(push, 1)
struct StatusHevc {
  uint16_t statusReportFeedbackNumber;
  uint8_t currPic;
  StatusOutcome outcome{};
};
#pragma pack(pop)
ZYL_SIZE(StatusHevc, 8);

}  // namespace zyl::dxva
