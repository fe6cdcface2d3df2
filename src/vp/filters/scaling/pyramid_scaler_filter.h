// Fills the levels of an image pyramid by a kernel that halves the luma.
#pragma once

#include "vp/filters/base/pyramid.h"

namespace zyl {

class MoravelPyramidScalerFilter : public PyramidScalerFilter {
 public:
  Status Execute(Device& device, PyramidStorage& pyramid) override;
  void ReleaseResources(Device&) override {}
};

}  // namespace zyl
