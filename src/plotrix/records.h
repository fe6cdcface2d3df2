// The records of the library's entry points. Each opens with its own size, by which a caller that was built against
// another version is detected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plotrix/formats.h"
#include "plotrix/tile_modes.h"

namespace zyl::plotrix {

class PlotrixLib;
struct PlotrixEquation;

inline constexpr uint32_t kNoTileIndex = 0xFFFFFFFF;
inline constexpr uint32_t kLinearTileIndex = 0xFFFFFFFE;  // of unaligned linear surfaces, which have no table entry
inline constexpr uint32_t kUnknownMacroMode = 0xFFFFFFFF;
inline constexpr uint32_t kNoMacroMode = 0xFFFFFFFD;  // the tile mode has none

struct PlotrixAllocInput {
  uint32_t size = sizeof(PlotrixAllocInput);
  uint32_t reserved = 0;
  uint64_t byteCount = 0;
  void* client = nullptr;
};
static_assert(sizeof(PlotrixAllocInput) == 24);

struct PlotrixFreeInput {
  uint32_t size = sizeof(PlotrixFreeInput);
  uint32_t reserved = 0;
  void* block = nullptr;
  void* client = nullptr;
};
static_assert(sizeof(PlotrixFreeInput) == 24);

struct PlotrixCallbacks {
  void* (*allocate)(const PlotrixAllocInput*) = nullptr;
  uint32_t (*release)(const PlotrixFreeInput*) = nullptr;
  void (*debug)() = nullptr;  // never called
};

struct CreateFlags {
  uint32_t keepFaceCount : 1 = 0;  // the slices of six-face surfaces are not padded to a power of two
  uint32_t checkSizes : 1 = 0;
  uint32_t useTileIndex : 1 = 0;
  uint32_t combinedSwizzle : 1 = 0;  // address queries give the bank and pipe swizzle as one word
  uint32_t hintNextLevel : 1 = 0;
  uint32_t alignMetaSlices : 1 = 0;
  uint32_t keepThickModes : 1 = 0;
  uint32_t reserved : 25 = 0;
};

enum class Engine : uint32_t { Engine6 = 6, Engine8 = 8, Engine10 = 10, Engine13 = 13 };

struct PlotrixCreateInput {
  uint32_t size = sizeof(PlotrixCreateInput);
  Engine engine{};
  uint32_t family = 0;
  uint32_t revision = 0;
  PlotrixCallbacks callbacks;
  CreateFlags flags;
  uint32_t reserved0 = 0;
  uint32_t addressConfig = 0;
  uint32_t backendConfig = 0;  // no implementation depends on it
  uint32_t bankCode = 0;
  uint32_t rankCode = 0;
  const uint32_t* tileModeRegisters = nullptr;
  uint32_t tileModeCount = 0;  // 0: a full table
  uint32_t reserved1 = 0;
  const uint32_t* macroModeRegisters = nullptr;
  uint32_t macroModeCount = 0;  // 0: a full table
  uint32_t log2VarBlockBytes = 0;
  void* client = nullptr;
  uint32_t minPitchAlignment = 0;  // pixels, for surfaces that are scanned out
  uint32_t reserved2 = 0;
};
static_assert(sizeof(PlotrixCreateInput) == 112);
static_assert(offsetof(PlotrixCreateInput, addressConfig) == 48 && offsetof(PlotrixCreateInput, client) == 96);

struct PlotrixCreateOutput {
  uint32_t size = sizeof(PlotrixCreateOutput);
  PlotrixLib* handle = nullptr;
  uint32_t equationCount = 0;
  const PlotrixEquation* equations = nullptr;
};
static_assert(sizeof(PlotrixCreateOutput) == 32);

// The shape of a macro tile. In a request, 0 leaves a field to the library.
struct PlotrixTileInfo {
  uint32_t banks = 0;
  uint32_t bankWidth = 0;   // micro tiles
  uint32_t bankHeight = 0;  // micro tiles
  uint32_t aspect = 0;
  uint32_t tileSplit = 0;  // bytes
  uint32_t pipeConfig = 0;

  friend bool operator==(const PlotrixTileInfo&, const PlotrixTileInfo&) = default;
};

struct PlotrixStereoInfo {
  uint32_t eyeHeight = 0;
  uint32_t eyeBytes = 0;
  uint32_t rightEyeSwizzle = 0;
};

struct SurfaceFlags {
  uint32_t colour : 1 = 0;
  uint32_t depth : 1 = 0;
  uint32_t stencil : 1 = 0;
  uint32_t sampled : 1 = 0;
  uint32_t sixFaces : 1 = 0;
  uint32_t volume : 1 = 0;
  uint32_t fragmentMask : 1 = 0;
  uint32_t padFaceCount : 1 = 0;    // overrides CreateFlags::keepFaceCount
  uint32_t splitBySamples : 1 = 0;  // the tile split of depth and stencil follows the sample count
  uint32_t displayPitch : 1 = 0;
  uint32_t depthOnly : 1 = 0;  // no stencil surface shares the pitch
  uint32_t scanOut : 1 = 0;
  uint32_t saveSpace : 1 = 0;
  uint32_t partiallyResident : 1 = 0;
  uint32_t stereo : 1 = 0;
  uint32_t padToPowerOfTwo : 1 = 0;
  uint32_t wideLinearPitch : 1 = 0;
  uint32_t textureCompatible : 1 = 0;  // also keeps a macro mode whose padding is wasteful
  uint32_t displayOrderFor128Bits : 1 = 0;
  uint32_t compressible : 1 = 0;
  uint32_t compressiblePitch : 1 = 0;  // the library's working copy of the flag before
  uint32_t pageAlignMicroTiles : 1 = 0;
  uint32_t unsplitDepth : 1 = 0;  // the tile split of depth and stencil holds a whole micro tile
  uint32_t keepOneRowTiled : 1 = 0;
  uint32_t needsEquation : 1 = 0;  // the tile mode gives way until an equation describes the surface
  uint32_t skipTileIndex : 1 = 0;
  uint32_t rotatedDisplay : 1 = 0;
  uint32_t minimisePadding : 1 = 0;
  uint32_t wantsEquation : 1 = 0;
  uint32_t matchStencil : 1 = 0;  // also prefers micro tiling when the base alignment is too large
  uint32_t reserved : 2 = 0;

  bool DepthOrStencil() const { return depth || stencil; }
  bool Displayed() const { return displayPitch || scanOut; }
};

struct PlotrixSurfaceInfoInput {
  uint32_t size = sizeof(PlotrixSurfaceInfoInput);
  TileMode tileMode{};
  Format format{};
  uint32_t bitsPerElement = 0;  // read only without a format
  uint32_t samples = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t slices = 0;
  uint32_t slice = 0;
  uint32_t mipLevel = 0;
  uint32_t mipLevelCount = 0;
  SurfaceFlags flags;
  uint32_t fragments = 0;  // 0: as many as samples
  uint32_t reserved = 0;
  const PlotrixTileInfo* tileInfo = nullptr;
  MicroTileType tileType{};
  uint32_t tileIndex = 0;
  uint32_t baseWidth = 0;  // a hint: the pitch of level 0, from which the smaller levels follow
  uint32_t maxBaseAlignment = 0;
  uint32_t pitchAlignment = 0;   // of a linear surface
  uint32_t heightAlignment = 0;  // of a linear surface
};
static_assert(sizeof(PlotrixSurfaceInfoInput) == 88);
static_assert(offsetof(PlotrixSurfaceInfoInput, flags) == 44 && offsetof(PlotrixSurfaceInfoInput, baseWidth) == 72);

struct LayoutHints {
  uint32_t nextLevelIsMicro : 1 = 0;
  uint32_t textureCompatible : 1 = 0;
  uint32_t foreignPipes : 1 = 0;  // the pipe configuration is not the chip's own
  uint32_t partiallyResident : 1 = 0;
  uint32_t reserved : 28 = 0;
};

// Lengths count elements unless their name says otherwise.
struct PlotrixSurfaceInfoOutput {
  uint32_t size = sizeof(PlotrixSurfaceInfoOutput);
  uint32_t pitch = 0;
  uint32_t height = 0;
  uint32_t slices = 0;
  uint64_t surfaceBytes = 0;
  TileMode tileMode{};
  uint32_t baseAlignment = 0;  // bytes
  uint32_t pitchAlignment = 0;
  uint32_t heightAlignment = 0;
  uint32_t sliceAlignment = 0;
  uint32_t bitsPerElement = 0;
  uint32_t pixelPitch = 0;
  uint32_t pixelHeight = 0;
  uint32_t bitsPerPixel = 0;  // as the caller gave them
  uint32_t compatibleIndex = 0;
  uint64_t sliceBytes = 0;
  uint32_t lastTileColumn = 0;
  uint32_t lastTileRow = 0;
  uint32_t lastTileOfSlice = 0;
  uint32_t samples = 0;
  PlotrixTileInfo* tileInfo = nullptr;
  MicroTileType tileType{};
  uint32_t tileIndex = 0;
  uint32_t macroModeIndex = 0;
  LayoutHints hints;
  uint32_t equationIndex = 0;
  Extent equationBlock{0, 0, 0};
  PlotrixStereoInfo* stereoInfo = nullptr;
  uint32_t macroTileWidth = 0;
  uint32_t macroTileHeight = 0;
};
static_assert(sizeof(PlotrixSurfaceInfoOutput) == 144);
static_assert(offsetof(PlotrixSurfaceInfoOutput, tileInfo) == 88 &&
              offsetof(PlotrixSurfaceInfoOutput, stereoInfo) == 128);

enum class TranslateDirection : uint32_t { ValuesToCodes, CodesToValues };

struct PlotrixTranslateInput {
  uint32_t size = sizeof(PlotrixTranslateInput);
  TranslateDirection direction{};
  const PlotrixTileInfo* tileInfo = nullptr;
  uint32_t tileIndex = 0;
  uint32_t reserved0 = 0;
  uint64_t reserved1 = 0;
};
static_assert(sizeof(PlotrixTranslateInput) == 32);

struct PlotrixTranslateOutput {
  uint32_t size = sizeof(PlotrixTranslateOutput);
  uint32_t reserved = 0;
  PlotrixTileInfo* tileInfo = nullptr;
};
static_assert(sizeof(PlotrixTranslateOutput) == 16);

// What a tile index stands for.
struct PlotrixModeEntry {
  TileMode mode{};
  MicroTileType type{};
  PlotrixTileInfo info;
};

template <typename... Records>
constexpr bool SizesMatch(const Records&... records) {
  return ((records.size == sizeof(Records)) && ...);
}

}  // namespace zyl::plotrix
