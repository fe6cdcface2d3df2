// The base of a host's service that runs LCD overdrive on the frames that it presents.
#pragma once

#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/color_filters.h"

namespace zyl {

class LrtcSrv {
 public:
  virtual ~LrtcSrv() = default;

  virtual Status Init(Device& device) = 0;
  // Whether the current frame is to be overdriven.
  virtual bool IsActive(Device& device) = 0;
  void ReleaseResources(Device& device) { m_filter.ReleaseResources(device); }

 protected:
  LazyFilter<LrtcFilter> m_filter;
};

}  // namespace zyl
