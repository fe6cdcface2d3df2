/*
 * Builds the commands that open, use and close a client's session on the enhancement engine, and
 * sends them through that engine's command buffer. Each submission clears the manager's buffer,
 * writes 256-byte packages one after another and notes the surface addresses as patches; Submit
 * then hands over patches and words together. The process owns the surfaces, the job counter and
 * the manager, and the manager holds the scheduler context. Initialize comes first, then
 * SubmitInitializeSession, then jobs, and SubmitCloseSession before the process is deleted.
 * Progress comes back through a status buffer that the CPU keeps locked.
 */
#include "encode/enhancement/tolm_process.h"

#include <algorithm>

#include "core/cmd/cmd_buf.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "decode/submit/engine_queue.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// The three operations are sent as a bare header, yet each still takes a full 256-byte package
// whose payload stays zero.
enum TolmPackage : uint32_t {
  kSessionPackage = 1,
  kTaskPackage = 2,
  kConfigurationPackage = 3,
  kInputPackage = 4,
  kSecondInputPackage = 5,
  kPicturePackage = 6,
  kOutputPackage = 7,
  kInitializeOperation = 0x8000001,
  kCloseOperation = 0x8000002,
  kProcessOperation = 0x8000003,
};

// Constant words of the session and configuration packages, as the engine's firmware expects them.
constexpr uint32_t kSessionKind = 12;
constexpr uint32_t kBlockAlignment = 64;
constexpr uint32_t kConfigurationMode = 3;

// These round the picture size in the configuration package. The block alignment above is only
// written there as a value, so the two 64s are independent of each other.
constexpr uint32_t kWidthAlignment = 64;
constexpr uint32_t kHeightAlignment = 16;
constexpr uint32_t kRowAlignment = 256;
constexpr uint32_t kSessionBufferRows = 512;
// Eight words, of which GetLastCompletedJob reads the first.
constexpr uint32_t kStatusClearedBytes = 32;

constexpr SurfaceControlData kSessionSurfaceControl{
    .pool = MemoryPool::Visible, .flags = surface_flag::kUsePool, .tiling = 0, .hostValue = 256};

// Planes at 0x100000 and 0x1FE000 give 0xFE000; a surface with one plane gives 0. The cast keeps
// 32 bits, so the second plane must lie above the first and less than 4 GiB away.
uint32_t OffsetOfSecondPlane(const Surface& surface) {
  const Plane* pFirst = surface.GetPlane(0);
  const Plane* pSecond = surface.GetPlane(1);
  return pFirst && pSecond ? static_cast<uint32_t>(pSecond->GetGpuAddress() - pFirst->GetGpuAddress()) : 0;
}

// The package writers dereference planes without a test, so the count passed here must cover what
// they read: two for the input, one for the others.
bool HasPlanes(const Surface* pSurface, uint32_t count) {
  return pSurface && pSurface->GetPlane(0) && (count < 2 || pSurface->GetPlane(1));
}

}  // namespace

// The process

TOLMProcess::~TOLMProcess() { ZYL_CHECK(!m_active, "Release is not called properly."); }

// Takes ownership, so the process is deleted on return. The close clears m_active first, which
// keeps the destructor's check quiet.
Status TOLMProcess::DestroyTOLMProcess(Device& device, std::unique_ptr<TOLMProcess> pProcess) {
  if (!pProcess) return Status::InvalidArgument;
  const Status status = TolmIBPackageManager::SubmitCloseSession(*pProcess, device);
  ZYL_CHECK(status == Status::Ok, "Failed to call TOLMProcess::Release.");
  return status;
}

// Job numbers start at 1, so the 0 given without a status buffer means that nothing has completed.
uint32_t TOLMProcess::GetLastCompletedJob() const { return m_pStatusWords ? m_pStatusWords[0] : 0; }

// Also called on a half-built session, so each surface may be null. The status buffer is unlocked
// before it is freed, and the pointer into it is cleared so that GetLastCompletedJob cannot read
// freed memory.
void TOLMProcess::DestroySurfaces(Device& device) {
  if (m_pStatus && m_pStatus->IsLocked()) static_cast<void>(m_pStatus->Unlock(device));
  m_pStatusWords = nullptr;
  m_pStatus.reset();
  m_pPicture.reset();
  m_pSessionBuffer.reset();
  m_sessionOpen = false;
}

// The package manager

TolmIBPackageManager::~TolmIBPackageManager() { ZYL_CHECK(!m_hasContext, "Memory leak"); }

// On failure pProcess comes back null. The manager is attached and the process marked active only
// once the context exists, so an early exit sets off neither destructor's check.
Status TolmIBPackageManager::Initialize(Device& device, std::unique_ptr<TOLMProcess>& pProcess) {
  pProcess = Make<TOLMProcess>();
  if (!pProcess) return Status::OutOfMemory;
  CmdBuf* pCmdBuf = device.GetCmdBuf(Engine::Enhancement);
  if (!pCmdBuf) {
    pProcess.reset();
    return Status::Fail;
  }
  auto pManager = Make<TolmIBPackageManager>(*pCmdBuf);
  if (!pManager) {
    pProcess.reset();
    return Status::OutOfMemory;
  }
  CmdBufSrv& service = pCmdBuf->GetService();
  if (const Status status = service.InitSchedulerContext(pManager->m_context, kVideoContextRequest);
      status != Status::Ok) {
    pProcess.reset();
    return status;
  }
  ZYL_CHECK(pManager->m_context.id != 0);
  service.AddRef();
  // From here ReleaseContext has to give the context back, and the manager's destructor records it
  // if that did not happen.
  pManager->m_hasContext = true;
  pProcess->m_pManager = std::move(pManager);
  pProcess->m_active = true;
  return Status::Ok;
}

Status TolmIBPackageManager::SubmitInitializeSession(TOLMProcess& process, Device& device, uint32_t width,
                                                     uint32_t height) {
  if (!process.m_pManager) return Status::Fail;
  // The size is judged before the old surfaces are destroyed, so a refused call leaves an open
  // session usable.
  if (width > TOLMProcess::kMaxWidth || height > TOLMProcess::kMaxHeight) return Status::NotSupported;
  if (width == 0 || height == 0) return Status::InvalidArgument;
  // The surfaces of an earlier session go first; its status buffer is still locked.
  process.DestroySurfaces(device);
  process.m_width = width;
  process.m_height = height;

  process.m_pPicture = MakeSurface(device, width, height, SurfaceFormatId::Nv12, kSessionSurfaceControl);
  process.m_pSessionBuffer =
      MakeSurface(device, kRowAlignment, kSessionBufferRows, SurfaceFormatId::X8, kSessionSurfaceControl);
  process.m_pStatus = MakeSurface(device, kRowAlignment, 1, SurfaceFormatId::X8, kSessionSurfaceControl);
  if (!process.m_pPicture || !process.m_pSessionBuffer || !process.m_pStatus) {
    process.DestroySurfaces(device);
    return Status::OutOfMemory;
  }
  // The lock lasts as long as the session, because the CPU polls the job number through this
  // mapping.
  if (process.m_pStatus->Lock(device, 0) != Status::Ok || !process.m_pStatus->GetPlane()) {
    process.DestroySurfaces(device);
    return Status::Fail;
  }
  uint8_t* pStatus = process.m_pStatus->GetPlane()->GetCpuAddress();
  // Must happen before the first submission, or leftover memory could read as a completed job
  // number.
  std::fill_n(pStatus, kStatusClearedBytes, 0);
  process.m_pStatusWords = reinterpret_cast<const uint32_t*>(pStatus);

  TolmIBPackageManager& manager = *process.m_pManager;
  manager.Clear();
  // The packages lie at bytes 0, 256, 512 and 768. The operation comes before the task package, so
  // the task covers only itself and the configuration: 512 bytes. After a failed step the later
  // ones are skipped, but the task is still closed and the buffer cleared.
  Status status = manager.WriteSessionPackage(process);
  if (status == Status::Ok) status = manager.WritePackageHeader(kInitializeOperation);
  if (status == Status::Ok) status = manager.BeginTaskPackage(process.m_nextJob);
  if (status == Status::Ok) status = manager.WriteConfigurationPackage(width, height);
  manager.EndTaskPackage();
  if (status == Status::Ok) status = manager.Submit(device);
  manager.Clear();
  if (status != Status::Ok) {
    process.DestroySurfaces(device);
    return status;
  }
  process.m_sessionOpen = true;
  return Status::Ok;
}

Status TolmIBPackageManager::SubmitProcessJob(TOLMProcess& process, Device& device, const TolmJob& job) {
  if (!process.m_active || !process.m_pManager || !process.m_sessionOpen) return Status::Fail;
  if (!job.pJobNumber) return Status::InvalidArgument;
  // Every surface of the job is read for its planes: a missing one is refused before anything is written.
  if (!HasPlanes(job.pInput, 2) || !HasPlanes(job.pSecondInput, 1) || !HasPlanes(job.pOutput, 1)) {
    return Status::InvalidArgument;
  }
  // The client's number is written before the submission, but the counter moves on only after
  // success. A failed submission therefore leaves the number to be used again by the next job.
  const uint32_t jobNumber = process.m_nextJob;
  *job.pJobNumber = jobNumber;

  TolmIBPackageManager& manager = *process.m_pManager;
  manager.Clear();
  // Has to follow Clear, which resets it. Opening and closing a session leave it null, so Submit
  // does no surface synchronisation for them.
  manager.m_pSyncSurface = job.pInput;
  // A job fills seven of the eight packages that the buffer holds, 1792 of 2048 bytes, and seven
  // of the eight patches. One more package would still fit, a second would not.
  Status status = manager.WriteSessionPackage(process);
  if (status == Status::Ok) status = manager.BeginTaskPackage(jobNumber);
  if (status == Status::Ok) status = manager.WriteInputPackage(*job.pInput, *process.m_pStatus);
  if (status == Status::Ok) status = manager.WriteSurfacePackage(kSecondInputPackage, *job.pSecondInput);
  if (status == Status::Ok) status = manager.WriteSurfacePackage(kPicturePackage, *process.m_pPicture);
  if (status == Status::Ok) status = manager.WriteOutputPackage(*job.pOutput);
  manager.EndTaskPackage();
  // Written after the task is closed, so the operation does not count towards the task's length:
  // 1280 bytes for the task package and the four after it.
  if (status == Status::Ok) status = manager.WritePackageHeader(kProcessOperation);
  if (status == Status::Ok) status = manager.Submit(device);
  manager.Clear();
  if (status == Status::Ok) ++process.m_nextJob;
  return status;
}

Status TolmIBPackageManager::SubmitCloseSession(TOLMProcess& process, Device& device) {
  // Cleared before anything can fail: from here on jobs are refused and the destructor finds the
  // process inactive.
  process.m_active = false;
  // A process that was already closed has no manager left, so a repeated close answers Ok.
  if (!process.m_pManager) return Status::Ok;
  TolmIBPackageManager& manager = *process.m_pManager;
  if (process.m_sessionOpen) {
    manager.Clear();
    Status status = manager.WriteSessionPackage(process);
    if (status == Status::Ok) status = manager.WritePackageHeader(kCloseOperation);
    if (status == Status::Ok) status = manager.Submit(device);
    manager.Clear();
    if (status != Status::Ok) return status;
  }
  // The close command carries the context's id and the session buffer's address, so context and
  // surfaces are let go only after it was submitted.
  manager.ReleaseContext();
  process.m_pManager.reset();
  process.DestroySurfaces(device);
  return Status::Ok;
}

void TolmIBPackageManager::ReleaseContext() {
  if (!m_hasContext) return;
  m_cmdBuf.GetService().Release(m_context);
  m_hasContext = false;
}

void TolmIBPackageManager::Clear() {
  // The writers set only some words of a package and rely on zeros in the rest, so the buffer is
  // wiped and not just rewound.
  m_buffer.fill(0);
  m_used = 0;
  m_taskStart = 0;
  m_taskOpen = false;
  m_patchCount = 0;
  m_pSyncSurface = nullptr;
}

Status TolmIBPackageManager::WritePackageHeader(uint32_t id) {
  // m_used grows in steps of 256 up to 2048 at most, so the subtraction cannot wrap.
  if (!ZYL_CHECK(kBufferBytes - m_used >= kPackageBytes, "TolmIBPackageManager::IBPackagingRoutine")) {
    return Status::OutOfMemory;
  }
  m_buffer[m_used / 4] = kPackageBytes;
  m_buffer[m_used / 4 + 1] = id;
  m_used += kPackageBytes;
  return Status::Ok;
}

// Counts back from m_used, which the header has already moved on, so WritePackageHeader must come
// first. After the second header m_used is 512 and the payload starts at word 66.
uint32_t* TolmIBPackageManager::Payload() { return &m_buffer[(m_used - kPackageBytes) / 4 + 2]; }

// Needs the session buffer to exist, so it runs after the surfaces are made and before they are
// destroyed.
Status TolmIBPackageManager::WriteSessionPackage(const TOLMProcess& process) {
  ZYL_TRY(WritePackageHeader(kSessionPackage));
  uint32_t* p = Payload();
  p[0] = m_context.id;
  p[3] = kSessionKind;
  ResolveAddresses(*process.m_pSessionBuffer->GetPlane(), 1, 2);
  return Status::Ok;
}

Status TolmIBPackageManager::BeginTaskPackage(uint32_t jobNumber) {
  m_taskStart = m_used;
  ZYL_TRY(WritePackageHeader(kTaskPackage));
  m_taskOpen = true;
  // Payload word 0 is left for the length, which EndTaskPackage fills in once it is known.
  Payload()[1] = jobNumber;
  return Status::Ok;
}

// The task's length reaches from its own package to the end of the last package it covers.
void TolmIBPackageManager::EndTaskPackage() {
  // A task that starts at byte 256 gets its length in word 66, the first payload word of its
  // package. If the task header did not fit, m_taskOpen is false and nothing is written.
  if (m_taskOpen && m_used > m_taskStart) m_buffer[m_taskStart / 4 + 2] = m_used - m_taskStart;
  m_taskOpen = false;
}

Status TolmIBPackageManager::WriteConfigurationPackage(uint32_t width, uint32_t height) {
  ZYL_TRY(WritePackageHeader(kConfigurationPackage));
  // For 1920 x 1080 the aligned size is 1920 x 1088, the padding 0 and 8, and the row 2048 bytes,
  // as 1920 is not a multiple of 256.
  const uint32_t alignedWidth = AlignUp(width, kWidthAlignment);
  const uint32_t alignedHeight = AlignUp(height, kHeightAlignment);
  const uint32_t rowBytes = AlignUp(alignedWidth, kRowAlignment);
  const uint32_t words[] = {alignedWidth,
                            alignedHeight,
                            alignedWidth - width,
                            alignedHeight - height,
                            0,
                            rowBytes,
                            rowBytes,
                            kBlockAlignment,
                            0,
                            kBlockAlignment,
                            0,
                            kConfigurationMode,
                            0};
  std::ranges::copy(words, Payload());
  return Status::Ok;
}

Status TolmIBPackageManager::WriteInputPackage(const Surface& input, const Surface& status) {
  ZYL_TRY(WritePackageHeader(kInputPackage));
  const Plane& luma = *input.GetPlane(0);
  const Plane& chroma = *input.GetPlane(1);
  uint32_t* p = Payload();
  ResolveAddresses(luma, 0, 1);
  ResolveAddresses(chroma, 2, 3);
  p[4] = luma.GetPitchInFormat(PlaneFormat{1});
  p[5] = chroma.GetPitchInFormat(PlaneFormat{7});
  // The status buffer travels with every job, since the engine reports completion there. Word 6
  // stays zero.
  ResolveAddresses(*status.GetPlane(), 7, 8);
  return Status::Ok;
}

// Serves both the second input and the session's own picture, which differ only in the package id.
// Word 0 stays zero.
Status TolmIBPackageManager::WriteSurfacePackage(uint32_t id, const Surface& surface) {
  ZYL_TRY(WritePackageHeader(id));
  const Plane& luma = *surface.GetPlane(0);
  uint32_t* p = Payload();
  p[1] = OffsetOfSecondPlane(surface);
  p[2] = p[3] = luma.GetPitchInFormat(PlaneFormat{1});
  ResolveAddresses(luma, 4, 5);
  return Status::Ok;
}

Status TolmIBPackageManager::WriteOutputPackage(const Surface& output) {
  ZYL_TRY(WritePackageHeader(kOutputPackage));
  const Plane& luma = *output.GetPlane(0);
  uint32_t* p = Payload();
  ResolveAddresses(luma, 0, 1);
  // The output is required to have only one plane; without a second the offset is 0.
  p[2] = OffsetOfSecondPlane(output);
  p[3] = output.GetWidth();
  p[4] = output.GetHeight();
  p[5] = luma.GetPitchInFormat(PlaneFormat{1});
  return Status::Ok;
}

// Into the open package's payload words: the high half first.
void TolmIBPackageManager::ResolveAddresses(const Plane& plane, uint32_t highWord, uint32_t lowWord) {
  // In bytes from the start of the buffer, because a patch names words of the whole buffer and not
  // of its package. With m_used at 512 this is 264, so payload word 1 becomes buffer word 67.
  const uint32_t payload = m_used - kPackageBytes + 8;
  const uint64_t address = plane.GetGpuAddress();
  Payload()[highWord] = High32(address);
  Payload()[lowWord] = Low32(address);
  // The list has no bounds check, so a new package with addresses must keep a submission within
  // eight patches. The plane is kept by pointer and must outlive Submit.
  m_patches[m_patchCount++] = {.pPlane = &plane, .highWord = payload / 4 + highWord, .lowWord = payload / 4 + lowWord};
}

Status TolmIBPackageManager::Submit(Device& device) {
  CmdSession session(m_cmdBuf, kBufferBytes / 4, false);
  // Each address is registered as two halves with their word positions, low and high apart,
  // because the packages store the high word first.
  for (const AddressPatch& patch : std::span(m_patches).first(m_patchCount)) {
    const uint64_t address = patch.pPlane->GetGpuAddress();
    m_cmdBuf.AddSurfaceWideHandle({patch.pPlane->GetAllocation(),
                                   {Low32(address), RelocationKind::EncodeAddressLow, patch.lowWord},
                                   {High32(address), RelocationKind::EncodeAddressHigh, patch.highWord}});
  }
  CmdBufSrv& service = m_cmdBuf.GetService();
  // The engine reads the job's input picture: it waits for what other engines wrote there. A host that tracks the
  // engines' use of surfaces hears of it too; a failure there only goes on record.
  EncodeSurfaceSync* pSync = m_pSyncSurface ? device.GetEncodeSurfaceSync() : nullptr;
  const EncodeSyncEntry entry{.pSurface = m_pSyncSurface};
  bool acquired = false;
  // The wait goes in ahead of the job's words, and the matching signal follows the flush, when the
  // work has been handed over.
  if (m_pSyncSurface) service.WaitSurfaceSync2(*m_pSyncSurface);
  if (pSync) {
    // A failed acquire does not stop the job; it only leaves acquired false, so the release below
    // is skipped.
    acquired = ZYL_CHECK(pSync->Acquire(device, Engine::Enhancement, {&entry, 1}) == Status::Ok,
                         "Failed to sync HEVC encode surface");
  }
  m_cmdBuf.WriteDwords(std::span(m_buffer).first(m_used / 4));
  session.End();
  m_cmdBuf.Flush();
  if (m_pSyncSurface) service.SignalSurfaceSync2(*m_pSyncSurface);
  // Only what was acquired is given back: the host refuses to end an access that never began.
  if (acquired) {
    ZYL_CHECK(pSync->Release(device, Engine::Enhancement, {&entry, 1}) == Status::Ok,
              "Failed to sync LANTH encode surface");
  }
  return Status::Ok;
}

}  // namespace zyl
