#include "vp/overlay/overlay_layout.h"

namespace zyl {
namespace {

constexpr OverlayLayout kOldivar = {
    .generation = DisplayGeneration::Oldivar,
    .controllerStride = 0x300,
    .enable = 0x1A1C,
    .control = 0x1A1D,
    .clearedAtSetup = 0x1A1E,
    .addressLow = 0x1A20,
    .addressHigh = 0x1A22,
    .pitch = 0x1A21,
    .start = 0x1A25,
    .end = 0x1A26,
    .updateLock = 0x1A27,
    .flipControl = 0x1A29,
    .flipStatus = 0x1A2A,
    .keyControl = 0x1A4D,
    .graphicsKeyMask = 0x1A54,
    .graphicsKey = 0x1A51,
    .overlayKey = 0x1A55,
    .updateTrigger = 0x1AEF,
    .secondPending = 0x1BA3,
    .startBits = 13,
    .tilingMask = 0xC0,
    .arrayModes = {1, 1, 2, 1, 1, 1, 3, 4, 1, 1, 7, 1, 1, 1, 12, 13, 1, 1},
};

constexpr OverlayLayout BrescaWith(uint32_t tilingMask) {
  OverlayLayout layout = kOldivar;
  layout.generation = DisplayGeneration::Bresca;
  layout.formatControl = 0x1A1F;
  layout.keyControl = 0x1A53;
  layout.graphicsKey = layout.overlayKey;  // the two keys share their registers
  layout.startBits = 14;
  layout.tilingMask = tilingMask;
  return layout;
}

}  // namespace

constinit const OverlayLayout kPelvarOverlay = {
    .generation = DisplayGeneration::Pelvar,
    .controllerStride = 0x200,
    .enable = 0x1860,
    .control = 0x1861,
    .clearedAtSetup = 0x1862,
    .addressLow = 0x1864,
    .pitch = 0x1866,
    .start = 0x1869,
    .end = 0x186A,
    .updateLock = 0x186B,
    .flipControl = 0x186D,
    .flipStatus = 0x186E,
    .keyControl = 0x18C0,
    .graphicsKeyMask = 0x18C7,
    .graphicsKey = 0x18C4,
    .overlayKey = 0x18C8,
    .updateTrigger = 0x194D,
    .startBits = 13,
    .arrayModes = {1, 1, 2, 8, 1, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15},
};
constinit const OverlayLayout kOldivarOverlay = kOldivar;
constinit const OverlayLayout kBrescaOverlay = BrescaWith(0xFFF000C0);
constinit const OverlayLayout kEarlyBrescaOverlay = BrescaWith(0x01F000C0);

}  // namespace zyl
