/*
 * Renews a JPEG engine's scheduler context and records scheduler parameters, marking each changed
 * one dirty until it has been sent.
 */
#include "core/cmd/cmd_buf_srv.h"

#include "runtime/check.h"

namespace zyl {

Status CmdBufSrv::ReinitSchedulerContext(EngineSession& session, const SchedulerContextRequest& request) {
  ZYL_CHECK(m_engine == Engine::Jpeg || m_engine == Engine::SecondJpeg);
  // Read before the releases, which may lower the count. The same number of users is added back
  // even when the init fails.
  const uint32_t users = m_refCount;
  for (uint32_t i = 0; i < users; ++i) Release({});
  const Status status = InitSchedulerContext(session, request);
  for (uint32_t i = 0; i < users; ++i) AddRef();
  return status;
}

void CmdBufSrv::SetSchedulerFlag(bool enable) {
  // Only the flag: the session's other parameters stay as they were announced.
  std::scoped_lock lock(m_paramMutex);
  if (m_schedParams[scheduler_param::kSchedulerFlag] != uint32_t{enable}) {
    SetSchedulerParam(scheduler_param::kSchedulerFlag, enable);
  }
}

void CmdBufSrv::UpdateSchedulerParams(const SchedulerParams& params) {
  std::scoped_lock lock(m_paramMutex);
  for (uint32_t number = 1; number < params.size(); ++number) {
    if (params[number] != m_schedParams[number]) SetSchedulerParam(number, params[number]);
  }
}

void CmdBufSrv::SetSchedulerParam(uint32_t number, uint32_t value) {
  m_schedParams[number] = value;
  // Parameter 1 has bit 0 and parameter 15 has bit 14, so `number` must not be 0.
  m_dirtyParams |= 1u << (number - 1);
}

}  // namespace zyl
