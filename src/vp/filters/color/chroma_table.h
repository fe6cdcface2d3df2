// The table that takes each chroma pair to its enhanced one: more vibrant, and with hues near skin drawn towards it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace zyl {

struct ChromaTableParameters {
  bool vibrance = false;
  bool fleshTone = false;

  // Vibrance, from 0 to 1, for each half of the chroma plane, and the radii at which it peaks and ends.
  float overall = 0;  // has no effect of its own
  float red = 0;
  float blue = 0;
  float green = 0;
  float yellow = 0;
  float innerRadius = 0.1f;
  float outerRadius = 0;

  // Flesh tone. A centre of 20 is the usual skin colour.
  float skinU = 20;
  float skinV = 20;
  float hueWidth = 0.67f;
  float strength = 0;
  float skinWeight = 1;  // has no effect
  float fixedHueAbove = 4;
  float fixedHueBelow = 6;
  float radiusCentre = 0.2f;
  float radiusScale = 8.8f;
  float useFixedHues = 0;  // above 0, shows which colours count as skin

  friend bool operator==(const ChromaTableParameters&, const ChromaTableParameters&) = default;
};

struct ChromaPair {
  uint8_t u = 0;
  uint8_t v = 0;

  friend bool operator==(const ChromaPair&, const ChromaPair&) = default;
};

using ChromaTable = std::array<std::array<ChromaPair, 256>, 256>;  // by U, then by V

// Asks `shouldStop` before each row, and tells whether the table is complete.
bool BuildLut(ChromaTable& table, const ChromaTableParameters& parameters, const std::function<bool()>& shouldStop);

}  // namespace zyl
