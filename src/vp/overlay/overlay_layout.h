// Where each generation of display controller keeps its overlay registers, and how it encodes them.
#pragma once

#include <array>
#include <cstdint>

namespace zyl {

enum class DisplayGeneration { Pelvar, Oldivar, Bresca };

// Register numbers are those of controller 0; 0 is a register that the generation lacks.
struct OverlayLayout {
  DisplayGeneration generation;
  uint32_t controllerStride;

  uint32_t enable;
  uint32_t control;
  uint32_t clearedAtSetup;
  uint32_t formatControl;
  uint32_t addressLow;
  uint32_t addressHigh;
  uint32_t pitch;
  uint32_t start;
  uint32_t end;
  uint32_t updateLock;
  uint32_t flipControl;
  uint32_t flipStatus;
  uint32_t keyControl;
  uint32_t graphicsKeyMask;
  uint32_t graphicsKey;  // three registers: red, green, blue
  uint32_t overlayKey;   // three ranges
  uint32_t updateTrigger;
  uint32_t secondPending;

  uint32_t startBits;                  // of each coordinate; the end has one more
  uint32_t tilingMask;                 // the bits of a plane's tiling word that go into the control word's middle field
  std::array<uint8_t, 18> arrayModes;  // by tile mode
};

extern const OverlayLayout kPelvarOverlay;
extern const OverlayLayout kOldivarOverlay;
extern const OverlayLayout kBrescaOverlay;
extern const OverlayLayout kEarlyBrescaOverlay;  // family 110

}  // namespace zyl
