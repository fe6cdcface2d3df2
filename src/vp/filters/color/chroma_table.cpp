/*
 * Fills the table by running each U, V pair through up to two stages: vibrance, which scales its
 * distance from grey, and then flesh tone, which turns its hue. Both derive their constants once
 * from the parameters and work in floating point, so values are cut to bytes once, at the end.
 * With both stages off the table maps each pair to itself.
 */
#include "vp/filters/color/chroma_table.h"

#include <algorithm>
#include <cmath>

#include "core/blt/color_conversion.h"
#include "core/geometry.h"

namespace zyl {
namespace {

struct Chroma {
  float u;
  float v;
};

constexpr float Square(float value) { return value * value; }

class Vibrance {
 public:
  explicit Vibrance(const ChromaTableParameters& p)
      : m_redGain(1 + 1.5f * p.red),
        m_blueGain(1 + 2.5f * p.blue),
        m_greenGain(1 + 0.5f * p.green),
        m_yellowGain(1 + 1.5f * p.yellow),
        m_inner(Square(p.innerRadius)),
        m_outer(Square(0.55f + 0.099999964f * p.outerRadius)) {}

  Chroma MapVibrance(Chroma in) const {
    const float x = 2 * (in.u / 255 - 0.5f);
    const float y = 2 * (in.v / 255 - 0.5f);
    const float saturation = x * x + y * y;
    // Where x is negative and y is not, the product added below is at most 0 and takes back the
    // boost: at x = -a, y = a the gains cancel and leave 2 * a * a, the plain saturation.
    float boosted = (x < 0 ? m_yellowGain : m_blueGain) * (x * x) + (y >= 0 ? m_redGain : m_greenGain) * (y * y);
    // Between yellow and red lies skin, which is spared.
    if (x < 0 && y >= 0) boosted += (m_redGain + m_yellowGain - 2) * x * y;
    // The divisor blends saturation with boosted, and FallOff is the share of saturation. Past the
    // outer radius the share is 0 and the gain about 1. With x = 0.5, y = 0, a blue gain of 3.5
    // and squared radii of 0.01 and 0.3025, the share is about 0.09 and the gain 0.875 / 0.819,
    // about 1.07.
    const float gain = boosted / (FallOff(saturation) * (saturation - boosted) + boosted + 1e-10f);
    return {(gain * x * 0.5f + 0.5f) * 255, (gain * y * 0.5f + 0.5f) * 255};
  }

 private:
  // Over the squared saturation: up to a half at the inner radius, and down to nothing at the outer.
  float FallOff(float saturation) const {
    if (saturation <= m_inner) return saturation * (0.5f / m_inner);
    return saturation < m_outer ? 0.5f - (saturation - m_inner) * (0.5f / (m_outer - m_inner)) : 0;
  }

  float m_redGain, m_blueGain, m_greenGain, m_yellowGain;
  float m_inner, m_outer;
};

class FleshTone {
 public:
  // Keeps a reference to the parameters, which must outlive the object. The default centre is
  // atan2(0.15625, -0.125), about 2.25 radians, and the default half width about 0.43.
  explicit FleshTone(const ChromaTableParameters& p)
      : m_parameters(p),
        m_centre(static_cast<float>(
            std::atan2(double{(p.skinV - 20 + 154 - 128) / 128 * kVScale}, double{(p.skinU - 20 + 112 - 128) / 128}))),
        m_halfWidth(2 * p.hueWidth / 3.14159f),
        m_strength(p.strength > 0.5f ? 1.4f + 2 * (p.strength - 0.5f) * 0.39999998f : 2 * p.strength * 1.4f) {}

  Chroma Map(Chroma in) const {
    const float a = (in.u - 128) / 128;
    const float b = (in.v - 128) / 128 * kVScale;
    const float hue = AtanApprox(b, a);
    if (!(m_centre - m_halfWidth < hue && hue < m_centre + m_halfWidth)) return in;

    const auto radius = static_cast<float>(std::sqrt(double{a * a + b * b}));
    const float weight = std::max(0.0f, 1 - Square((radius - m_parameters.radiusCentre) * m_parameters.radiusScale));
    const float pull = weight * m_strength;
    const float distance = (hue - m_centre) / m_halfWidth;
    // The cubic keeps the edges of the window in place: at a distance of 1 or -1 the two pull
    // terms cancel and the hue returns unchanged, so no seam appears there. Near the middle, a
    // pull above 1 carries the hue across the centre.
    double mapped = m_halfWidth * pull * (distance * distance * distance) + (1 - pull) * (hue - m_centre) + m_centre;
    if (m_parameters.useFixedHues > 0 && weight > 0)
      mapped = hue >= m_centre ? m_parameters.fixedHueAbove : m_parameters.fixedHueBelow;
    return {static_cast<float>(std::cos(mapped) * radius * 128 + 128),
            static_cast<float>(std::sin(mapped) * radius * 128 / kVScale + 128)};
  }

 private:
  static constexpr float kVScale = 0.7692308f;  // 1 / 1.3

  const ChromaTableParameters& m_parameters;
  float m_centre;
  float m_halfWidth;
  float m_strength;
};

uint8_t ToByte(float value) { return static_cast<uint8_t>(std::clamp(Truncate(value), 0, 255)); }

}  // namespace

// A stopped build leaves the rows written so far, so after false the table may mix old and new
// ones.
bool BuildLut(ChromaTable& table, const ChromaTableParameters& parameters, const std::function<bool()>& shouldStop) {
  const Vibrance vibrance(parameters);
  const FleshTone fleshTone(parameters);
  for (size_t u = 0; u < table.size(); ++u) {
    if (shouldStop()) return false;
    for (size_t v = 0; v < table[u].size(); ++v) {
      Chroma chroma{static_cast<float>(u), static_cast<float>(v)};
      if (parameters.vibrance) chroma = vibrance.MapVibrance(chroma);
      if (parameters.fleshTone) chroma = fleshTone.Map(chroma);
      table[u][v] = {ToByte(chroma.u), ToByte(chroma.v)};
    }
  }
  return true;
}

}  // namespace zyl
