// Engine 13, families from 141.
#pragma once

#include "plotrix/plotrix_lib.h"

namespace zyl::plotrix {

class PlotrixFamily141Lib final : public PlotrixLib {
 public:
  uint64_t GetAlignmentLimits() const override { return 65536; }

 private:
  ChipClass ClassifyChip(uint32_t, uint32_t) override { return ChipClass::Family141; }
  bool DecodeConfig(const PlotrixCreateInput&) override { return true; }
};

}  // namespace zyl::plotrix
