// The ways that a blit with video can take through the engine, and the rule that chooses one.
#pragma once

#include "core/geometry.h"
#include "runtime/fixed_list.h"

namespace zyl {

// Each also fills the background and runs the enhancements, where the blit has any.
enum class BltPath {
  Direct,             // deinterlace straight into the destination, and blend there
  Convert,            // deinterlace, then scale and convert in one step
  ScaleBlend,         // deinterlace, scale into the destination, and blend there
  BlendConvert,       // deinterlace into the blending temporary, blend there, and convert
  ScaleBlendConvert,  // deinterlace, scale into the blending temporary, blend there, and convert
};

struct BltFacts {
  bool enhanced = false;
  bool subStreams = false;
  bool scaled = false;
  bool converted = false;  // to another format, or by ProcAmp
  bool tenBit = false;     // P010 in and out, which may need tone mapping
};

constexpr BltPath ChooseBltPath(const BltFacts& facts) {
  using enum BltPath;
  // By `converted`, then by `scaled`.
  constexpr BltPath kVideoAlone[2][2] = {{Direct, Convert}, {Convert, Convert}};
  constexpr BltPath kWithSubStreams[2][2] = {{Direct, ScaleBlend}, {BlendConvert, ScaleBlendConvert}};

  if (facts.subStreams) return kWithSubStreams[facts.converted][facts.scaled];
  return kVideoAlone[facts.converted || (facts.tenBit && !facts.enhanced)][facts.scaled];
}

// What is left of `area` around `hole`: the bands above, below, to the left and to the right, as far as there are any.
constexpr FixedList<RectF, 4> BandsAround(const RectF& area, const RectF& hole) {
  const RectF inner = hole.Intersection(area);
  if (inner.IsEmpty()) return {area};

  FixedList<RectF, 4> bands;
  if (inner.top > area.top) bands.push_back({area.left, area.top, area.right, inner.top});
  if (area.bottom > inner.bottom) bands.push_back({area.left, inner.bottom, area.right, area.bottom});
  if (inner.left > area.left) bands.push_back({area.left, inner.top, inner.left, inner.bottom});
  if (area.right > inner.right) bands.push_back({inner.right, inner.top, area.right, inner.bottom});
  return bands;
}

// `rect` with all that a scaler's taps reach from inside it, as far as it lies within `bounds`.
constexpr RectF WithFilterMargin(const RectF& rect, const RectF& bounds) {
  constexpr float kReach = 4;
  return RectF{rect.left - kReach, rect.top - kReach, rect.right + kReach, rect.bottom + kReach}.Intersection(bounds);
}

}  // namespace zyl
