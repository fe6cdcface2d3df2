// Engine 13, families from 143.
#pragma once

#include "plotrix/plotrix_lib.h"

namespace zyl::plotrix {

class PlotrixFamily143Lib final : public PlotrixLib {
 public:
  uint64_t GetAlignmentLimits() const override { return 65536; }

 private:
  ChipClass ClassifyChip(uint32_t, uint32_t) override { return ChipClass::Family143; }
  bool DecodeConfig(const PlotrixCreateInput&) override { return true; }
};

}  // namespace zyl::plotrix
