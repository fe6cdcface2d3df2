// The escapes that drive the display's overlay plane, and those that fit the display to a composition.
#pragma once

#include <array>

#include "zyl/escape.h"
#include "zyl/split_u64.h"

namespace zyl {

// Patch entries of these kinds flip an overlay to their allocation when the GPU gets to them.
enum class FlipPatchKind : uint32_t {
  Overlay = 70,
  HostOverlay = 74,
  Secondary = 75,
  WithState = 177,
  WithRecord = 182
};

struct DisplayColorKey {
  uint32_t enabled = 0;
  uint32_t high = 0;
  uint32_t low = 0;

  bool operator==(const DisplayColorKey&) const = default;
};

struct OverlaySurfaceDesc {
  static constexpr uint32_t kXrgb = 1;
  static constexpr uint32_t kRgb565 = 2;
  static constexpr uint32_t kArgb1555 = 3;
  static constexpr uint32_t kTenBit = 10922;  // any other format goes by its four characters

  uint32_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;  // pixels
  uint32_t tiling = 0;
  uint32_t layout = 0;
};

// The overlay's surfaces are as large as the screen, and `destination` is the part of them that shows.
struct OverlayState {
  enum Changes : uint32_t {
    kSourceKey = 0x1,
    kDestinationKey = 0x2,
    kSurface = 0x4 | 0x8 | 0x10,  // format, size and layout
    kDestination = 0x20,
  };

  uint32_t changes = 0;
  uint32_t display = 0;
  uint32_t flipStamp = 0;
  uint32_t kernelHandle = 0;  // of the surface; only the host's callbacks are given it
  DisplayColorKey sourceKey;
  DisplayColorKey destinationKey;
  OverlaySurfaceDesc surface;
  std::array<int32_t, 4> destination{};  // left, top, right, bottom
};
ZYL_SIZE(OverlayState, 80);

// How far the display has got.
struct OverlayProgress {
  uint32_t outputState[2]{};
  uint32_t shownStamp = 0;
  uint32_t presentCount = 0;
};

struct OverlayReply {
  enum FlipFlags : uint32_t { kStillDrawing = 0x1 | 0x2, kStillFlipping = 0x4 };

  uint32_t size = sizeof(OverlayReply);
  uint32_t flags = 0;        // of a flip
  uint32_t hostOverlay = 0;  // from the host's create callback
  OverlayProgress progress;
  uint32_t reserved = 0;
};
ZYL_SIZE(OverlayReply, 32);

template <EscapeCode Code>
struct OverlayStateRequest {
  static constexpr EscapeCode kCode = Code;
  using Reply = OverlayReply;
  uint32_t size = 124;
  OverlayState state;
  uint32_t reserved[10]{};
};
using OverlayCreateRequest = OverlayStateRequest<EscapeCode::OverlayCreate>;
using OverlayUpdateRequest = OverlayStateRequest<EscapeCode::OverlayUpdate>;
ZYL_SIZE(OverlayCreateRequest, 124);

struct OverlayFlipRequest {
  static constexpr EscapeCode kCode = EscapeCode::OverlayFlip;
  using Reply = OverlayReply;
  enum Flags : uint32_t { kDoNotWait = 0x2, kTenBit = 0x4, kHasExtraState = 0x8, kOutputChanged = 0x10 };

  uint32_t size = 148;
  uint32_t flags = 0;
  OverlayState state;
  uint32_t format = 0;
  uint32_t stateCount = 1;
  uint32_t fullScreen = 0;
  std::array<uint32_t, 5> extraState{};
  uint32_t reserved[7]{};
};
ZYL_SIZE(OverlayFlipRequest, 148);

struct OverlayDestroyRequest {
  static constexpr EscapeCode kCode = EscapeCode::OverlayDestroy;
  using Reply = OverlayReply;
  uint32_t size = 32;
  uint32_t reserved[7]{};
};

struct OverlayInitializeRequest {
  static constexpr EscapeCode kCode = EscapeCode::OverlayInitialize;
  struct Reply {
    static constexpr uint32_t kFlipsWithState = 0x1;  // the state may travel with the flip in the command buffer
    static constexpr uint32_t kFlipsWithRecord = 0x2;

    uint32_t size = 32;
    uint32_t reserved0[2]{};
    uint32_t capabilities = 0;
    uint32_t reserved1[4]{};
  };
  uint32_t size = 32;
  uint32_t questions = 0xC;
  uint32_t reserved[6]{};
};

// What follows a FlipPatchKind::WithState entry in the command buffer.
struct OverlayFlipBlock {
  uint32_t stateBytes = 160;
  SplitU64 state{};  // the address of an OverlayState in the driver's memory
  uint32_t changes = 0;
  uint32_t display = 0;
  uint32_t flipStamp = 0;
  uint32_t reserved[4]{};
};
ZYL_SIZE(OverlayFlipBlock, 40);

// What the two FlipPatchKind::WithRecord entries of a flip give the address of: `extra` 0 the low half, 1 the high.
struct OverlayFlipRecord {
  uint32_t size = 172;
  uint32_t type = 12;
  OverlayState state;
  uint32_t reserved[21]{};
};
ZYL_SIZE(OverlayFlipRecord, 172);

struct OverlayFlipStatusQuery {
  static constexpr EscapeCode kCode = EscapeCode::OverlayFlipStatus;
  enum class Overlay : uint32_t { Primary = 0, Secondary = 1 };
  struct Reply {
    uint32_t size = 32;
    uint32_t reserved0[3]{};
    uint32_t flipsCompleted = 0;
    uint32_t reserved1[3]{};
  };
  uint32_t size = 32;
  Overlay overlay = Overlay::Primary;
  uint32_t reserved[6]{};
};

struct OverlayNotice {
  static constexpr EscapeCode kCode = EscapeCode::OverlayNotice;
  using Reply = EmptyReply<32>;
  enum class Kind : uint32_t { Created = 1, SecondaryCreated = 2, SecondaryReleased = 4 };

  uint32_t size = 32;
  Kind kind = Kind::Created;
  uint32_t secondaryWidth = 0;
  uint32_t secondaryHeight = 0;
  uint32_t secondaryPitch = 0;
  uint32_t reserved[3]{};
};

struct SurfaceOnDisplayQuery {
  static constexpr EscapeCode kCode = EscapeCode::SurfaceOnDisplay;
  struct Reply {
    static constexpr uint32_t kDisplayed = 0x1;
    uint32_t size = 64;
    uint32_t flags = 0;
    uint32_t reserved[14]{};
  };
  uint32_t size = 64;
  uint32_t kernelHandle = 0;
  uint32_t reserved[14]{};
};

struct FullScreenRequest {
  static constexpr EscapeCode kCode = EscapeCode::FullScreenOptimisation;
  using Reply = EmptyReply<16>;
  uint32_t size = 16;
  uint32_t reserved0 = 0;
  uint32_t on = 0;
  uint32_t reserved1 = 0;
};

// Asks the display to refresh at a multiple of the video's rate.
struct PresentRateRequest {
  static constexpr EscapeCode kCode = EscapeCode::DisplayService;
  enum class Mode : uint32_t { Start = 1, Stop = 2, Update = 3 };
  struct Reply {
    uint32_t size = 8;
    uint32_t dataSize = 8;
    int32_t result = -1;
  };

  uint32_t size = 112;
  uint32_t headerSize = 16;
  ServiceFunction function = ServiceFunction{0x140028};
  uint32_t reserved0 = 0;
  uint32_t sourceId = 0;
  uint32_t dataSize = 96;
  uint32_t reserved1 = 0;
  Mode mode = Mode::Start;
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  uint32_t reserved2[19]{};
};
ZYL_SIZE(PresentRateRequest, 116);

struct StereoDisplayRequest {
  static constexpr EscapeCode kCode = EscapeCode{0x6002D03};
  enum class Switch : uint32_t { On = 1, Off = 2 };
  struct Reply {
    uint32_t size = 64;
    uint32_t dataSize = 64;
    uint32_t reserved[15]{};
  };

  uint32_t size = 64;
  uint32_t dataSize = 64;
  uint32_t sourceId = 0;
  Switch state = Switch::Off;
  uint32_t version = 1;
  uint32_t reserved[12]{};
};
ZYL_SIZE(StereoDisplayRequest, 68);

struct ModeListEntry {
  uint32_t size = sizeof(ModeListEntry);
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 32;
  uint32_t refreshRate = 0;
  uint32_t flags = 64;
  uint32_t supported = 1;  // the kernel driver's answer, as is `list`
  uint32_t reserved0[14]{};
  uint32_t list = 0;  // 1 or 2, by the kind of stereo; 0 for none
  uint32_t reserved1[9]{};
};
ZYL_SIZE(ModeListEntry, 124);
ZYL_OFFSET(ModeListEntry, list, 84);

struct ModeListRequest {
  static constexpr EscapeCode kCode = EscapeCode{0x3002C03};
  static constexpr uint32_t kMaxEntries = 1024;
  struct Reply {
    uint32_t size = 60;
    uint32_t dataSize = 60;
    uint32_t result = 0;
    uint32_t reserved[13]{};
  };

  uint32_t size = 64;
  uint32_t dataSize = 64;
  uint32_t sourceId = 0;
  uint32_t count = 0;
  SplitU64 entries{};
  uint32_t reserved[11]{};
};
ZYL_SIZE(ModeListRequest, 68);

}  // namespace zyl
