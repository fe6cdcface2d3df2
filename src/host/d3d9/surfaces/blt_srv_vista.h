// The blits and fills that the Direct3D 9 host does for the driver.
#pragma once

#include "core/blt/blt_srv.h"

namespace zyl {

class BltSrvVista final : public BltSrv {
 public:
  Status OSBlt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
               const BltParams& params) override;
  Status OSFill(Device& device, Surface& surface, const RectF& rect, uint32_t color) override;
};

}  // namespace zyl
