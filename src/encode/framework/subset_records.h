// The records that the codec parameter sets compute from their parameters: the inputs of the firmware packages that
// the command packers write, and the parameter subsets that travel with each task and shape the stream headers.
// Fields keep their natural alignment: the packers read them as the engine's words.
#pragma once

#include <array>
#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

class Surface;
class SarnSurface;

// Shared by both codecs.

struct SarnTemporalLayersPackage {
  uint32_t maxNumTemporalLayers;
  uint32_t numTemporalLayers;  // in use

  bool operator==(const SarnTemporalLayersPackage&) const = default;
};

// Bits per picture in the bank of one temporal layer.
struct SarnRateControlLayerInit {
  uint32_t targetBitRate;
  uint32_t peakBitRate;
  uint32_t frameRateNumerator;
  uint32_t frameRateDenominator;
  uint32_t layerValue;  // H.264 parameter 37, HEVC 44
  uint32_t targetBitsPerPicture;
  uint32_t peakBitsPerPicture;
  uint32_t peakBitsPerPictureFraction;  // of 2^32

  bool operator==(const SarnRateControlLayerInit&) const = default;
};
ZYL_SIZE(SarnRateControlLayerInit, 32);

// H.264.

struct SarnH264SessionPackage {
  uint8_t valid;
  uint32_t alignedWidth;
  uint32_t alignedHeight;
  uint32_t lumaPitch;
  uint32_t chromaPitch;
  uint32_t extraColumns;
  uint32_t extraRows;
  uint32_t preencodeMode;
  uint8_t preencodeChroma;
  uint8_t engineInstance;

  bool operator==(const SarnH264SessionPackage&) const = default;
};
ZYL_OFFSET(SarnH264SessionPackage, preencodeChroma, 32);

struct SarnH264SliceControlPackage {
  uint32_t mode;  // 1 for parameter 11 = 1
  uint32_t parameter12;

  bool operator==(const SarnH264SliceControlPackage&) const = default;
};

struct SarnH264CodecToolsPackage {
  uint32_t constrainedIntraPred;
  uint8_t cabac;
  uint32_t cabacInitIdc;
  uint8_t parameter60;
  uint8_t parameter61;
  uint32_t profile;
  uint32_t level;
  uint8_t bPictures;
  uint32_t bPictureWeightedPrediction;

  bool operator==(const SarnH264CodecToolsPackage&) const = default;
};
ZYL_OFFSET(SarnH264CodecToolsPackage, parameter60, 12);
ZYL_OFFSET(SarnH264CodecToolsPackage, profile, 16);
ZYL_SIZE(SarnH264CodecToolsPackage, 32);

struct SarnH264LoopFilterPackage {
  uint8_t deblockingFilterDisabled;
  uint32_t alphaC0OffsetDiv2;
  uint32_t betaOffsetDiv2;

  bool operator==(const SarnH264LoopFilterPackage&) const = default;
};

struct SarnH264EncodeTuningPackage {
  uint32_t mode;
  uint8_t parameter80;
  std::array<uint32_t, 9> values;  // parameters 63 to 71
  uint8_t parameter82;
  uint32_t parameter83;
  uint8_t parameter84;
  uint8_t parameter85;
  uint32_t parameter86;
  uint32_t parameter87;
  uint8_t parameter88;

  bool operator==(const SarnH264EncodeTuningPackage&) const = default;
};
ZYL_OFFSET(SarnH264EncodeTuningPackage, values, 8);
ZYL_OFFSET(SarnH264EncodeTuningPackage, parameter84, 52);
ZYL_OFFSET(SarnH264EncodeTuningPackage, parameter88, 64);

// The sequence-level values from which the encoder writes its stream headers.
struct SarnH264StaticSubset {
  uint32_t profile;
  uint32_t level;
  uint32_t constraintSetFlags;
  uint32_t alignedWidth;
  uint32_t alignedHeight;
  uint32_t referencePictureLumaPitch;
  uint32_t referencePictureChromaPitch;
  uint32_t croppingLeft;
  uint32_t croppingRight;
  uint32_t croppingTop;
  uint32_t croppingBottom;
  uint8_t progressiveOnly;
  uint32_t picOrderCntType;
  uint8_t constrainedIntraPredEnabled;
  uint8_t enableCabac;
  uint32_t cabacInitIdc;
  uint8_t deblockingFilterDisabled;
  uint32_t alphaC0OffsetDiv2;
  uint32_t betaOffsetDiv2;
  uint32_t gopType;
  uint32_t gopSize;
  uint32_t gopSizeMin;
  uint32_t gopSizeMax;
  uint32_t headerInsertionMode;
  uint32_t maxNumReferenceFrames;
  uint32_t maxNumLtrFrames;
  uint32_t ltrMode;
  uint32_t maxNumTemporalLayers;
  uint32_t maxNumSliceOutputs;
  uint32_t maxNumConsecutiveBPictures;
  uint32_t bPictureWeightedPredictionMode;
  uint32_t intraRefreshMode;
  uint32_t intraRefreshNumFrames;
  uint32_t preencodeMode;
  uint8_t preencodeChromaEnabled;
  uint32_t twoPassSearchCenterMapMode;
  // The VUI that the encoder's SetVui stores; the set clears it once and never writes it.
  std::array<uint8_t, 80> vui;
  uint32_t inputPictureFormat;
  uint32_t inputColorVolume;
  uint32_t inputColorSpace;
  uint32_t inputColorIntegerRange;
  uint32_t inputChromaSubsampling;
  uint32_t inputChromaLocation;
  uint32_t inputColorBitDepth;
  uint32_t inputColorPackingFormat;
  uint32_t outputColorVolume;
  uint32_t outputChromaLocation;
  uint32_t outputColorIntegerRange;

  bool operator==(const SarnH264StaticSubset&) const = default;
};

struct SarnH264PictureControl {
  uint32_t numTemporalLayers;  // in use
  uint8_t parameter123;
  uint32_t parameter125;
  uint8_t parameter126;

  bool operator==(const SarnH264PictureControl&) const = default;
};

struct SarnH264RateControlSessionInit {
  uint32_t rateControlMethod;
  uint32_t parameter38;
  uint32_t parameter50;
  uint32_t parameter51;
  uint32_t parameter52;
  uint32_t twoPassSearchCenterMapMode;
  uint32_t parameter122;

  bool operator==(const SarnH264RateControlSessionInit&) const = default;
};

// The QP of each picture type in one temporal layer, with its bounds.
struct SarnH264RateControlPerPicture {
  uint32_t iQp;
  uint32_t pQp;
  uint32_t iMinQp;
  uint32_t iMaxQp;
  uint32_t pMinQp;
  uint32_t pMaxQp;
  uint32_t parameter40;
  uint32_t parameter47;
  uint32_t parameter48;
  uint32_t parameter49;

  bool operator==(const SarnH264RateControlPerPicture&) const = default;
};
ZYL_SIZE(SarnH264RateControlPerPicture, 40);

// The optional buffers of a picture. The QP map and the extra output buffer go with a use word; the others are
// present when the client gave their surface.
struct SarnExtraPictureBuffers {
  Surface* pExtraOutputPicture;
  Surface* pExtraInputPicture;
  Surface* pExtraInputBuffer;
  Surface* pQpMap;
  uint32_t qpMapUse;
  Surface* pExtraOutputBuffer;
  uint32_t extraOutputBufferUse;
};

struct SarnH264EncodeParam {
  SarnSurface* pInputPicture;  // parameter 89, wrapped by the set's surface pool
  uint32_t parameter91;
  uint32_t fieldMode;  // 0 frame; 1 and 2 fields
  uint32_t parameter93;
  SarnExtraPictureBuffers extras;  // parameters 92, 131, 105, 106 and 107, 129 and 130
  uint8_t parameter94;
  uint8_t parameter95;
  uint8_t parameter23;
  uint32_t parameter24;
  uint32_t parameter25;
  uint8_t parameter26;
};

// What GetParameterSubsets hands the encoder, in this order: a codec's own records and the layers' common ones.
template <typename StaticSubset, typename PictureControl, typename RateControlSessionInit, typename PerPicture>
struct SarnParameterSubsets {
  StaticSubset staticSubset;
  PictureControl pictureControl;
  RateControlSessionInit rateControlSessionInit;
  std::array<SarnRateControlLayerInit, 4> rateControlLayerInit;
  std::array<PerPicture, 4> rateControlPerPicture;
  uint32_t preAnalysisPerPicture;

  bool operator==(const SarnParameterSubsets&) const = default;
};

using SarnH264ParameterSubsets = SarnParameterSubsets<SarnH264StaticSubset, SarnH264PictureControl,
                                                      SarnH264RateControlSessionInit, SarnH264RateControlPerPicture>;

// HEVC.

struct SarnHevcSessionPackage {
  uint8_t valid;
  uint32_t alignedWidth;
  uint32_t alignedHeight;
  uint32_t lumaPitch;
  uint32_t chromaPitch;
  uint32_t extraColumns;
  uint32_t extraRows;
  uint32_t preencodeMode;
  uint8_t preencodeChroma;
};

struct SarnHevcSliceControlPackage {
  uint32_t mode;  // 1 for parameter 11 = 1
  uint32_t parameter12;
  uint32_t parameter13;
};

struct SarnHevcCodecToolsPackage {
  uint32_t log2MinCuSizeMinus3;
  uint8_t ampEnabled;
  uint8_t strongIntraSmoothingEnabled;
  uint32_t constrainedIntraPred;
  uint32_t parameter37;
  uint8_t parameter68;
  uint8_t parameter69;
  uint32_t log2ParallelMergeLevelMinus2;
  uint32_t fiveMinusMaxNumMergeCand;
};

struct SarnHevcLoopFilterPackage {
  uint32_t loopFilterAcrossSlicesEnabled;
  uint32_t deblockingFilterDisabled;
  uint32_t betaOffsetDiv2;
  uint32_t tcOffsetDiv2;
  uint32_t cbQpOffset;
  uint32_t crQpOffset;
  uint8_t saoDisabled;
};

struct SarnHevcEncodeTuningPackage {
  uint32_t mode;
  uint8_t parameter67;
  std::array<uint8_t, 2> reserved;
  std::array<uint8_t, 3> flags;     // parameters 70, 71, 72
  std::array<uint32_t, 4> valuesA;  // parameters 73 to 76
  std::array<uint32_t, 2> valuesB;  // parameters 79, 80
  uint8_t reserved2;
  std::array<uint32_t, 5> valuesC;  // parameters 81 to 85
  std::array<uint8_t, 6> flagsB;    // parameters 86, 91, 87, 88, 89, 90
  std::array<uint32_t, 2> valuesD;  // parameters 77, 78
  std::array<uint8_t, 2> flagsC;    // parameters 92, 93
};

struct SarnHevcStaticSubset {
  uint32_t tier;
  uint32_t level;
  uint32_t alignedWidth;
  uint32_t alignedHeight;
  uint32_t referencePictureLumaPitch;
  uint32_t referencePictureChromaPitch;
  uint32_t confirmanceWindowLeft;
  uint32_t confirmanceWindowRight;
  uint32_t confirmanceWindowTop;
  uint32_t confirmanceWindowBottom;
  uint32_t ctbSize;
  uint32_t minimumCUSize;
  uint8_t ampEnabled;
  uint8_t strongIntraSmoothingEnabled;
  uint8_t constrainedIntraPredEnabled;
  uint32_t cbQpOffset;
  uint32_t crQpOffset;
  uint8_t loopFilterAcrossSlicesEnabled;
  uint8_t deblockingFilterDisabled;
  uint32_t betaOffsetDiv2;
  uint32_t tcOffsetDiv2;
  uint32_t log2ParallelMergeLevelMinus2;
  uint32_t gopType;
  uint32_t numGopsPerIdr;
  uint32_t gopSize;
  uint32_t gopSizeMin;
  uint32_t gopSizeMax;
  uint32_t headerInsertionMode;
  uint32_t maxNumLtrFrames;
  uint32_t ltrMode;
  uint32_t maxNumTemporalLayers;
  uint32_t maxNumSliceOutputs;
  uint32_t intraRefreshMode;
  uint32_t intraRefreshNumFrames;
  uint32_t preencodeMode;
  uint8_t preencodeChromaEnabled;
  uint32_t twoPassSearchCenterMapMode;
  // The VUI that the encoder's SetVui stores; the set clears it once and never writes it.
  std::array<uint8_t, 104> vui;
  uint8_t qpMapEnabled;
  uint8_t saoDisabled;
  uint32_t inputPictureFormat;
  uint32_t inputColorVolume;
  uint32_t inputColorSpace;
  uint32_t inputColorIntegerRange;
  uint32_t inputChromaSubsampling;
  uint32_t inputChromaLocation;
  uint32_t inputColorBitDepth;
  uint32_t inputColorPackingFormat;
  uint32_t outputColorVolume;
  uint32_t outputChromaLocation;
  uint32_t outputColorBitDepth;
  uint32_t outputColorIntegerRange;
};

struct SarnHevcPictureControl {
  uint32_t numTemporalLayers;  // in use
  uint8_t parameter127;
};

struct SarnHevcRateControlSessionInit {
  uint32_t rateControlMethod;
  uint32_t parameter45;
  uint32_t parameter57;  // 1 for parameter 57 = 1
  uint32_t parameter58;
  uint32_t parameter59;
  uint32_t twoPassSearchCenterMapMode;
  uint32_t parameter126;  // only while parameter 57 is 1
};

struct SarnHevcRateControlPerPicture {
  uint32_t iQp;
  uint32_t pQp;
  uint32_t iMinQp;
  uint32_t iMaxQp;
  uint32_t pMinQp;
  uint32_t pMaxQp;
  uint32_t parameter47;
  uint32_t parameter54;
  uint32_t parameter55;
  uint32_t parameter56;
};
ZYL_SIZE(SarnHevcRateControlPerPicture, 40);

struct SarnHevcEncodeParam {
  SarnSurface* pInputPicture;  // parameter 94, wrapped by the set's surface pool
  uint32_t parameter95;
  uint32_t parameter97;
  SarnExtraPictureBuffers extras;  // parameters 96, 131, 109, 111 and 112, 129 and 130
  uint8_t parameter98;
  uint8_t parameter99;
  uint8_t parameter27;
  uint32_t parameter28;
  uint32_t parameter29;
  uint8_t parameter30;
  uint32_t parameter37;
  uint32_t parameter38;
};

// The SEI messages that the front end's SetSei stores: mode 0 absent, 1 with every picture, 2 with every IDR.
struct SarnHevcSeiParam {
  uint32_t firstBlockMode;
  std::array<uint8_t, 40> firstBlock;
  uint32_t secondBlockMode;
  std::array<uint8_t, 8> secondBlock;
};
ZYL_SIZE(SarnHevcSeiParam, 56);

using SarnHevcParameterSubsets = SarnParameterSubsets<SarnHevcStaticSubset, SarnHevcPictureControl,
                                                      SarnHevcRateControlSessionInit, SarnHevcRateControlPerPicture>;

// The subset bits, the same in both codecs. The layer subsets take one bit per temporal layer.
namespace subset_bit {
inline constexpr uint32_t kStatic = 0x1;
inline constexpr uint32_t kPictureControl = 0x2;
inline constexpr uint32_t kRateControlSessionInit = 0x4;
constexpr uint32_t RateControlLayerInit(uint32_t layer) { return 0x8u << layer; }
constexpr uint32_t RateControlPerPicture(uint32_t layer) { return 0x80u << layer; }
inline constexpr uint32_t kEncodeParam = 0x800;
inline constexpr uint32_t kPreAnalysisPerPicture = 0x1000;
}  // namespace subset_bit

}  // namespace zyl
