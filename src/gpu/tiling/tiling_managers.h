// The tiling managers of the two generations: that with tile modes, and that with swizzle modes.
#pragma once

#include <memory>

#include "core/tiling_manager.h"
#include "gpu/tiling/plotrix_manager.h"

namespace zyl {

// Families 110 to 135.
class TilingManagerFamily110 : public TilingManager {
 public:
  ~TilingManagerFamily110() override;

  Status InitWithTiling(Device& device, const TilingChipInfo& chip) final;
  void ReleaseResources() final;

  bool IsSurfaceTilingEnabled() const final { return m_surfaceTilingEnabled; }
  bool IsSurfaceTilingEnabledForAll() const final { return m_surfaceTilingEnabled; }
  uint32_t GetTilingSignature() const final { return 0x6262; }
  bool IsTiledNv12Format(SurfaceFormatId format) const final;
  uint32_t GetTileMode(SurfaceFormatId format) const final;
  uint32_t GetSecondaryTileMode(SurfaceFormatId) const override { return 0; }

  Status GetSurfaceTiling(Device& device, const SurfaceTilingRequest& request, SurfaceTilingInfo& info) const final;

 private:
  virtual Status Init(Device& device);
  virtual std::optional<AddressConfigBlock> GetAddrConfigRegister(Device& device) const;

  SurfaceTilingInfo FixedTiling(const SurfaceTilingRequest& request) const;

  std::unique_ptr<PlotrixManager> m_pPlotrixManager;
  bool m_surfaceTilingEnabled = false;
};

// Families from 141 on. Their layouts come from the host, so the address library is created but answers none.
class TilingManagerFamily141 final : public TilingManagerFamily110 {
 public:
  uint32_t GetSecondaryTileMode(SurfaceFormatId format) const override;

 private:
  Status Init(Device&) override { return Status::Ok; }
  std::optional<AddressConfigBlock> GetAddrConfigRegister(Device& device) const override;
};

}  // namespace zyl
