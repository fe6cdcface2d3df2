// The blits and fills that the Direct3D 9 host does for the driver.
#pragma once

#include "core/blt/blt_srv.h"

namespace zyl {

// What a caller of the host's colour conversion hands it: two values and a word for the host, and a parameter block
// of which the host gets three parts.
struct HostConversionRequest {
  uint64_t first = 0;
  uint64_t second = 0;
  uint32_t word = 0;
};

struct HostConversionParams {
  uint32_t reserved0[2]{};
  uint32_t first[4]{};
  uint32_t reserved1[12]{};
  uint32_t second[4]{};
  uint32_t reserved2[12]{};
  uint32_t third[4]{};
};
static_assert(sizeof(HostConversionParams) == 152);

class BltSrvVista final : public BltSrv {
 public:
  Status OSBlt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
               const BltParams& params) override;
  Status OSFill(Device& device, Surface& surface, const RectF& rect, uint32_t color) override;
  // Fails without a request or parameters, and where the host does not convert colours.
  Status ConvertColorsOnHost(Device& device, const HostConversionRequest* pRequest,
                             const HostConversionParams* pParams);
};

}  // namespace zyl
