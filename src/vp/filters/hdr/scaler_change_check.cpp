/*
 * Compares the inputs of a scaler draw with those stored by the last call, and stores and reports
 * any difference. The comparisons do not short-circuit, so one call brings the whole set up to
 * date.
 */
#include "vp/filters/hdr/scaler_change_check.h"

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/hdr/hdr_tables.h"

namespace zyl {

bool ScalerChangeCheck::Update(Device& device, const Surface& dst, const RectF& dstRect, const RectF& srcRect,
                               const CscMatrix* pMatrix) {
  bool changed = false;
  const auto update = [&changed](auto& cached, const auto& value, bool same) {
    if (same) return;
    cached = value;
    changed = true;
  };
  update(m_srcRect, srcRect, IsSameFloatRect(m_srcRect, srcRect));
  update(m_dstRect, dstRect, IsSameFloatRect(m_dstRect, dstRect));
  update(m_destNotTwoPlane, !dst.IsTwoPlaneFormat(), m_destNotTwoPlane == !dst.IsTwoPlaneFormat());

  // A static gamma of 0.5 gives 0.5 * 3 + 0.5 = 2, kept as its reciprocal 0.5.
  float gamma = HasMode(device, Capability::StaticGamma) ? device.GetPavoManager().GetStaticGamma() * 3 + 0.5f : 1;
  gamma = Tweak(device, tweak::kDisplayGamma, gamma);
  update(m_reciprocalGamma, 1 / gamma, m_reciprocalGamma == 1 / gamma);
  if (pMatrix) {
    const std::array<float, 12> constants = pMatrix->GetShaderConstants();
    // The optional is empty until the first matrix arrives, so that one counts as a change.
    update(m_matrixConstants, std::optional(constants), m_matrixConstants == constants);
  }
  // Sizes are truncated first: 1920.7 over 960.2 compares as 1920 = 2 * 960.
  const bool halves = Tweak(device, tweak::kHalveExactly, false) &&
                      WholePixelsOf(srcRect.Width()) == 2 * WholePixelsOf(dstRect.Width()) &&
                      WholePixelsOf(srcRect.Height()) == 2 * WholePixelsOf(dstRect.Height());
  update(m_halves, halves, m_halves == halves);
  return changed;
}

}  // namespace zyl
