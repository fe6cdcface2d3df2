// The front end through which surfaces learn the tiled layout of their planes. Each device owns one.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/status.h"

namespace zyl {

class Device;
enum class SurfaceFormatId : uint32_t;

// What the address library must know about the chip.
struct TilingChipInfo {
  uint32_t engine = 0;  // 0: chosen from the family
  uint32_t family = 0;
  uint32_t revision = 0;
  std::span<const uint32_t> tileModeRegisters;
  std::span<const uint32_t> macroModeRegisters;
};

struct SurfaceTilingRequest {
  uint32_t width = 0;
  uint32_t height = 0;
  SurfaceFormatId format{};
  uint32_t planeFormat = 0;  // element format of the first plane
  uint32_t tileMode = 0;     // in the driver's numbering
  uint32_t secondaryTileMode = 0;
  bool displayPitch = false;  // aligns the pitch to 32 elements
  bool scanOut = false;       // the same, and at least to the chip's minimum pitch alignment
};

struct PlaneTiling {
  uint32_t tilingWord = 0;  // bank, split and pipe codes, as the hardware takes them
  uint32_t pitch = 0;       // pixels
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t size = 0;  // bytes, rounded up to the plane's base alignment
};

struct SurfaceTilingInfo {
  uint32_t tileIndex = 0;  // of the first plane
  uint32_t tileMode = 0;
  uint32_t secondaryTileMode = 0;
  PlaneTiling luma;    // or the only plane
  PlaneTiling chroma;  // all 0 for a surface of one plane
  uint32_t baseAlignment = 0;
  uint32_t chromaOffset = 0;
  uint32_t chromaEnd = 0;  // where a third plane starts
  uint32_t totalSize = 0;
};

class TilingManager {
 public:
  virtual ~TilingManager() = default;

  // Reads the chip's address configuration and creates the address library's instance.
  virtual Status InitWithTiling(Device& device, const TilingChipInfo& chip) = 0;
  virtual void ReleaseResources() = 0;

  // Whether the driver may replace the host's layout of a surface by its own.
  virtual bool IsSurfaceTilingEnabled() const = 0;
  virtual bool IsSurfaceTilingEnabledForAll() const = 0;

  // Identifies the generation's tiling scheme.
  virtual uint32_t GetTilingSignature() const = 0;
  virtual bool IsTiledNv12Format(SurfaceFormatId format) const = 0;
  // The tile mode and the swizzle mode that a request for `format` should carry.
  virtual uint32_t GetTileMode(SurfaceFormatId format) const = 0;
  virtual uint32_t GetSecondaryTileMode(SurfaceFormatId format) const = 0;

  virtual Status GetSurfaceTiling(Device& device, const SurfaceTilingRequest& request,
                                  SurfaceTilingInfo& info) const = 0;
};

}  // namespace zyl
