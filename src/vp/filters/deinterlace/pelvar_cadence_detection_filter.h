// The half of pull-down removal that does not depend on how fields are measured: putting a film picture back together.
#pragma once

#include "vp/filters/deinterlace/cadence_detection_filter.h"

namespace zyl {

class PelvarCadenceDetectionFilter : public CadenceDetectionFilter {
 public:
  Status Reconstruct(Device& device, const FieldJob& job) override;
};

}  // namespace zyl
