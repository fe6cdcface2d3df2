// The command buffer itself, the engine hints and the surfaces' semaphores.

#include "host/d3d9/cmd_buf_srv_vista.h"

#include <utility>

#include "core/resource_collector.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/surfaces/surface_vista.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl {

using C = VistaHostCallbacks;

CmdBufSrvVista::CmdBufSrvVista(DeviceVista& device, Engine engine)
    : HostCmdBufSrv(device, engine), m_device(device), m_host(device.Host()) {}

EngineType CmdBufSrvVista::GetEngineType() const { return m_device.GetResourceCollector().GetEngineType(GetEngine()); }

Status CmdBufSrvVista::EngineEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                                    std::optional<uint64_t> sessionHandle) {
  // The scope names the engine by its type rather than by the Engine value, and the session only
  // if the caller gave one.
  const DeviceVista::EscapeScope scope{ToUnderlying(GetEngineType()), sessionHandle};
  return ToStatus(m_device.Escape(code, input, output, EscapeAccess::Software, scope) == kEscapeOk);
}

// This host's kernel driver reads a requirement's session before its throughput.
Status CmdBufSrvVista::RequireThroughput(uint32_t throughput, uint32_t sessionId, uint64_t sessionHandle) {
  return SendThroughput({.first = sessionId, .second = throughput}, sessionHandle);
}

// Space and submission

// The host may have started a new buffer by itself, so nothing is kept from the last reservation. Without a context
// it is the host that decides whether there is room.
Status CmdBufSrvVista::Reserve(uint32_t sizeDwords, uint32_t handleEntries) {
  // Cleared before anything can fail. After a failed call IncPtr finds a null write pointer and
  // returns 0 instead of advancing the host's buffer.
  m_reservation = {};
  ZYL_CHECK(!LacksContext());
  uint32_t* pWords = UMDAllocCmdBuffer(sizeDwords, handleEntries);
  if (!pWords) return Status::Fail;
  // The capacity is what the host reports as free, not sizeDwords, so later bounds checks follow
  // the host's real room.
  m_reservation = {.write = pWords, .capacity = GetFreeEntries()};
  if (!VistaCallbacks().query) return Status::Ok;

  // The query callback is optional. Without it the reservation is still usable, but bufferStart
  // and m_context are not refreshed.
  const d3d9::ContextQuery::Reply buffer = QueryContext();
  m_reservation.bufferStart = buffer.cpuAddress;
  m_context = buffer.gpuAddress;
  return Status::Ok;
}

uint32_t CmdBufSrvVista::GetFreeEntries() { return UMDGetFreeEntriesCmdBuffer(); }

uint32_t CmdBufSrvVista::IncPtr() {
  // The check covers the whole reservation, not just the new words. With a capacity of 100, 40
  // words committed and 30 written, 70 passes: the host advances by 30 and 30 is returned. With 70
  // written the sum is 110, so nothing is advanced and 0 is returned.
  if (!ZYL_CHECK(m_reservation.written + m_reservation.committed <= m_reservation.capacity)) return 0;
  if (!m_reservation.write) return 0;
  UMDIncPtrCmdBuffer(m_reservation.written);
  m_reservation.committed += m_reservation.written;
  return std::exchange(m_reservation.written, 0);
}

void CmdBufSrvVista::Flush() {
  if (LacksContext()) return;
  UMDFlushCmdBuffer();
  // The old pointers belong to the buffer just handed over, so a caller must reserve again before
  // it writes.
  m_reservation = {};
}

uint32_t* CmdBufSrvVista::UMDAllocCmdBuffer(uint32_t sizeDwords, uint32_t handleEntries) const {
  uint32_t* pWords = m_host.Call(&C::allocateCommands, m_hContext, sizeDwords, handleEntries);
  // A null is reported here but still returned, and Reserve turns it into a failure.
  ZYL_CHECK(pWords);
  return pWords;
}

uint32_t CmdBufSrvVista::UMDGetFreeEntriesCmdBuffer() const {
  return m_host.Require(ZYL_SITE, &C::getFreeWords, m_hContext);
}

void CmdBufSrvVista::UMDIncPtrCmdBuffer(uint32_t dwords) const {
  m_host.Require(ZYL_SITE, &C::advanceCommands, m_hContext, dwords);
}

void CmdBufSrvVista::UMDFlushCmdBuffer() const { m_host.Require(ZYL_SITE, &C::flush, m_hContext); }

// All zero when the host does not answer.
d3d9::ContextQuery::Reply CmdBufSrvVista::QueryContext() const {
  const d3d9::ContextQuery query{m_hContext};
  d3d9::ContextQuery::Reply reply;
  return m_host.Call(&C::query, query.kKind, &query, &reply) ? reply : d3d9::ContextQuery::Reply{};
}

// Because an unanswered query gives an all-zero reply, a silent host counts as having no error.
Status CmdBufSrvVista::GetLastError() const { return ToStatus(ZYL_CHECK(QueryContext().error == 0)); }

// Patch entries

d3d9::PatchEntry CmdBufSrvVista::MakePatchEntry(const Allocation* pAllocation, const RelocatedWord& word,
                                                uint32_t extra) const {
  // The entry refers to the position just after the words written so far, so it has to be made
  // before the count of written words moves on. An allocation of 0 stands for none, as with
  // session ids.
  return {.context = m_hContext,
          .pWords = m_reservation.write + m_reservation.written,
          .allocation = pAllocation ? pAllocation->handle : 0,
          .value = word.value,
          .kind = ToUnderlying(word.kind),
          .extra = extra,
          .index = word.index};
}

void CmdBufSrvVista::AddSurfaceHandle(const Relocation& relocation) {
  if (!ZYL_CHECK(HasReservation())) return;
  const d3d9::PatchEntry entry = MakePatchEntry(relocation.allocation, relocation.word, relocation.extra);
  // The record form is preferred where the host offers it. The older call takes the same values as
  // separate arguments and has no place for flags.
  VistaCallbacks().addPatchEx ? UMDAddSurfaceHandleEx(entry) : UMDAddSurfaceHandle(entry);
}

void CmdBufSrvVista::AddSurfaceWideHandle(const WideRelocation& relocation) {
  if (!ZYL_CHECK(HasReservation())) return;
  // There are three ways to patch a wide address, tried from best to oldest: one entry for both
  // halves, the older call with the low half alone, or two entries of which the first is marked as
  // the low half. Nothing is written in between, so the two entries share one position and their
  // index tells the halves apart.
  d3d9::PatchEntry low = MakePatchEntry(relocation.allocation, relocation.low, relocation.extra);
  if (VistaCallbacks().addWidePatch) return UMDAddSurfaceWideHandleEx(low, relocation.high);
  if (!VistaCallbacks().addPatchEx) return UMDAddSurfaceHandle(low);
  low.flags = d3d9::PatchEntry::kLowHalf;
  UMDAddSurfaceHandleEx(low);
  UMDAddSurfaceHandleEx(MakePatchEntry(relocation.allocation, relocation.high, relocation.extra));
}

void CmdBufSrvVista::AddSessionId(uint32_t sessionId) {
  // A session id travels as a relocation that names no allocation. The id is the low value, and
  // the high value is 0.
  AddSurfaceWideHandle({.low = {sessionId, RelocationKind::SessionId}, .high = {0, RelocationKind::SessionIdHigh}});
}

void CmdBufSrvVista::UMDAddSurfaceHandle(const d3d9::PatchEntry& entry) const {
  ZYL_CHECK(m_host.Call(&C::addPatch, entry.context, entry.pWords, entry.allocation, entry.value, entry.kind,
                        entry.extra, entry.index));
}

void CmdBufSrvVista::UMDAddSurfaceHandleEx(const d3d9::PatchEntry& entry) const {
  ZYL_CHECK(m_host.Call(&C::addPatchEx, &entry));
}

void CmdBufSrvVista::UMDAddSurfaceWideHandleEx(const d3d9::PatchEntry& low, const RelocatedWord& high) const {
  // Context, position, allocation and extra are shared by both halves and come from the low entry.
  // Only value, kind and index exist twice.
  const d3d9::WidePatchEntry entry{low.context, low.pWords, low.allocation,          low.value, low.kind, low.extra,
                                   low.index,   high.value, ToUnderlying(high.kind), high.index};
  ZYL_CHECK(m_host.Call(&C::addWidePatch, &entry));
}

// Tags for a tracing tool

template <typename Payload>
void CmdBufSrvVista::SendTraceEvent(const Payload& payload) {
  // Tested before the event is built, so tagging costs almost nothing while the setting is off.
  if (!m_device.GetRegistry().IsOn(Setting::JobTagging)) return;
  const TraceEvent<Payload> event{.payload = payload};
  // The length sent is kBytes and not the size of the structure. The result is ignored, because a
  // lost tag must not disturb the work it describes.
  m_device.Escape(EscapeCode::TraceEvent, BytesOf(event).first(event.kBytes), {}, EscapeAccess::Software);
}

void CmdBufSrvVista::SubmitJobTag(const JobTags& tags) {
  SendTraceEvent(JobTagPayload{.engineType = ToUnderlying(GetEngineType()), .tags = tags.words});
}

void CmdBufSrvVista::SubmitShaderJobTag(const ShaderJobTags& tags) {
  // Tags equal to the default carry no information and are not sent.
  if (GetEngine() == Engine::Graphics && tags.words != ShaderJobTags{}.words)
    SendTraceEvent(ShaderTagPayload{.tags = tags.words});
}

// Engine hints

void CmdBufSrvVista::SetWorkloadInfo(const WorkloadInfo& workload) {
  if (GetEngineNodeType() == EngineNodeType::None) return;
  // Held across both calls so that no other thread's values slip in between setting and sending.
  // SendSchedulerParams locks the same mutex again, so it has to be a recursive one.
  std::scoped_lock lock(m_paramMutex);
  SetWorkloadParams(workload);
  SendSchedulerParams();
}

// This host is told a value again, even if it has not changed.
void CmdBufSrvVista::UpdateSchedulerParams(const SchedulerParams& params) {
  std::scoped_lock lock(m_paramMutex);
  // Slot 0 is passed over. For the rest, 5 after 5 is set again, 0 after 5 is set so that the old
  // value is cleared, and 0 after 0 is skipped.
  for (uint32_t number = 1; number < params.size(); ++number)
    if (params[number] != 0 || m_schedParams[number] != 0) SetSchedulerParam(number, params[number]);
}

void CmdBufSrvVista::SendSchedulerParams() {
  // Leaves before TakeChangedParams, so nothing is taken that would not be sent.
  if (!m_device.UsesCachedClocks()) return;
  std::scoped_lock lock(m_paramMutex);
  const ChangedParams changed = TakeChangedParams();
  // The hints only point into changed, which must therefore outlive the host call.
  const d3d9::EngineHints hints{.context = m_hContext, .pValues = changed.values.data(), .mask = changed.mask};
  if (changed.mask != 0) m_host.Call(&C::sendEngineHints, &hints);
}

// Surfaces change hands: the video engines signal the first semaphore, and the graphics engine the second.

void CmdBufSrvVista::SignalSurfaceSync1(Surface& surface) {
  // The number in these four names is the side that calls, not the semaphore. Side 1 is the
  // graphics engine, which waits for the first semaphore and signals the second. A surface without
  // a sync object is skipped.
  if (SynchronizationVista* pSync = SurfaceVista::Of(surface).GetSync()) pSync->second->Signal(m_hContext);
}

void CmdBufSrvVista::WaitSurfaceSync1(Surface& surface) {
  // Pairs with SignalSurfaceSync2, which signals this semaphore from the video engine's side.
  if (SynchronizationVista* pSync = SurfaceVista::Of(surface).GetSync()) pSync->WaitFirst(m_hContext);
}

void CmdBufSrvVista::SignalSurfaceSync2(Surface& surface) {
  // Side 2 is the video engine. DecodeVista::EndFrame calls this after its work on the target, and
  // the graphics side may then go on.
  if (SynchronizationVista* pSync = SurfaceVista::Of(surface).GetSync()) pSync->first->Signal(m_hContext);
}

void CmdBufSrvVista::WaitSurfaceSync2(Surface& surface) {
  // Holds the video engine back until SignalSurfaceSync1 has given the surface up.
  if (SynchronizationVista* pSync = SurfaceVista::Of(surface).GetSync()) pSync->WaitSecond(m_hContext);
}

}  // namespace zyl
