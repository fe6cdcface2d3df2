// The weights of the samplers' four-tap filter, which the driver loads through a config register.
#pragma once

#include <cstdint>

#include "shaders/programs/vocabulary/resources.h"

namespace zyl::sim::gpu {

class FourTapFilter {
 public:
  // Starts as the Catmull-Rom cubic.
  FourTapFilter();

  // Takes one word written to the register: two taps of one phase.
  void Load(uint32_t word);

  // Horizontal, then vertical.
  const programs::FourTapTable* tables() const { return m_tables; }

 private:
  static constexpr int kPhases = programs::FourTapTable::kPhases;
  static constexpr int kLoadedPhases = kPhases / 2 + 1;  // the others are their mirror images

  void Publish(int axis, int phase);

  Float4 m_loaded[2][kLoadedPhases];
  programs::FourTapTable m_tables[2];
};

}  // namespace zyl::sim::gpu
