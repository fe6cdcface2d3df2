// The stand-in firmware's rate control, which both coders follow: each temporal layer moves its QP by the bits of
// its last picture against the target, less a quarter of the balance of the pictures before.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zyl::sim::encode {

// The layer's next QP after a picture of `bits` at `qp`; `balance` keeps the bits above the target so far.
inline int FollowRate(int qp, uint64_t bits, uint32_t targetBits, int64_t& balance, int maxQp) {
  balance += static_cast<int64_t>(bits) - targetBits;
  const double wanted = std::max(1.0, static_cast<double>(targetBits) - 0.25 * static_cast<double>(balance));
  const double step = 6.0 * std::log2(static_cast<double>(std::max<uint64_t>(bits, 1)) / wanted) / 2;
  return std::clamp(qp + static_cast<int>(std::lround(std::clamp(step, -3.0, 3.0))), 0, maxQp);
}

}  // namespace zyl::sim::encode
