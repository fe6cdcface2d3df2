/*
 * Turns the loader's calls into one start and one stop by counting attaches; thread notices change
 * nothing.
 */
#include "runtime/library.h"

#include <atomic>

#include "runtime/events.h"
#include "runtime/log/logger.h"

namespace zyl {
namespace {

std::atomic<int32_t> g_attachCount = 0;

void FirstAttach() {
  ZylLogger::CreateInstance();
  if (ZylLogger* logger = ZylLogger::GetInstance()) logger->OpenEventLog();
  ZylEventDispatcher::CreateInstance();
}

// The reverse of FirstAttach: the dispatcher's checks report to the logger, so the logger must
// outlive it.
void LastDetach() {
  ZylEventDispatcher::DestroyInstance();
  if (ZylLogger* logger = ZylLogger::GetInstance()) logger->CloseEventLog();
  ZylLogger::DestroyInstance();
}

}  // namespace

void OnLoaderCall(LoaderReason reason) {
  if (reason == LoaderReason::ProcessAttach && ++g_attachCount == 1) FirstAttach();
  if (reason == LoaderReason::ProcessDetach && --g_attachCount == 0) LastDetach();
}

}  // namespace zyl
