// The records through which a Direct3D 9 application drives the compositor.
#pragma once

#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

enum class [[nodiscard]] PcomResult : uint32_t {
  Ok = 0,
  Fail = 0x80000000,
  OutOfMemory = 0x80000001,
  InvalidArgument = 0x80000002,
  BadStereoFormat = 0x80000003,
  NoFreeBuffer = 0x80000004,
  StillDrawing = 0x80000005,
  StillFlipping = 0x80000006,
  NotSupported = 0x80000007,
};

enum class PcomStereoFormat : uint32_t {
  None = 0,
  FrameSequential = 1,
  RowInterleaved = 2,
  ColumnInterleaved = 3,
  Checkerboard = 4,
  TopAndBottom = 5,
  SideBySide = 6,
  FramePacked = 7,
  DualLink = 8,
  Anaglyph = 9,
};

enum class PcomFourCc : uint32_t { Nv12 = 0x3231564E, Yuy2 = 0x32595559, Argb = 0x42475241, Ayuv = 0x56555941 };

struct PcomRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Capabilities

struct PcomCapsRequest {
  uint32_t size = sizeof(PcomCapsRequest);
  uint32_t reserved[3]{};
};
ZYL_SIZE(PcomCapsRequest, 16);

namespace pcom_cap {
inline constexpr uint32_t kAlways = 0xE08;
inline constexpr uint32_t kPresentationRing = 0x10;
inline constexpr uint32_t kNoVideoProcessing = 0x40;
inline constexpr uint32_t kVideoProcessing = 0x80;
inline constexpr uint32_t kDeepColor = 0x100;
}  // namespace pcom_cap

template <typename Item, uint32_t Capacity>
struct PcomList {
  uint32_t count = 0;
  Item items[Capacity]{};
};

struct PcomDisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;
  uint32_t supported = 0;
};

struct PcomCaps {
  static constexpr uint32_t kVersion = 0x30001;

  uint32_t size = sizeof(PcomCaps);
  uint32_t version = 0;
  uint32_t flags = 0;
  uint32_t maxPlanes = 0;
  uint32_t shaderEngines = 0;
  uint32_t computeThreads = 0;
  uint32_t maxGraphicsPlanes = 0;
  PcomList<PcomFourCc, 16> mainVideoFormats;
  PcomList<PcomFourCc, 16> subVideoFormats;
  PcomList<PcomFourCc, 16> graphicsFormats;
  PcomList<PcomFourCc, 16> systemMemoryFormats;
  uint32_t reserved[68]{};
  PcomList<PcomStereoFormat, 16> stereoFormats;
  PcomList<PcomDisplayMode, 32> displayModes[2];  // filled by the host
  PcomList<uint32_t, 32> rateConversions;
};
ZYL_SIZE(PcomCaps, 1804);
ZYL_OFFSET(PcomCaps, subVideoFormats, 96);
ZYL_OFFSET(PcomCaps, systemMemoryFormats, 232);
ZYL_OFFSET(PcomCaps, stereoFormats, 572);
ZYL_OFFSET(PcomCaps, displayModes, 640);
ZYL_OFFSET(PcomCaps, rateConversions, 1672);

// Creation

namespace pcom_create {
inline constexpr uint32_t kRetired = 0x7;
inline constexpr uint32_t kDirectTarget = 0x8;  // the caller brings every frame's target
inline constexpr uint32_t kPresentationRing = 0x10;
inline constexpr uint32_t kPresentWithoutWait = 0x20;
inline constexpr uint32_t kReportPresentState = 0x40;
inline constexpr uint32_t kStereo = 0x80;
}  // namespace pcom_create

struct PcomCreateRecord {
  uint32_t size = sizeof(PcomCreateRecord);
  uint32_t flags = 0;
  uint32_t colorKey = 0;
  uint32_t reserved0[3]{};
  uint64_t window = 0;
  uint32_t reserved1[2]{};
  PcomStereoFormat stereoFormat = PcomStereoFormat::None;
  uint32_t reserved2 = 0;
};
ZYL_SIZE(PcomCreateRecord, 48);
ZYL_OFFSET(PcomCreateRecord, stereoFormat, 40);

struct PcomCreateResult {
  uint32_t size = sizeof(PcomCreateResult);
  uint32_t queueDepth = 0;  // frames that may wait for presentation
  uint32_t reserved[2]{};
};
ZYL_SIZE(PcomCreateResult, 16);

// Frames

namespace pcom_begin {
inline constexpr uint32_t kFullScreen = 0x1;
inline constexpr uint32_t kHasFlipData = 0x2;
inline constexpr uint32_t kView0 = 0x4;
inline constexpr uint32_t kView1 = 0x8;
inline constexpr uint32_t kSwapViews = 0x10;
inline constexpr uint32_t kSuppressFullScreen = 0x20;  // and every higher bit
}  // namespace pcom_begin

// Handed to the display with a ten-bit frame, untouched.
struct PcomFlipData {
  PcomRect rect;
  uint32_t value = 0;
};
ZYL_SIZE(PcomFlipData, 20);

struct PcomBeginFrameRecord {
  uint32_t size = sizeof(PcomBeginFrameRecord);
  uint32_t flags = 0;
  PcomRect outputRect;
  uint64_t target = 0;  // not 0: the call brings a surface
  const PcomFlipData* flipData = nullptr;
  float frcStrength = 0;
  uint32_t reserved = 0;
};
ZYL_SIZE(PcomBeginFrameRecord, 48);
ZYL_OFFSET(PcomBeginFrameRecord, flipData, 32);

struct PcomEndFrameRecord {
  static constexpr uint8_t kDiscard = 0x1;

  uint32_t size = sizeof(PcomEndFrameRecord);
  uint8_t flags = 0;
  uint8_t reserved[3]{};
};
ZYL_SIZE(PcomEndFrameRecord, 8);

struct PcomPresentRecord {
  uint32_t size = sizeof(PcomPresentRecord);
  uint32_t pending = 0;       // out: frames that still wait
  uint32_t presentCount = 0;  // out, with kReportPresentState: frames that the display has shown
};
ZYL_SIZE(PcomPresentRecord, 12);

// Planes

enum class PcomPlaneKind : uint32_t { MainVideo = 0, SubVideo = 1, Graphics = 2, SystemMemory = 3 };
enum class PcomField : uint32_t { Frame = 0, Top = 1, Bottom = 2 };
enum class PcomColorStandard : uint32_t { Unknown = 0, Bt601 = 1, Bt709 = 2 };
enum class PcomColorRange : uint32_t { Studio = 0, Full = 1 };

namespace pcom_plane {
inline constexpr uint32_t kAlpha = 0x1;
inline constexpr uint32_t kLumaKey = 0x2;
inline constexpr uint32_t kSolid = 0x4;
inline constexpr uint32_t kSubRects = 0x8;
inline constexpr uint32_t kBufferChanged = 0x10;
inline constexpr uint32_t kFrameRate = 0x20;
inline constexpr uint32_t kColorSpace = 0x40;
inline constexpr uint32_t kTimes = 0x80;
inline constexpr uint32_t kBufferId = 0x100;
inline constexpr uint32_t kProcAmp = 0x200;
inline constexpr uint32_t kIgnoreTimes = 0x400;

// In `options`.
inline constexpr uint32_t kShrinkToStandardDefinition = 0x1;
}  // namespace pcom_plane

// A window in a plane through which the video below shows.
struct PcomSubRect {
  enum class Source : uint32_t { MainVideo = 0, BothVideos = 1 };

  Source source = Source::MainVideo;
  PcomRect rect;
};

struct PcomSystemBuffer {
  uint32_t reserved[2]{};
  PcomFourCc format = PcomFourCc::Argb;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  const uint8_t* data = nullptr;
};
ZYL_OFFSET(PcomSystemBuffer, data, 24);

struct PcomPlaneRecord {
  static constexpr uint32_t kMaxSubRects = 32;

  uint32_t size = sizeof(PcomPlaneRecord);
  PcomPlaneKind planeKind = PcomPlaneKind::MainVideo;
  PcomField field = PcomField::Frame;
  uint32_t flags = 0;
  uint32_t options = 0;
  float frameRate = 0;
  uint64_t surface = 0;  // the host's handle, 0 for none, or the address of a PcomSystemBuffer
  PcomRect srcRect;
  PcomRect dstRect;
  uint32_t alpha = 0;
  PcomRect dirtyRect;
  uint8_t lumaKeyLow = 0;
  uint8_t lumaKeyHigh = 0;
  uint32_t fillColor = 0;  // 0xAARRGGBB
  uint32_t subRectCount = 0;
  PcomSubRect subRects[kMaxSubRects];
  PcomColorStandard colorStandard = PcomColorStandard::Unknown;
  PcomColorRange colorRange = PcomColorRange::Studio;
  int64_t startTime = 0;  // in units of 100 ns
  int64_t endTime = 0;
  uint32_t bufferId = 0;
  float procAmp[4]{};  // brightness, contrast, hue in degrees, saturation
  uint32_t cadence = 0;
};
ZYL_SIZE(PcomPlaneRecord, 784);
ZYL_OFFSET(PcomPlaneRecord, fillColor, 88);
ZYL_OFFSET(PcomPlaneRecord, startTime, 744);

struct PcomPlaneRequest {
  static constexpr uint32_t kMaxPlanes = 16;

  uint32_t size = sizeof(PcomPlaneRequest);
  uint32_t planeCount = 0;
  PcomPlaneRecord views[2][kMaxPlanes];
};
ZYL_SIZE(PcomPlaneRequest, 25096);

}  // namespace zyl
