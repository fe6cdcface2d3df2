#include "host/d3d9/adapter_dx9.h"

#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/vp/video_process_ddi.h"
#include "zyl/bits.h"

namespace zyl {

uint32_t AdapterDx9::ToHostFormat(SurfaceFormatId format) const { return ToUnderlying(FormatIdToD3dFormat(format)); }

HResult AdapterDx9::GetVideoProcessCaps(const d3d9::GetCapsArgs& args) {
  return VideoProcessDdiVista::QueryCaps(*this, args);
}

}  // namespace zyl
