// The YUY2 converter of the chips, which can also convert a whole picture by a compute program.
#pragma once

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/convert/yuy2_to_nv12_filter.h"

namespace zyl {

class OldivarYuy2ToNv12CsFilter : public Yuy2ToNv12CsFilter {
 public:
  // `luma` is the first plane of an NV12 frame that is no smaller than the source. Submits the work.
  Status Convert(Device& device, const Plane& packed, const Plane& luma);
  void ReleaseResources(Device& device) override;

 private:
  ConstantBuffer m_grid;
  ConstantBuffer m_constants;
};

}  // namespace zyl
