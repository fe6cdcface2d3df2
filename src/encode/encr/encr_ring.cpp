#include "encode/encr/encr_ring.h"

#include <algorithm>

#include "core/adapter.h"
#include "core/cmd/cmd_buf.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// The encode session's kind for the clock levels, and the engine ring of the thin path.
constexpr uint32_t kEncrUsage = 3;
constexpr Engine kEncrEngine = Engine::LanthQueue;

constexpr uint32_t kEncrSessionPackage = 3;
constexpr uint32_t kEncrInitialize = 0x1000001;
constexpr uint32_t kEncrClose = 0x2000001;
constexpr uint32_t kEncrJob = 0x3000006;
constexpr uint32_t kEncrSessionBytes = 12;
constexpr uint32_t kEncrOperationBytes = 8;
constexpr uint32_t kEncrJobBytes = 44;

LANTHPowerStates* PowerStatesOf(Device& device) {
  return device.GetAdapter().GetPowerInterface().GetLanthPowerStates();
}

}  // namespace

LANTHCommandRingENCR::~LANTHCommandRingENCR() { ZYL_CHECK(!m_registered && !m_pCmdBuf, "Memory leak"); }

Status LANTHCommandRingENCR::Create(Device& device, std::unique_ptr<LANTHCommandRingENCR>& pRing) {
  pRing = Make<LANTHCommandRingENCR>();
  if (!pRing) return Status::Fail;
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (pCaps && pCaps->GetSettings().taskSubmissionDisabled) return Status::Ok;
  LANTHPowerStates* pStates = PowerStatesOf(device);
  if (!pStates ||
      pStates->RegisterEncodeSession(device, kEncrUsage, kEncrEngine, pRing->m_registration) != Status::Ok) {
    pRing.reset();
    return Status::Fail;
  }
  pRing->m_registered = true;
  pRing->m_pCmdBuf = device.GetCmdBuf(kEncrEngine);
  if (!pRing->m_pCmdBuf) {
    pRing->Release(device);
    pRing.reset();
    return Status::Fail;
  }
  return Status::Ok;
}

void LANTHCommandRingENCR::Release(Device& device) {
  Reset();
  if (m_registered) {
    if (LANTHPowerStates* pStates = PowerStatesOf(device))
      static_cast<void>(pStates->UnregisterEncodeSession(device, m_registration));
    m_registered = false;
  }
  m_pCmdBuf = nullptr;
}

Status LANTHCommandRingENCR::SubmitSession(Device& device, Kind kind) {
  m_kind = kind;
  const Status status = Submit(device);
  Reset();
  return status;
}

Status LANTHCommandRingENCR::SubmitJob(Device& device, const Job& job) {
  if (!job.pOutput || !job.pFirstInput || !job.pSecondInput) return Status::Fail;
  m_kind = Kind::Job;
  m_job = job;
  const Status status = Submit(device);
  Reset();
  return status;
}

Status LANTHCommandRingENCR::Submit(Device& device) {
  m_buffer.fill(0);
  m_used = 0;
  m_patchCount = 0;
  ZYL_TRY(BuildIBPackage());
  ZYL_CHECK(m_used != 0, "LANTH IB package cannot be empty.");
  ZYL_CHECK(m_used % 4 == 0, "LANTH IB package is not DWORD aligned.");
  return SubmitToEngine(device);
}

Status LANTHCommandRingENCR::BuildIBPackage() {
  const auto append = [&](std::initializer_list<uint32_t> words) {
    std::ranges::copy(words, m_buffer.begin() + m_used / 4);
    m_used += static_cast<uint32_t>(words.size() * 4);
  };
  append({kEncrSessionBytes, kEncrSessionPackage, m_registration.session.id});
  switch (m_kind) {
    case Kind::Initialize: append({kEncrOperationBytes, kEncrInitialize}); return Status::Ok;
    case Kind::Close: append({kEncrOperationBytes, kEncrClose}); return Status::Ok;
    case Kind::Job: break;
    default: return Status::Fail;
  }
  const uint32_t payload = m_used / 4 + 2;
  append({kEncrJobBytes, kEncrJob, m_job.parameters[0], m_job.parameters[1], m_job.parameters[2], 0, 0, 0, 0, 0, 0});
  const Plane* pOutput = m_job.pOutput->GetPlane();
  const Plane* pFirst = m_job.pFirstInput->GetPlane();
  const Plane* pSecond = m_job.pSecondInput->GetPlane();
  if (!pOutput || !pFirst || !pSecond) return Status::Fail;
  ResolveAddresses(*pOutput, payload + 3, payload + 4);
  ResolveAddresses(*pSecond, payload + 7, payload + 8);
  ResolveAddresses(*pFirst, payload + 5, payload + 6);
  return Status::Ok;
}

// Each word's place is counted in words from the buffer's start; the high half goes first.
void LANTHCommandRingENCR::ResolveAddresses(const Plane& plane, uint32_t highWord, uint32_t lowWord) {
  const uint64_t address = plane.GetGpuAddress();
  m_buffer[highWord] = High32(address);
  m_buffer[lowWord] = Low32(address);
  m_patches[m_patchCount++] = {.pPlane = &plane, .highWord = highWord, .lowWord = lowWord};
}

Status LANTHCommandRingENCR::SubmitToEngine(Device& device) {
  if (!m_pCmdBuf) return Status::Ok;
  CmdSession session(*m_pCmdBuf, kBufferBytes / 4);
  for (const AddressPatch& patch : std::span(m_patches).first(m_patchCount)) {
    const uint64_t address = patch.pPlane->GetGpuAddress();
    m_pCmdBuf->AddSurfaceWideHandle({patch.pPlane->GetAllocation(),
                                     {Low32(address), RelocationKind::EncodeAddressLow, patch.lowWord},
                                     {High32(address), RelocationKind::EncodeAddressHigh, patch.highWord}});
  }
  const bool job = m_kind == Kind::Job;
  CmdBufSrv& service = m_pCmdBuf->GetService();
  const std::array<Surface*, 3> surfaces{m_job.pOutput, m_job.pFirstInput, m_job.pSecondInput};
  // The engine writes the output and reads the inputs: it waits for what other engines did with them. A host that
  // tracks the engines' use of surfaces hears of the three.
  EncodeSurfaceSync* pSync = job ? device.GetEncodeSurfaceSync() : nullptr;
  const EncodeSyncEntry entries[] = {
      {m_job.pFirstInput}, {m_job.pSecondInput}, {.pSurface = m_job.pOutput, .marked = true}};
  bool acquired = false;
  if (job) {
    for (Surface* pSurface : surfaces) service.WaitSurfaceSync2(*pSurface);
  }
  if (pSync) acquired = pSync->Acquire(device, kEncrEngine, entries) == Status::Ok;
  m_pCmdBuf->WriteDwords(std::span(m_buffer).first(m_used / 4));
  session.End();
  m_pCmdBuf->Flush();
  // Only what was acquired is given back: the host refuses to end an access that never began.
  if (acquired) static_cast<void>(pSync->Release(device, kEncrEngine, entries));
  if (job) {
    for (Surface* pSurface : surfaces) service.SignalSurfaceSync2(*pSurface);
  }
  return Status::Ok;
}

void LANTHCommandRingENCR::Reset() {
  m_kind = Kind::None;
  m_job = {};
  m_buffer.fill(0);
  m_used = 0;
  m_patchCount = 0;
}

}  // namespace zyl
