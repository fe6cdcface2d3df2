// The three layouts of image descriptors and colour-target registers.
#pragma once

#include "gpu/planes/gpu_plane.h"

namespace zyl {

// Up to Ruskel.
class MoravelPlane final : public GpuPlane {
 public:
  using GpuPlane::GpuPlane;

  uint32_t GetTileMode() const override { return Layout().tileMode; }
  // Tile modes and swizzle modes exclude each other: this class reports a tile mode only, and the
  // later generations a swizzle mode only.
  uint32_t GetSwizzleMode() const override { return kNoSwizzleMode; }

 private:
  ResourceDescriptor DescribeImage(const ImageView& view) const override;
  void WriteTargetRegisters(CmdBuf& cmdBuf, uint32_t target, const TargetView& view) const override;
};

// Not final, because Lussen reuses its mode getters and replaces just the descriptor and the
// target registers.
class OstvaldPlane : public GpuPlane {
 public:
  using GpuPlane::GpuPlane;

  uint32_t GetTileMode() const override { return kNoTileMode; }
  // This is the mode reported to callers; the descriptors and target registers are built from
  // hostSwizzleMode instead.
  uint32_t GetSwizzleMode() const override { return Layout().swizzleMode; }

 private:
  ResourceDescriptor DescribeImage(const ImageView& view) const override;
  void WriteTargetRegisters(CmdBuf& cmdBuf, uint32_t target, const TargetView& view) const override;
};

class LussenPlane final : public OstvaldPlane {
 public:
  using OstvaldPlane::OstvaldPlane;

 private:
  ResourceDescriptor DescribeImage(const ImageView& view) const override;
  void WriteTargetRegisters(CmdBuf& cmdBuf, uint32_t target, const TargetView& view) const override;
  // A step of WriteTargetRegisters that clears registers before it writes the base, so it must run
  // ahead of the size and format writes.
  void SetupColorTargetAddress(CmdBuf& cmdBuf, uint32_t target) const;
};

}  // namespace zyl
