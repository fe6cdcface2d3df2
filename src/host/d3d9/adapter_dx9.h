// The adapter of the Direct3D 9 host. The host makes it before its devices, and they share it.
#pragma once

#include "host/d3d9/adapter_caps.h"

namespace zyl {

class AdapterDx9 final : public AdapterCapsVista {
 private:
  uint32_t ToHostFormat(SurfaceFormatId format) const override;
  HResult GetVideoProcessCaps(const d3d9::GetCapsArgs& args) override;
};

}  // namespace zyl
