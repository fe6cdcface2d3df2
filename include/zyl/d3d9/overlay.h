// The arguments of the Direct3D 9 host's overlay entries.
#pragma once

#include "zyl/d3d9/types.h"

namespace zyl {

class OverlaySrvVista;

namespace d3d9 {

struct ColorKeyRange {
  uint32_t low = 0;
  uint32_t high = 0;
};

struct OverlayInfo {
  // Both are masks, so test for a non-zero result, not for equality: flags of 0x2 select
  // destinationKey, since 0x2 & 0x3 is not 0, and leave sourceKey unused.
  static constexpr uint32_t kDestinationKey = 0x3;  // either bit of each
  static constexpr uint32_t kSourceKey = 0xC;

  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  Rect destination;
  Rect source;
  ColorKeyRange destinationKey;
  ColorKeyRange sourceKey;
  uint32_t flags = 0;
};

struct CreateOverlayArgs {
  uint32_t sourceId = 0;  // the display
  OverlayInfo info;
  OverlaySrvVista* pOverlay = nullptr;  // out
};
// The 64-bit handle in `info` aligns it to 8, which leaves four bytes of padding after sourceId: 8
// + 12 = 20 for the destination, 8 + 60 = 68 for the flags.
ZYL_OFFSET(CreateOverlayArgs, info.destination, 20);
ZYL_OFFSET(CreateOverlayArgs, info.flags, 68);
ZYL_OFFSET(CreateOverlayArgs, pOverlay, 72);

struct UpdateOverlayArgs {
  OverlaySrvVista* pOverlay = nullptr;
  OverlayInfo info;
};

struct FlipOverlayArgs {
  static constexpr uint32_t kEvenField = 0x1;
  static constexpr uint32_t kOddField = 0x2;

  OverlaySrvVista* pOverlay = nullptr;
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  uint32_t flags = 0;
};
ZYL_OFFSET(FlipOverlayArgs, flags, 20);

struct DestroyOverlayArgs {
  OverlaySrvVista* pOverlay = nullptr;
};

struct OverlayColorArgs {
  // Each bit's position is the index of its field counted from `brightness`: gamma is the sixth,
  // so 1 << 5 = 0x20, and 0x10 would fall on reserved1. A gamma of 0, the default, lies outside
  // its range and means nothing until kGamma is set.
  enum Flags : uint32_t { kBrightness = 0x1, kContrast = 0x2, kHue = 0x4, kSaturation = 0x8, kGamma = 0x20 };

  uint64_t reserved0[2]{};
  int32_t brightness = 0;  // 0 to 10,000
  int32_t contrast = 0;    // 0 to 20,000
  int32_t hue = 0;         // -180 to 180
  int32_t saturation = 0;  // 0 to 20,000
  int32_t reserved1 = 0;
  int32_t gamma = 0;  // 1 to 500
  int32_t reserved2 = 0;
  uint32_t flags = 0;  // the controls that are valid
};
ZYL_OFFSET(OverlayColorArgs, gamma, 36);
ZYL_OFFSET(OverlayColorArgs, flags, 44);

}  // namespace d3d9
}  // namespace zyl
