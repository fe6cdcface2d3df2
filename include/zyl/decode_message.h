// What the driver and the decode engine's firmware exchange: messages in their three forms, and feedback.
#pragma once

#include "zyl/layout.h"

namespace zyl::engine {

enum class CodecId : uint32_t {
  H264 = 0,
  Vc1 = 1,
  Mpeg2Idct = 2,
  Mpeg2 = 3,
  Mpeg4 = 4,
  Vc1Idct = 6,
  H264Perf = 7,
  Mjpeg = 8,
  Hevc = 16,
  Vp9 = 17,
  Av1 = 19,
};

enum class MessageType : uint32_t { Create = 0, Decode = 1, Destroy = 2 };

enum class PartType : uint32_t {
  None = 0,
  Create = 1,
  Common = 2,
  FrameBlock = 3,
  H264 = 6,
  Vc1 = 7,
  Vc1Idct = 8,
  Mpeg2Idct = 9,
  Mpeg2 = 10,
  Mpeg4 = 11,
  Hevc = 13,
  Vp9 = 14,
  ScaledOutput = 15,
  References = 16,  // ReferenceBuffers or DpbLayout, told apart by their size
  Av1 = 17,
};

// ---- Parts ----

struct CreateRecord {
  CodecId codecId;
  uint32_t performanceMode;  // shifted left by 8
  uint32_t width;
  uint32_t height;
};
ZYL_SIZE(CreateRecord, 16);

enum PictureFlag : uint32_t {
  kDescribesReferences = 0x01,  // VP9 and AV1: the engine shall follow the References part
  kThirdPlane = 0x10,
  kTakeHistogram = 0x20,
  kPictureHint = 0x80,  // handed through from the application
};

// In `tiled` of a target, on engines that are not told the plane's own tile mode.
inline constexpr uint32_t kTiledLayout = 4;

// Pitches count the plane's own elements (a chroma element is a pair), offsets count bytes from the target's address.
// Exceptions: a tiled NV12 target in tiling mode 3 has its pitches in 32-bit units divided by the element's size, a
// stacked one outside mode 2 in 32-bit units, and a YUY2 one in bytes.
struct TargetDescription {
  uint32_t lumaPitch;
  uint32_t chromaPitch;
  uint32_t tilingMode;
  uint32_t planeTileMode;
  uint32_t tiled;
  uint32_t stackedFields;
  uint32_t reserved;
  uint32_t lumaTileWord;
  uint32_t chromaTileWord;
  uint32_t lumaOffset;
  uint32_t secondFieldLumaOffset;
  uint32_t chromaOffset;
  uint32_t secondFieldChromaOffset;
};

struct CommonParameters {
  CodecId codecId;
  uint32_t pictureFlags;
  uint32_t width;
  uint32_t height;
  uint32_t dataSize;  // bitstream or residual bytes
  uint32_t contextSize;
  uint32_t targetSize;
  uint32_t reserved0[2];
  uint32_t secondContextSize;
  uint32_t workBufferSize;
  uint32_t pictureParameterSize;
  uint32_t macroblockControlSize;
  uint32_t reserved1[5];
  uint32_t pitch;  // this and the next two: of the engine's own reference pictures
  uint32_t alignedHeight;
  uint32_t chromaPitch;
  uint32_t reserved2[4];
  TargetDescription target;
  uint32_t reserved3[2];
  uint32_t extendedAddressing;
  uint32_t reserved4[6];
};
ZYL_SIZE(CommonParameters, 188);
ZYL_OFFSET(CommonParameters, pitch, 72);
ZYL_OFFSET(CommonParameters, target, 100);
ZYL_OFFSET(CommonParameters, extendedAddressing, 160);

// An engine expects one of the two markers, and zeros around it.
struct FrameBlock {
  static constexpr uint32_t kFirstForm = 0x80000000;
  static constexpr uint32_t kSecondForm = 0x01000000;

  uint32_t reserved0[13];
  uint32_t firstForm;
  uint32_t secondForm;
  uint32_t reserved1[2];
};
ZYL_SIZE(FrameBlock, 68);

// How pictures of more than 8 bits are written out.
struct OutputSelection {
  uint8_t wideSamples;
  uint8_t highBitsAligned;
  uint8_t reduceLuma;  // to 8 bits
  uint8_t reduceChroma;
};

struct ScaledTarget {
  uint32_t lumaPitch;
  uint32_t chromaPitch;
  uint32_t tilingMode;
  uint32_t tiled;
  uint32_t stackedFields;
  uint32_t lumaOffset;
  uint32_t secondFieldLumaOffset;
  uint32_t chromaOffset;
  uint32_t secondFieldChromaOffset;
  uint32_t lumaTileWord;
};

struct ScalerControl {
  uint32_t outputEnabled;
  uint32_t scalingEnabled;
  uint32_t reserved;
  uint32_t colourMatrixEnabled;
  uint32_t colourMatrix[4][4];  // 12 fraction bits
};

// Both with 24 fraction bits.
struct ScalerAxis {
  uint32_t initialPhase;
  uint32_t step;  // picture size / output size
};

// The engine's second output path, which writes a smaller picture.
struct ScaledOutput {
  uint32_t reserved0;
  ScaledTarget target;
  ScalerControl control;
  uint32_t planeTileMode;
  uint32_t reserved1[2];
  uint32_t lineBufferSize;
  uint32_t reserved2;
  ScalerAxis vertical;
  ScalerAxis horizontal;
  OutputSelection output;
  uint32_t reserved3;
};
ZYL_SIZE(ScaledOutput, 168);
ZYL_OFFSET(ScaledOutput, control, 44);
ZYL_OFFSET(ScaledOutput, planeTileMode, 124);
ZYL_OFFSET(ScaledOutput, vertical, 144);
ZYL_OFFSET(ScaledOutput, output, 160);

// The scaler's 8-tap filter in the downsampling buffer: phases 0 to 8 of 16, each in two rows running. A tap is
// 12-bit two's complement with 10 fraction bits.
struct ScalingTable {
  struct Row {
    uint16_t vertical[8];
    uint16_t horizontal[8];
    uint8_t reserved[224];
  };
  Row rows[18];
};
ZYL_SIZE(ScalingTable, 4608);

struct ReferencePlane {
  uint32_t pitch;
  uint32_t height;
  uint32_t size;
};

// Where the pictures lie when each has a buffer of its own. References without an index are left out of the lists.
struct ReferenceBuffers {
  uint32_t reserved;
  ReferencePlane luma;
  ReferencePlane chroma;
  uint32_t referenceCount;
  uint32_t currentAddressLow;
  uint32_t currentAddressHigh;
  uint32_t addressLow[16];
  uint32_t addressHigh[16];
};
ZYL_SIZE(ReferenceBuffers, 168);

// The context buffer as a store of equal pictures.
struct DpbLayout {
  uint32_t reserved0;
  ReferencePlane luma;
  ReferencePlane chroma;
  uint32_t pictureCount;
  uint8_t reserved1[14];
  uint8_t alignment;
  uint8_t reserved2[69];
};
ZYL_SIZE(DpbLayout, 116);
ZYL_OFFSET(DpbLayout, alignment, 46);

// ---- The indexed form: a header, its entries, one empty entry, then the parts ----

struct PartEntry {
  PartType type;
  uint32_t offset;
  uint32_t size;
  uint32_t reserved;
};

struct IndexedHeader {
  static constexpr uint32_t kSize = 40;  // with room for one entry

  uint32_t headerSize;
  uint32_t totalSize;
  uint32_t entryCount;
  MessageType type;
  uint32_t streamHandle;
  uint32_t feedbackNumber;
};
ZYL_SIZE(IndexedHeader, 24);

// ---- The flat form, and the compact one that Motion JPEG uses in place of the indexed ----

struct FlatHeader {
  uint32_t size;
  MessageType type;
  uint32_t streamHandle;
  uint32_t feedbackNumber;
};

inline constexpr uint32_t kFlatMessageSize = 3556;

// A destroy message is the header alone; zeros fill both up to kFlatMessageSize.
struct FlatCreateMessage {
  FlatHeader header;
  CodecId codecId;
  uint32_t reserved0[2];
  uint32_t width;
  uint32_t height;
  uint32_t reserved1;
  uint32_t contextSize;
};
ZYL_SIZE(FlatCreateMessage, 44);
ZYL_OFFSET(FlatCreateMessage, width, 28);

// CommonParameters in the order of the flat and compact forms.
struct FlatParameters {
  CodecId codecId;
  uint32_t pictureFlags;
  uint32_t width;
  uint32_t height;
  uint32_t reserved0;
  uint32_t contextSize;
  uint32_t reserved1;
  uint32_t secondContextSize;
  uint32_t reserved2;
  uint32_t pitch;
  uint32_t reserved3[4];
  uint32_t alignedHeight;
  uint32_t reserved4[3];
  uint32_t dataSize;
  uint32_t reserved5;
  uint32_t pictureParameterSize;
  uint32_t reserved6;
  uint32_t macroblockControlSize;
  uint32_t reserved7;
  uint32_t lumaPitch;
  uint32_t tilingMode;
  uint32_t tiled;
  uint32_t stackedFields;
  uint32_t lumaOffset;
  uint32_t secondFieldLumaOffset;
  uint32_t chromaOffset;
  uint32_t secondFieldChromaOffset;
  uint32_t lumaTileWord;
  uint32_t chromaTileWord;
  uint32_t chromaPitch;
  uint32_t planeTileMode;
};

struct FlatDecodeMessage {
  FlatHeader header;
  FlatParameters parameters;
  uint32_t frameBlock[16];
  uint8_t codecPart[3072];
  uint32_t extensionPresent;
  uint32_t reserved0;
  ScaledTarget scaledTarget;
  ScalerControl scalerControl;
  uint32_t reserved1;
  uint32_t scaledChromaTileWord;
  OutputSelection scaledOutput;
  uint32_t reserved2[30];
};
ZYL_SIZE(FlatDecodeMessage, kFlatMessageSize);
ZYL_OFFSET(FlatDecodeMessage, parameters.pitch, 52);
ZYL_OFFSET(FlatDecodeMessage, parameters.dataSize, 88);
ZYL_OFFSET(FlatDecodeMessage, parameters.lumaPitch, 112);
ZYL_OFFSET(FlatDecodeMessage, codecPart, 224);
ZYL_OFFSET(FlatDecodeMessage, extensionPresent, 3296);
ZYL_OFFSET(FlatDecodeMessage, scalerControl, 3344);
ZYL_OFFSET(FlatDecodeMessage, scaledOutput, 3432);

struct CompactMessage {
  FlatHeader header;
  FlatParameters parameters;
  uint32_t swizzleMode;  // planeTileMode again, where the JPEG engine's programming takes it from
};
ZYL_SIZE(CompactMessage, 164);

// ---- Feedback: the driver prepares a buffer per frame, the engine fills it in ----

// Below 256 a status is the picture's DXVA status (0: decoded without a problem).
inline constexpr uint32_t kFeedbackDecoded = 0;
inline constexpr uint32_t kFeedbackDamaged = 2;
inline constexpr uint32_t kFeedbackNotDecoded = 4;
// The engine has lost the stream's state and must be set up again.
inline constexpr uint32_t kFeedbackStreamLost = 0x100;

struct EngineCounters {
  uint32_t decodeTime;
  uint32_t timePlusOverhead;
  uint32_t stages[18];
  uint32_t memory[3];
  uint32_t checksum[4];
  uint32_t clocks[2];
};
ZYL_SIZE(EngineCounters, 116);

inline constexpr uint32_t kFeedbackSize = 2048;
inline constexpr uint32_t kLargeFeedbackSize = 131072;

// The start of a feedback buffer of either size.
struct FlatFeedback {
  uint32_t size;
  uint32_t status;
  uint32_t feedbackNumber;
  uint32_t streamHandle;
  uint32_t reserved0;
  EngineCounters counters;
  uint32_t affectedBlocks;
  uint32_t reserved1[10];
  uint32_t firmwareLogStart;
  uint32_t firmwareLogLevel;
};
ZYL_SIZE(FlatFeedback, 188);
ZYL_OFFSET(FlatFeedback, affectedBlocks, 136);
ZYL_OFFSET(FlatFeedback, firmwareLogStart, 180);

enum class FeedbackPartType : uint32_t { Counters = 1, FirmwareLog = 7, Power = 9 };

struct FeedbackEntry {
  FeedbackPartType type;
  uint32_t offset;
  uint32_t size;
  uint32_t reserved;
};

// Its entries follow it, then one empty entry, then the parts.
struct FeedbackContainerHeader {
  static constexpr uint32_t kSize = 44;  // with room for one entry

  uint32_t headerSize;
  uint32_t totalSize;
  uint32_t entryCount;
  uint32_t status;
  uint32_t feedbackNumber;
  uint32_t streamHandle;
  uint32_t affectedBlocks;
};
ZYL_SIZE(FeedbackContainerHeader, 28);

struct FeedbackCountersPart {
  uint32_t reserved0;
  EngineCounters counters;
  uint32_t reserved1[5];
};
ZYL_SIZE(FeedbackCountersPart, 140);

struct FeedbackPowerPart {
  uint32_t reserved;
  uint32_t readings[2];
};
ZYL_SIZE(FeedbackPowerPart, 12);

}  // namespace zyl::engine
