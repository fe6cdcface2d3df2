/*
 * Hands out encode session numbers from an atomic count, starting at 1.
 */
#include "core/caps/cm_strategy.h"

#include <atomic>

namespace zyl {

uint32_t CmStrategy::RegisterEncodeSession(bool, uint32_t, uint32_t, uint64_t) {
  static std::atomic<uint32_t> lastSession = 0;
  return ++lastSession;
}

}  // namespace zyl
