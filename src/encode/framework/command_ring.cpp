/*
 * Opens a scheduler context on one encode engine's command buffer and sends indirect buffers of
 * packages through it. Initialize picks the engine slot from the device's capabilities and the
 * ring instance, and InitializeOn takes that slot's command buffer. m_pCmdBuf is the state that
 * the other methods share: null means that the ring is closed. Submit checks the caller's buffer,
 * copies it into m_copy, writes the surface addresses into the copy and sends that, with the input
 * picture's waits and signals around it. Release has to come before destruction.
 */
#include "encode/framework/command_ring.h"

#include <cstring>

#include "core/cmd/cmd_buf.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr SchedulerContextRequest kRingContext{.commandBufferSize = kIndirectBufferBytes,
                                               .handleEntries = kMaxAddressPatches};
constexpr uint32_t kRingsPerEngine = 3;

bool IsDwordAligned(uint32_t value) { return value % 4 == 0; }

}  // namespace

// Only reports a ring that is still open; it does not close the context, so the owner must have
// called Release.
SarnCommandRing::~SarnCommandRing() { ZYL_CHECK(!m_pCmdBuf, "Memory leak"); }

Status SarnCommandRing::Initialize(Device& device) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
  const EncodeCapabilities& caps = pConfig->GetCapabilities();
  if (caps.orva || caps.orva2 || caps.orva3) {
    if (m_instance >= kRingsPerEngine) return Status::Fail;
    const Engine first = pConfig->GetOrva3Instance() != 0 ? Engine::SecondOrvaEncode : Engine::OrvaEncode;
    // The rings of an engine are taken as consecutive Engine values, so instance 2 lands two past
    // the first. The enumeration must keep them adjacent and in order.
    m_engineIndex = static_cast<uint32_t>(first) + m_instance;
  } else {
    // The decode engine's encode path has two rings.
    if (m_instance >= 2) return Status::Fail;
    m_engineIndex = static_cast<uint32_t>(Engine::KestoEncode) + m_instance;
  }
  return InitializeOn(device, static_cast<Engine>(m_engineIndex));
}

Status SarnCommandRing::InitializeOn(Device& device, Engine engine) {
  m_engineIndex = static_cast<uint32_t>(engine);
  CmdBuf* pCmdBuf = device.GetCmdBuf(engine);
  if (!pCmdBuf) return Status::Fail;
  CmdBufSrv& service = pCmdBuf->GetService();
  // m_pCmdBuf is set only after the context is open, so a failure here leaves the ring closed and
  // a later Release does nothing.
  ZYL_TRY(service.InitSchedulerContext(m_session, kRingContext));
  ZYL_CHECK(m_session.id != 0);
  service.AddRef();
  m_pCmdBuf = pCmdBuf;
  return Status::Ok;
}

void SarnCommandRing::Release(Device&) {
  if (!m_pCmdBuf) return;
  CmdBufSrv& service = m_pCmdBuf->GetService();
  service.Release(m_session);
  m_pCmdBuf = nullptr;
}

Status SarnCommandRing::RequireThroughput(Device&, uint32_t throughput) {
  // A closed ring has no throughput to ask for and answers Ok, whereas the fence calls and Submit
  // fail on one.
  if (!m_pCmdBuf) return Status::Ok;
  return m_pCmdBuf->GetService().RequireThroughput(throughput, m_session.id, 0);
}

Status SarnCommandRing::ReleaseThroughput(Device&) {
  if (!m_pCmdBuf) return Status::Ok;
  return m_pCmdBuf->GetService().ReleaseThroughput(m_session.id, 0);
}

void SarnCommandRing::SetSchedulerFlag(bool enable) {
  if (m_pCmdBuf) m_pCmdBuf->GetService().SetSchedulerFlag(enable);
}

void SarnCommandRing::SetWorkloadInfo(const WorkloadInfo& workload) {
  if (m_pCmdBuf) m_pCmdBuf->GetService().SetWorkloadInfo(workload);
}

Status SarnCommandRing::SignalFence(uint32_t& value) {
  if (!m_pCmdBuf) return Status::Fail;
  CmdBufSrv& service = m_pCmdBuf->GetService();
  // The value is read before the signal is sent, so the caller gets the number that goes with this
  // signal and can hand it to WaitForFence.
  ZYL_TRY(service.GetFenceValue(value));
  return service.SignalFence();
}

Status SarnCommandRing::WaitForFence(uint32_t value) {
  if (!m_pCmdBuf) return Status::Fail;
  return m_pCmdBuf->GetService().WaitForFence(value);
}

// A patch must name a plane, and both its words must lie inside the buffer.
bool SarnCommandRing::CheckPatches(uint32_t size, std::span<const PatchListEntry> patches) {
  for (const PatchListEntry& patch : patches) {
    if (!ZYL_CHECK(patch.pPlane, "Invalid plane pointer")) return false;
    for (uint32_t offset : {patch.highOffset, patch.lowOffset}) {
      if (!ZYL_CHECK(IsDwordAligned(offset), "offset of address in IB is not DWORD aligned.")) return false;
      // Written as a subtraction because offset + 4 could wrap. With a size of 64, offset 60
      // passes with exactly 4 bytes left and 64 fails the first test; 0xFFFFFFFC fails too, though
      // adding 4 to it would give 0.
      if (!ZYL_CHECK(offset < size && size - offset >= 4, "offset of address in IB is out of range.")) return false;
    }
  }
  return true;
}

Status SarnCommandRing::Submit(Device& device, const SarnCommandPacker& packer) {
  const uint32_t size = packer.GetIBSize();
  if (!ZYL_CHECK(IsDwordAligned(size), "IB size is not DWORD aligned.")) return Status::Fail;
  // One entry more than a submission may carry, so that a packer with too many patches can show it
  // in the count instead of looking exactly full.
  std::array<PatchListEntry, kMaxAddressPatches + 1> entries{};
  const uint32_t count = packer.GetAddressPatches(entries);
  if (count > kMaxAddressPatches) return Status::Fail;
  return Submit(device, packer.GetIBAddress(), size, std::span(entries).first(count), packer.GetInputPictureResource());
}

Status SarnCommandRing::Submit(Device& device, const void* pBuffer, uint32_t size,
                               std::span<const PatchListEntry> patches, Surface* pSynchronised) {
  if (!ZYL_CHECK(m_pCmdBuf, "Invalid pointer.")) return Status::Fail;
  if (!ZYL_CHECK(IsDwordAligned(size), "IB size is not DWORD aligned.")) return Status::Fail;
  if (!pBuffer || size == 0 || size > kIndirectBufferBytes || patches.size() > kMaxAddressPatches) {
    return Status::Fail;
  }
  if (!CheckPatches(size, patches)) return Status::Fail;
  // The patches go into this copy, so the caller's buffer stays as it was. The size check above
  // keeps the copy within m_copy.
  std::memcpy(m_copy.data(), pBuffer, size);

  const uint32_t dwords = size / 4;
  CmdSession session(*m_pCmdBuf, dwords);
  // Without room the engine would get a buffer without these words; nothing is sent.
  ZYL_TRY(m_pCmdBuf->Reserve());
  for (const PatchListEntry& patch : patches) {
    const uint64_t address = patch.pPlane->GetGpuAddress();
    // Patch offsets are in bytes and m_copy is indexed in dwords. For address 0x123456000 with
    // highOffset 16 and lowOffset 20, m_copy[4] becomes 0x1 and m_copy[5] becomes 0x23456000. The
    // handle below repeats the same words and dword positions together with the plane's
    // allocation.
    m_copy[patch.highOffset / 4] = High32(address);
    m_copy[patch.lowOffset / 4] = Low32(address);
    m_pCmdBuf->AddSurfaceWideHandle({patch.pPlane->GetAllocation(),
                                     {Low32(address), m_lowKind, patch.lowOffset / 4},
                                     {High32(address), m_highKind, patch.highOffset / 4}});
  }

  CmdBufSrv& service = m_pCmdBuf->GetService();
  // The engine reads the input picture: it waits for what other engines wrote there, and signals when it is done.
  // A host that tracks the engines' use of surfaces hears of it too; a failure there only goes on record.
  EncodeSurfaceSync* pSync = pSynchronised ? device.GetEncodeSurfaceSync() : nullptr;
  const EncodeSyncEntry entry{.pSurface = pSynchronised};
  const auto engine = static_cast<Engine>(m_engineIndex);
  bool acquired = false;
  // The wait must precede the flush of the words, and the signal must follow it; otherwise the
  // engine could read a picture that is still being written, or another engine could be let in too
  // early.
  if (pSynchronised) service.WaitSurfaceSync2(*pSynchronised);
  if (pSync)
    acquired =
        ZYL_CHECK(pSync->Acquire(device, engine, {&entry, 1}) == Status::Ok, "Failed to sync HEVC encode surface");
  m_pCmdBuf->WriteDwords(std::span(m_copy).first(dwords));
  session.End();
  m_pCmdBuf->Flush();
  if (pSynchronised) service.SignalSurfaceSync2(*pSynchronised);
  // Only what was acquired is given back: the host refuses to end an access that never began.
  if (acquired)
    ZYL_CHECK(pSync->Release(device, engine, {&entry, 1}) == Status::Ok, "Failed to sync LANTH encode surface");
  return Status::Ok;
}

}  // namespace zyl
