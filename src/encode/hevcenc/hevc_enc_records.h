// The records that the second HEVC encoder's stages hand each other: the parameter subsets, the firmware package
// ids, and what a task learns of its picture.
#pragma once

#include <array>
#include <cstdint>

namespace zyl {

class Surface;

// The firmware packages of the video-core engine's second HEVC interface.
namespace hevc_enc_package {
inline constexpr uint32_t kSession = 1;
inline constexpr uint32_t kTaskHeader = 2;
inline constexpr uint32_t kSequence = 3;
inline constexpr uint32_t kTemporalLayers = 4;
inline constexpr uint32_t kLayerSelect = 5;
inline constexpr uint32_t kSliceControl = 6;
inline constexpr uint32_t kCodecTools = 7;
inline constexpr uint32_t kRateControlMethod = 8;
inline constexpr uint32_t kLayerInit = 9;
inline constexpr uint32_t kPictureRateControl = 10;
inline constexpr uint32_t kEncodeTuning = 11;
inline constexpr uint32_t kSliceHeader = 12;
inline constexpr uint32_t kPicture = 13;
inline constexpr uint32_t kRateControlSession = 14;
inline constexpr uint32_t kLoopFilter = 15;
inline constexpr uint32_t kIntraRefresh = 16;
inline constexpr uint32_t kSecondPicture = 17;
inline constexpr uint32_t kReferenceBuffer = 18;
inline constexpr uint32_t kBitstreamRing = 19;
inline constexpr uint32_t kFeedbackRing = 20;
// Operations: they carry no payload.
inline constexpr uint32_t kStartSession = 0x8000001;
inline constexpr uint32_t kEndSession = 0x8000002;
inline constexpr uint32_t kEncodePicture = 0x8000003;
}  // namespace hevc_enc_package

inline constexpr uint32_t kHevcEncPackageHeaderBytes = 8;
inline constexpr uint32_t kHevcEncSessionBufferBytes = 0x20000;
inline constexpr uint32_t kHevcEncMaxLayers = 4;

// The subset bits: which records a change makes stale, and which a task carries.
namespace hevc_enc_subset {
inline constexpr uint32_t kSequenceParam = 0x1;
inline constexpr uint32_t kPictureControl = 0x2;
inline constexpr uint32_t kRateControlSessionInit = 0x8;
constexpr uint32_t RateControlLayerInit(uint32_t layer) { return 0x10u << layer; }
constexpr uint32_t RateControlPerPicture(uint32_t layer) { return 0x100u << layer; }
inline constexpr uint32_t kEncodeParam = 0x1000;
inline constexpr uint32_t kAll = 0x1FFF;
}  // namespace hevc_enc_subset

struct HevcEncSequenceParam {
  uint32_t tier;
  uint32_t level;
  uint32_t alignedWidth;
  uint32_t alignedHeight;
  uint32_t conformanceWindowLeft;  // in chroma samples, as the SPS codes them
  uint32_t conformanceWindowRight;
  uint32_t conformanceWindowTop;
  uint32_t conformanceWindowBottom;
  uint32_t ctbSize;
  uint32_t minimumCuSize;
  uint8_t amp;
  uint8_t strongIntraSmoothing;
  uint8_t constrainedIntra;
  int32_t cbQpOffset;
  int32_t crQpOffset;
  uint8_t loopFilterAcrossSlices;
  uint8_t deblockingDisabled;
  int32_t betaOffsetDiv2;
  int32_t tcOffsetDiv2;
  uint32_t log2ParallelMergeLevelMinus2;
  uint32_t keyByTimeStamp;
  uint32_t idrFirst;
  uint32_t keyPeriod;
  uint32_t keyInterval;
  uint32_t parameter18;
  uint32_t headerRepetition;  // 1 before every key picture, 2 before every IDR
  uint32_t longTermCount;
  uint32_t maxTemporalLayers;
  uint32_t feedbackEntriesPerTask;
  uint32_t intraRefreshMode;
  uint32_t intraRefreshPeriod;
  uint32_t auxiliaryPictures;
  uint8_t parameter105;
  uint8_t parameter106;
};

struct HevcEncPictureControl {
  uint32_t temporalLayers;
};

struct HevcEncRateControlSessionInit {
  uint32_t method;
  uint32_t parameter44;
  uint32_t flag;
  uint32_t parameter56;
  uint32_t parameter57;
  uint32_t reserved;
};

struct HevcEncRateControlLayerInit {
  uint32_t targetBitRate;
  uint32_t peakBitRate;
  uint32_t frameRateNumerator;
  uint32_t frameRateDenominator;
  uint32_t parameter43;
  uint32_t targetBitsPerPicture;
  uint32_t peakBitsPerPicture;
  uint32_t peakBitsFraction;  // in 2^-32
};

// The ten words of the per-picture package's source: QPs of intra (0, 2, 3) and inter (1, 4, 5) pictures.
struct HevcEncRateControlPerPicture {
  std::array<uint32_t, 10> words;
};

struct HevcEncEncodeParam {
  Surface* pInput;
  uint32_t timeStamp;
  uint32_t pictureRequest;  // 1 IDR, 2 intra
  Surface* pSecondInput;
  uint8_t repeatHeaders;
  uint8_t parameter95;
  uint8_t markLongTerm;
  uint32_t longTermIndex;
  uint32_t longTermKeepMask;
  uint8_t longTermMode;
  uint32_t cabacInit;
  uint32_t maxMergeCandidates;
};

struct HevcEncParameterSubsets {
  HevcEncSequenceParam sequence;
  HevcEncPictureControl pictureControl;
  HevcEncRateControlSessionInit rateControlSessionInit;
  std::array<HevcEncRateControlLayerInit, kHevcEncMaxLayers> rateControlLayerInit;
  std::array<HevcEncRateControlPerPicture, kHevcEncMaxLayers> rateControlPerPicture;
  HevcEncEncodeParam encodeParam;
};

inline constexpr uint32_t kHevcEncNone = 0xFFFFFFFF;

// The ids of the values that the encoder answers for the last piece of output, which the parameter set refuses.
inline constexpr uint32_t kHevcEncFirstOutputId = 96, kHevcEncLastOutputId = 104;
// The width of the buffers the engine reads and writes as rows of bytes, and their alignment.
inline constexpr uint32_t kHevcEncBufferWidth = 256;
// The swizzle modes in which the engine reads input planes.
inline constexpr uint32_t kHevcEncReadableSwizzleModes[] = {0, 2, 6, 10};

// What picture management decided for a task's picture. Offsets are bytes in the reference picture buffer.
struct HevcEncPictureRecord {
  uint32_t pictureType = 0;  // 0 intra, 1 inter
  uint32_t nalKind = 0;      // 0 IDR, 1 CRA, 2 temporal sub-layer access, 3 trailing
  uint32_t temporalLayer = 0;
  uint32_t referenceLuma = kHevcEncNone;
  uint32_t referenceChroma = kHevcEncNone;
  uint32_t currentLuma = kHevcEncNone;
  uint32_t currentChroma = kHevcEncNone;
  int32_t longTermSlot = -1;
  uint16_t longTermReference = 0xFFFF;
  uint32_t referenceAuxiliaryLuma = kHevcEncNone;
  uint32_t referenceAuxiliaryChroma = kHevcEncNone;
  uint32_t currentAuxiliaryLuma = kHevcEncNone;
  uint32_t currentAuxiliaryChroma = kHevcEncNone;
  uint32_t spareAuxiliaryLuma = kHevcEncNone;
  uint32_t spareAuxiliaryChroma = kHevcEncNone;
};

// The engine's record of one finished piece of work, 96 words; the rest are its statistics.
namespace hevc_enc_feedback {
inline constexpr uint32_t kWords = 96;
inline constexpr uint32_t kBytes = kWords * 4;
inline constexpr uint32_t kTaskId = 0;
inline constexpr uint32_t kLast = 2;
inline constexpr uint32_t kHasBitstream = 4;
inline constexpr uint32_t kOffset = 5;
inline constexpr uint32_t kSize = 6;
inline constexpr uint32_t kFiller = 7;  // 2 with filler
inline constexpr uint32_t kFillerSize = 8;
inline constexpr uint32_t kUndelivered = 9;
inline constexpr uint32_t kTemporalLayer = 64;
inline constexpr uint32_t kFrameTime = 78;  // microseconds
inline constexpr uint32_t kKeyPicture = 79;
inline constexpr uint32_t kFillerPresent = 2;
}  // namespace hevc_enc_feedback

// The feedback ring's header, then its entries.
inline constexpr uint32_t kHevcEncFeedbackHeaderBytes = 8;

}  // namespace zyl
