// What the command-buffer services of both hosts do alike: sessions, throughput and the scheduler's parameters.
#pragma once

#include <optional>

#include "core/cmd/cmd_buf_srv.h"
#include "runtime/fixed_list.h"
#include "zyl/adapter_info.h"

namespace zyl {

struct ThroughputRequest;

class HostCmdBufSrv : public CmdBufSrv {
 public:
  HostCmdBufSrv(Device& device, Engine engine) : CmdBufSrv(engine), m_owner(device) {}

  Status RequireThroughput(uint32_t throughput, uint32_t sessionId, uint64_t sessionHandle) override;
  Status ReleaseThroughput(uint32_t sessionId, uint64_t sessionHandle) override;
  Status GetKmdSchedId(KmdSchedId& id) override;
  Status PassthruEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output) override;

 protected:
  struct ChangedParams {
    uint32_t mask = 0;
    FixedList<uint32_t, SchedulerParams().size()> values;
  };

  virtual EngineType GetEngineType() const = 0;
  // An escape about this engine, or about one session on it.
  virtual Status EngineEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                              std::optional<uint64_t> sessionHandle) = 0;
  // Gives the host's handle of the session.
  virtual std::optional<uint64_t> OpenHostSession(uint32_t sessionId, uint32_t flags) = 0;
  virtual void CloseHostSession(uint64_t sessionHandle) = 0;

  bool IsEngineReady() const;
  bool HasReservation() const { return m_reservation.write && m_reservation.capacity != 0; }
  // Leaves `node` as it is where the kernel driver does not manage the engines' power.
  Status ChoosePowerNode(uint32_t& node) const;

  // The driver numbers the sessions of the engines in its session table; the kernel driver numbers the others.
  Status OpenSession(EngineSession& session, uint32_t flags);
  Status CloseSession(const EngineSession& session);

  // The caller of these two holds `m_paramMutex`.
  void SetWorkloadParams(const WorkloadInfo& workload);
  ChangedParams TakeChangedParams();

  Status SendThroughput(const ThroughputRequest& request, uint64_t sessionHandle);

 private:
  Status RegisterMMSession(EngineSession& session);
  Status UnRegisterMMSession(uint32_t sessionId);

  Device& m_owner;
};

}  // namespace zyl
