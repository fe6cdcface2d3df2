#include "host/common/power/voltrane_interface_vista.h"

#include <algorithm>

#include "core/adapter/host_services.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "host/common/power/clock_request.h"
#include "host/common/power/power_states_vista.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/split_u64.h"

namespace zyl {
namespace {

using Operation = ClockRequestRecord::Operation;
using Reply = ClockRequestRecord::Reply;

// The later chips set their own clocks.
bool ChipTakesClockRequests(const Device& device) {
  if (device.GetRegistry().Raw(Setting::EnableClkRqstLussen10Above)) return true;
  const uint32_t familyId = device.GetResourceCollector().GetFamilyId();
  const uint32_t revision = device.GetResourceCollector().GetRevisionId();
  const bool lateCorvash = familyId == family::kCorvash && revision >= 145 && revision <= 254;
  return familyId < family::kLussen && !lateCorvash;
}

// Nothing when there is nothing to request.
std::optional<ClockRequestRecord> StartRequest(const Device& device, ClockRequestKind kind, Engine engine) {
  const std::optional<uint32_t> node = GetClockNode(engine);
  if (!node || !device.GetRegistry().Raw(Setting::Cm_EnableContextBasedPowerManagement)) return std::nullopt;
  return ClockRequestRecord{.node = *node,
                            .operation = kind == ClockRequestKind::Require ? Operation::Request : Operation::Release};
}

std::optional<ClockRequestRecord> StartRequest(const Device& device, ClockRequestKind kind, Engine engine,
                                               const ClockRequest& clocks) {
  auto request = ChipTakesClockRequests(device) ? StartRequest(device, kind, engine) : std::nullopt;
  if (!request) return std::nullopt;
  request->engineClock = request->engineClockFloor = request->softEngineClock = clocks.engine;
  request->memoryClock = request->softMemoryClock = clocks.memory;
  request->decodeClock = clocks.decodeA;
  return request;
}

void TellScheduler(const Device& device, Engine engine, const ClockRequest& clocks) {
  SchedulerParams params{};
  params[scheduler_param::kMemoryClock] = clocks.memory;
  params[scheduler_param::kEngineClock] = clocks.engine;
  params[scheduler_param::kVideoClock] = clocks.decodeA;
  params[scheduler_param::kUnifiedVideoClock] = clocks.decodeB;
  if (const CmdBuf* cmdBuf = device.GetCmdBuf(engine)) cmdBuf->GetService().UpdateSchedulerParams(params);
}

std::unique_ptr<MultiKestoPowerStatesInterface> MakeKestoPowerStates(Device& device) {
  if (PowerEscapeQuerySupport(device)) return Make<MultiKestoPowerStatesInterfaceNull>();
  return Make<MultiKestoPowerStatesInterfaceVista>();
}

bool IsKnown(ClockRequestKind kind) { return kind == ClockRequestKind::Require || kind == ClockRequestKind::Release; }

}  // namespace

Status VoltraneInterfaceVista::Initialize(Device& device) {
  std::scoped_lock lock(m_statesMutex);
  if (!m_pKestoPowerStates) m_pKestoPowerStates = MakeKestoPowerStates(device);
  if (m_pKestoPowerStates && !m_pLanthPowerStates) m_pLanthPowerStates = Make<LANTHPowerStatesVista>();
  return ToStatus(m_pLanthPowerStates != nullptr);
}

Status VoltraneInterfaceVista::CacRequest(Device& device, CacRequestKind kind, CacResult* result) {
  constexpr Operation kOperations[] = {Operation::StartCounters, Operation::StopCounters, Operation::ReadCounters};
  constexpr uint32_t kReadingBytes = 56;
  if (!ZYL_CHECK(kind <= CacRequestKind::Read)) return Status::Fail;
  ZYL_CHECK(!result || kind != CacRequestKind::Start);

  // A reading's end time lies just past the reply that is declared to the kernel-mode driver.
  struct {
    Reply reply;
    uint32_t endTimeHigh = 0;
    uint32_t endTimeLow = 0;
  } area;
  const Reply& reply = area.reply;
  const ClockRequestRecord request{.operation = kOperations[static_cast<size_t>(kind)]};
  if (!SendClockRequest(device, Engine::Graphics, request, area.reply) || reply.status != Reply::kGranted)
    return Status::Fail;
  if (kind == CacRequestKind::Start) return Status::Ok;
  if (!result || reply.dataSize < kReadingBytes) return Status::Fail;

  *result = {.totalPower = reply.totalPower,
             .gpuPower = reply.gpuPower,
             .decodePower = reply.decodePower,
             .engineClock = reply.engineClock,
             .decodeClock = reply.decodeClock,
             .videoClock = reply.videoClock,
             .startTimestamp = SplitU64{reply.startTimeLow, reply.startTimeHigh}.Value(),
             .endTimestamp = SplitU64{area.endTimeLow, area.endTimeHigh}.Value()};
  return Status::Ok;
}

Status VoltraneInterfaceVista::RequestHardwareClocksKq(Device& device, const ClockRequest& clocks,
                                                       ClockRequestKind kind, Engine engine, ClockLevel* granted) {
  const bool known = ZYL_CHECK(IsKnown(kind));
  auto request = StartRequest(device, kind, engine, clocks);
  if (!request) return Status::Ok;
  request->options = ClockRequestRecord::kNotify;
  request->softUnifiedDecodeClock = clocks.decodeB;
  TellScheduler(device, engine, {clocks.engine, clocks.memory, std::max(clocks.decodeA, clocks.decodeB)});

  if (!known || device.UsesCachedClocks()) {
    const uint32_t level = device.GetAdapter().GetEvents().GetPowerLevel();
    if (granted) *granted = GetAdapterClockLevel(device, level).value_or(ClockLevel{});
    return known ? Status::Ok : Status::NotSupported;
  }

  Reply reply;
  if (!ZYL_CHECK(SendClockRequest(device, engine, *request, reply))) return Status::Ok;
  if (reply.status != Reply::kCounterOffer) return ToStatus(reply.status == Reply::kGranted);
  if (granted) *granted = {reply.offeredEngineClock, reply.offeredMemoryClock};
  return kClocksAdjusted;
}

Status VoltraneInterfaceVista::RequestHardwareClocksKqExt(Device& device, const ClockRequest& clocks,
                                                          ClockRequestKind kind, Engine engine, bool notify) {
  const bool known = ZYL_CHECK(IsKnown(kind));
  auto request = StartRequest(device, kind, engine, clocks);
  if (!request) return Status::Ok;
  request->options = notify ? ClockRequestRecord::kNotify : 0;
  request->unifiedDecodeClock = clocks.decodeB;
  if (notify) TellScheduler(device, engine, clocks);

  if (!known) return Status::NotSupported;
  Reply reply;
  if (device.UsesCachedClocks() || !ZYL_CHECK(SendClockRequest(device, engine, *request, reply))) return Status::Ok;
  return ToStatus(reply.status == Reply::kGranted);
}

Status VoltraneInterfaceVista::RequestHardwareFloorAndCeilingJorvale(Device& device, const ClockLimits& limits,
                                                                     ClockRequestKind kind, Engine engine) {
  const bool known = ZYL_CHECK(IsKnown(kind));
  auto request = StartRequest(device, kind, engine);
  if (!request) return Status::Ok;
  if (!known) return Status::NotSupported;
  request->engineClock = limits.engineFloor;
  request->videoClockCeiling = limits.videoCeiling;
  request->decodeClockCeiling = limits.decodeCeiling;
  request->computeUnitFloor = limits.computeUnitFloor;

  Reply reply;
  if (!ZYL_CHECK(SendClockRequest(device, engine, *request, reply))) return Status::Ok;
  return ToStatus(reply.status == Reply::kGranted);
}

bool VoltraneInterfaceVista::MultiKestoStateSupported(Device& device) {
  const auto reply = device.Query(PowerQueryRecord{.topic = PowerQueryRecord::Topic::MultiKestoStates});
  return reply && reply->supported == 1 && reply->enabled == 1 && device.GetRegistry().Raw(Setting::Cm_KESTOQMode) == 0;
}

}  // namespace zyl
