/*
 * Helpers that the pass launchers share: a check of video layouts, the device's gamma curve,
 * channel order and the matrix layout for RGB to YUV.
 */
#include "vp/compositor/pass.h"

#include <algorithm>
#include <cmath>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "gpu/job_tags.h"
#include "vp/filters/base/tuning.h"

namespace zyl {

bool PcomPass::HasKnownVideoLayouts() const {
  return std::ranges::all_of(inputs, [](const PcomInput& input) {
    return !input.isVideo || input.IsPacked() || input.surface->IsTwoPlaneFormat();
  });
}

GammaCurve GammaCurve::Of(Device& device) {
  if (!HasMode(device, Capability::StaticGamma)) return {};
  const float exponent = GetStaticGammaExponent(device);
  const double threshold = Tweak(device, "GammaLinearThreshold", 0.018f);
  device.GetGraphicsCmdBuf().SetJobTag(job_tag::kGamma);
  // The slope of a line from zero that meets the power curve at the threshold. For exponent 0.5
  // and threshold 0.018 it is 0.134 / 0.018, about 7.45.
  return {exponent, static_cast<float>(std::pow(threshold, exponent) / threshold)};
}

bool IsRedFirst(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  // The range test relies on the order of the enumerators.
  return format == Rgb2101010 || (format >= Abgr8888 && format <= R16G16B16A16);
}

std::array<float, 12> RowsToYuv(const CscMatrix& fromRgb) {
  std::array<float, 12> rows{};
  for (size_t row = 0; row < 3; ++row) {
    // The coefficients are stored by column with the last column first, so row 0 reads indices 6,
    // 3, 0 and row 1 reads 7, 4, 1.
    for (size_t column = 0; column < 3; ++column) rows[4 * row + column] = fromRgb.coefficients[6 - 3 * column + row];
    rows[4 * row + 3] = fromRgb.offsets[row];
  }
  return rows;
}

}  // namespace zyl
