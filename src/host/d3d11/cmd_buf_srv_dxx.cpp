// The command buffer itself, the scheduler's parameters and the fence.

#include "host/d3d11/cmd_buf_srv_dxx.h"

#include <algorithm>
#include <utility>

#include "core/resource_collector.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/host_callbacks.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// The clock, in units of 10 kHz, at which the JPEG engine keeps up with pictures of this size.
uint32_t JpegClockFor(uint32_t width, uint32_t height) {
  // A 1920x1080 picture gives about 342.4, which is cut to 342 and returned as 34200. The cap
  // keeps the product with 100 within 32 bits, whatever the size.
  const double megahertz = (static_cast<double>(width) * height / 13.84 - 198620.0) / 847.0 + 400.0;
  return static_cast<uint32_t>(std::min(megahertz, UINT32_MAX / 100.0)) * 100;
}

}  // namespace

CmdBufSrvDxx::CmdBufSrvDxx(DeviceDxx& device, Engine engine)
    : HostCmdBufSrv(device, engine), m_device(device), m_hostDevice(device.GetHostDevice()) {
  // Only the graphics engine has a context from the start. The others stay at zero until
  // CreateContext, and the methods below take zero to mean that there is no command buffer yet.
  if (engine == Engine::Graphics) m_hContext = device.GetHostContext();
}

CmdBufSrvDxx::~CmdBufSrvDxx() {
  if (const auto destroy = DxxCallbacks().destroySyncObject; destroy && m_syncObject != 0)
    static_cast<void>(destroy(m_hostDevice, m_syncObject));
  // The graphics context belongs to the host and must not be destroyed here.
  if (GetEngine() != Engine::Graphics) DestroyContext();
}

// An engine works without a fence, so a failure to make one is no failure.
Status CmdBufSrvDxx::IsAvailable() {
  // A repeated call keeps the existing sync object, so neither the handle nor the fence count is
  // lost.
  const auto create = DxxCallbacks().createSyncObject;
  if (!create || m_syncObject != 0 || !m_device.GetResourceCollector().SupportsSyncObjects()) return Status::Ok;
  if (dxx::SyncCreation creation; create(m_hostDevice, &creation) == HResult::Ok) {
    m_syncObject = creation.handle;
    m_fenceValue = 1;
  }
  return Status::Ok;
}

Status CmdBufSrvDxx::Reserve(uint32_t sizeDwords, uint32_t handleEntries) {
  // Without a context this succeeds but reserves nothing, so success alone does not prove that
  // there is memory to write to.
  if (m_hContext == 0) return Status::Ok;
  const ZylDxxHostCallbacks& host = DxxCallbacks();
  // Whether or not the host starts a new buffer, the earlier reservation ends here.
  m_reservation = {};
  host.makeRoom(m_hostDevice, m_hContext, sizeDwords, handleEntries);

  // The reservation is built in a local and stored only at the end. If either the allocation or
  // the query fails, m_reservation stays empty, and HasReservation guards the methods that would
  // use it.
  Reservation reservation{.write = host.allocateCommands(m_hostDevice, m_hContext, sizeDwords), .capacity = sizeDwords};
  if (!reservation.write) return Status::Fail;
  if (host.queryCommandBuffer) {
    const dxx::CommandBufferQuery query{.context = m_hContext};
    dxx::CommandBufferInfo info;
    if (host.queryCommandBuffer(m_hostDevice, &query, &info) != HResult::Ok) return Status::Fail;
    reservation.bufferStart = info.cpuAddress;
    m_context = info.gpuAddress;
  }
  m_reservation = reservation;
  return Status::Ok;
}

uint32_t CmdBufSrvDxx::IncPtr() {
  // One reservation can be committed in several pieces. With a capacity of 100, pieces of 30 and
  // 20 leave 50 committed, and the next may hold at most 50. Each call returns the size of its own
  // piece and sets the written count back to zero.
  if (!ZYL_CHECK(m_reservation.written + m_reservation.committed <= m_reservation.capacity)) return 0;
  if (!HasReservation()) return 0;
  DxxCallbacks().advanceCommands(m_hostDevice, m_hContext, m_reservation.written);
  m_reservation.committed += m_reservation.written;
  return std::exchange(m_reservation.written, 0);
}

void CmdBufSrvDxx::Flush() {
  const bool isGraphics = GetEngine() == Engine::Graphics;
  ZYL_CHECK(m_hContext != 0 || !isGraphics);
  // An engine that has no context has nothing to submit and skips the host call, but the
  // reservation is dropped in every case, so a new Reserve must come before more commands.
  if (m_hContext != 0 || isGraphics) static_cast<void>(DxxCallbacks().flush(m_hostDevice, m_hContext));
  m_reservation = {};
}

void CmdBufSrvDxx::AddSurfaceHandle(const Relocation& relocation) {
  if (!ZYL_CHECK(HasReservation())) return;
  // A relocation without an allocation is announced with handle 0. Session ids and the completion
  // word pass through here in that form.
  AddPatchEntry(relocation.allocation ? relocation.allocation->handle : 0, relocation.word, nullptr, relocation.extra);
}

void CmdBufSrvDxx::AddSurfaceWideHandle(const WideRelocation& relocation) {
  if (!ZYL_CHECK(HasReservation())) return;
  // Nearly every allocation is in one part.
  if (!relocation.allocation || relocation.allocation->parts.empty()) {
    const uint64_t handle = relocation.allocation ? relocation.allocation->handle : 0;
    return AddPatchEntry(handle, relocation.low, &relocation.high, relocation.extra);
  }
  // An allocation in several parts gets one entry for each part, all of them naming the same two
  // words of the command buffer.
  for (uint64_t allocation : relocation.allocation->parts)
    AddPatchEntry(allocation, relocation.low, &relocation.high, relocation.extra);
}

// A launch announces a few dozen allocations, so every entry fills all the fields of one record, whose reserved
// bytes stay clear, rather than clearing a record of its own.
void CmdBufSrvDxx::AddPatchEntry(uint64_t allocation, const RelocatedWord& low, const RelocatedWord* pHigh,
                                 uint32_t extra) {
  dxx::PatchEntry& entry = m_patchEntry;
  entry.context = m_hContext;
  entry.allocation = allocation;
  entry.extra = extra;
  entry.value = low.value;
  entry.kind = ToUnderlying(low.kind);
  // Word indexes count from the start of the uncommitted piece. With 12 dwords written and index
  // 3, the offset is 15. Entries must therefore be added before IncPtr, which resets the written
  // count.
  entry.offset = m_reservation.written + low.index;
  entry.highValue = pHigh ? pHigh->value : 0;
  entry.highKind = pHigh ? ToUnderlying(pHigh->kind) : 0;
  entry.highOffset = pHigh ? m_reservation.written + pHigh->index : 0;
  entry.flags = pHigh ? dxx::PatchEntry::kWide : 0;
  DxxCallbacks().addPatchEntry(m_hostDevice, &entry);
}

void CmdBufSrvDxx::AddSessionId(uint32_t sessionId) {
  AddSurfaceHandle({.word = {sessionId, RelocationKind::SessionId}});
}

void CmdBufSrvDxx::RequestCompletionStatus() {
  if (!m_device.GetResourceCollector().SupportsFences() || !ZYL_CHECK(HasReservation())) return;
  // The driver writes into this object, so it must outlive the work. The two halves of the address
  // go out as separate entries, told apart by extra: 0 for the low word and 1 for the high one.
  const auto address = reinterpret_cast<uintptr_t>(&m_completionWord);
  AddSurfaceHandle({.word = {Low32(address), RelocationKind::CompletionWord}, .extra = 0});
  AddSurfaceHandle({.word = {High32(address), RelocationKind::CompletionWord}, .extra = 1});
  // From here until the driver writes 1, IsHealthy returns false.
  m_completionWord = 0;
}

// Clocks and scheduling

EngineType CmdBufSrvDxx::GetEngineType() const { return m_device.GetEngineNodes().GetKmdSchedId(GetEngine()); }

void CmdBufSrvDxx::SetWorkloadInfo(const WorkloadInfo& workload) {
  using namespace scheduler_param;
  if (GetEngineNodeType() == EngineNodeType::None) return;

  // SendSchedulerParams takes the same mutex while it is held here, so the mutex has to allow its
  // owner to lock it again. Holding it throughout keeps another thread from sending half of a
  // workload's parameters.
  std::scoped_lock lock(m_paramMutex);
  SetWorkloadParams(workload);
  if (GetEngine() == Engine::SecondJpeg) SetSchedulerParam(kVideoClock, JpegClockFor(workload.width, workload.height));
  SendSchedulerParams();
}

void CmdBufSrvDxx::SendSchedulerParams() {
  using namespace scheduler_param;
  const auto send = DxxCallbacks().sendSchedulerParameters;
  if (!send || !m_device.UsesCachedClocks()) return;

  std::scoped_lock lock(m_paramMutex);
  // Bit 0 is added to whatever flags are already set, and before the changes are gathered, so that
  // it goes out with them.
  if (GetEngine() == Engine::Graphics) SetSchedulerParam(kGraphicsFlags, m_schedParams[kGraphicsFlags] | 1);
  const ChangedParams changed = TakeChangedParams();
  if (changed.mask == 0) return;

  const dxx::SchedulerParameters parameters{
      .context = m_hContext, .pValues = changed.values.data(), .mask = changed.mask};
  static_cast<void>(send(m_hostDevice, &parameters));
}

Status CmdBufSrvDxx::EngineEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                                  std::optional<uint64_t> sessionHandle) {
  // The presence of a session handle decides, not its value: when one is given, it replaces the
  // engine's context and the escape is marked as using a shared context.
  const EscapeOptions options{.context = sessionHandle.value_or(m_hContext),
                              .sharedContext = sessionHandle.has_value()};
  return ToStatus(m_device.Escape(code, input, output, options) == kEscapeOk);
}

// The fence

Status CmdBufSrvDxx::SignalFence() {
  const auto signal = DxxCallbacks().signalSyncObject;
  // The signal carries the current value, and the count moves on only after a success, so a failed
  // signal leaves its value to be used again.
  const dxx::SyncSignal record{.context = m_hContext, .handle = m_syncObject, .value = m_fenceValue};
  if (!signal || m_syncObject == 0 || signal(m_hostDevice, &record) != HResult::Ok) return Status::Fail;
  ++m_fenceValue;
  return Status::Ok;
}

Status CmdBufSrvDxx::WaitForFence(uint64_t value) {
  const auto wait = DxxCallbacks().waitForSyncObject;
  const dxx::SyncWait record{.handle = m_syncObject, .value = value};
  return ToStatus(wait && m_syncObject != 0 && wait(m_hostDevice, &record) == HResult::Ok);
}

Status CmdBufSrvDxx::GetFenceValue(uint32_t& value) {
  // This is the value that the next signal will carry. To wait for that signal, read it before
  // calling SignalFence: if it is 1 here, the signal sends 1 and the count becomes 2.
  value = m_fenceValue;
  return Status::Ok;
}

}  // namespace zyl
