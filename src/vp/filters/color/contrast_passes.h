// The draws of the pixel-shader dynamic-contrast filters: statistics, histograms, and applying the curve.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/blt/csc_matrix.h"
#include "core/surface/plane.h"
#include "runtime/status.h"

namespace zyl {

namespace contrast_pass {

using Planes = std::span<const Plane* const>;

// The first reduction of the luma takes blocks of 4 x 4 samples in the Pelvar filter, and of 4 x 16 in the Oldivar one.
enum class FirstBlock : uint32_t { Pelvar = 4, Oldivar = 16 };

// Each writes one element for each block of the `size` values that it reduces. Extremes come as {minima, maxima}, and
// moments as {sums, sums of squares, ...}. The Oldivar moments also count the samples beyond four 8-bit `marks`.
Status PbPw1Pixels(Device& device, Planes extremes, const Plane& luma, Size size,
                   FirstBlock block = FirstBlock::Pelvar);
Status PbPw16Pixels(Device& device, Planes extremes, Planes sources, Size size);
Status MeanVar1Pixels(Device& device, Planes moments, const Plane& luma, Size size,
                      const std::optional<std::array<float, 4>>& marks = {});
Status MeanVar16Pixels(Device& device, Planes moments, Planes sources, Size size);

// A histogram of 32 bins: four-bit counters in two planes (low and high bits) for blocks of 16 x 8 of `rect`, then
// spread over eight planes of four counts and reduced; `size` is the elements of the sources that hold counts.
Status BinHistogram(Device& device, Planes targets, const Plane& luma, const RectF& rect);
Status SpreadHistogram(Device& device, Planes targets, Planes sources, Size size);
Status ReduceHistogram(Device& device, Planes targets, Planes sources, Size size);

// `rect` of `src` goes to `origin` of `dst`, all in the planes' own elements.
struct Area {
  const Plane& dst;
  const Plane& src;
  RectF rect;
  PointF origin;
};

// `table` holds a float for each level.
Status MapLuma(Device& device, const Area& area, const Plane& table, uint32_t frame);
// The noise is added where `frame` is not 0.
Status MapLumaDithered(Device& device, const Area& area, const Plane& table, const Plane& noise, uint32_t frame);
// A gain of 2048 is 1.
Status ScaleChroma(Device& device, const Area& area, float gain);

// The curve applied in RGB: each needs the picture's other plane too.
Status MapStudioLuma(Device& device, const Area& luma, const Plane& chroma, const Plane& table, const CscMatrix& matrix,
                     uint32_t frame);
Status MapStudioChroma(Device& device, const Area& chroma, const Plane& luma, const Plane& table,
                       const CscMatrix& matrix);

}  // namespace contrast_pass

}  // namespace zyl
