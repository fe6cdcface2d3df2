/*
 * Wraps the platform's timers with a check for null arguments and turns their results into Status.
 */
#include "runtime/timer.h"

#include "runtime/check.h"

namespace zyl {

platform::Timer* Utility::CreateTimer(platform::TimerCallback callback, void* context, uint32_t dueMs, bool oneShot) {
  if (!ZYL_CHECK(callback)) return nullptr;
  // The last argument is the repeat period. With dueMs 500 a repeating timer passes 500 for both
  // times, a one-shot timer 500 and 0.
  platform::Timer* timer = platform::StartTimer(callback, context, dueMs, oneShot ? 0 : dueMs);
  ZYL_CHECK(timer);
  return timer;
}

Status Utility::ChangeTimer(platform::Timer* timer, uint32_t dueMs) {
  // The period is 0 here, so a repeating timer stops repeating once it is changed.
  return ToStatus(ZYL_CHECK(timer) && platform::RestartTimer(timer, dueMs, 0));
}

Status Utility::DeleteTimer(platform::Timer* timer) {
  return ToStatus(ZYL_CHECK(timer) && platform::StopTimer(timer, false));
}

Status Utility::DeleteTimerAndWait(platform::Timer* timer) {
  return ToStatus(ZYL_CHECK(timer) && platform::StopTimer(timer, true));
}

}  // namespace zyl
