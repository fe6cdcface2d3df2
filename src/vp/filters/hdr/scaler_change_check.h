// What an HDR scaler's launch geometry and tables were made for. A difference asks for them to be made again.
#pragma once

#include <array>
#include <cmath>
#include <optional>

#include "core/blt/csc_matrix.h"
#include "core/geometry.h"
#include "shaders/vectors.h"

namespace zyl {

class Device;
class Surface;

class ScalerChangeCheck {
 public:
  // Stores every value that differs; true when one did. `pMatrix` may be null, and then is not compared.
  bool Update(Device& device, const Surface& dst, const RectF& dstRect, const RectF& srcRect, const CscMatrix* pMatrix);

  float ReciprocalGamma() const { return m_reciprocalGamma; }

 private:
  RectF m_srcRect;
  RectF m_dstRect;
  bool m_destNotTwoPlane = false;
  float m_reciprocalGamma = 1;
  std::optional<std::array<float, 12>> m_matrixConstants;
  bool m_halves = false;  // the 2:1 kernels were asked for
};

// A rectangle that a ratio can be taken of.
inline bool IsUsable(const RectF& rect) {
  return rect.Width() > 0 && rect.Height() > 0 && std::isfinite(rect.Width() * rect.Height());
}

inline uint32_t WholePixelsOf(float value) { return static_cast<uint32_t>(std::max(Truncate(value), 0)); }

// Left, top, right, bottom, each truncated.
inline Int4 AsInt4(const RectF& rect) {
  return {Truncate(rect.left), Truncate(rect.top), Truncate(rect.right), Truncate(rect.bottom)};
}

}  // namespace zyl
