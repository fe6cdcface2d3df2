#include "encode/hevcenc/hevc_enc_task_scheduler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "encode/hevcenc/hevc_enc_command_ring.h"
#include "platform/clock.h"
#include "runtime/check.h"

namespace zyl {
namespace {

namespace package = hevc_enc_package;
constexpr uint32_t kPendingGrowth = 8, kInFlightGrowth = 4;

// Grows a full list by `growth` entries. False when there is no memory; the list is then unchanged.
bool MakeRoom(std::vector<HevcEncTaskPtr>& list, size_t growth) try {
  if (list.size() == list.capacity()) list.reserve(list.capacity() + growth);
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

// A buffer of the engine's that the CPU reads in place for its whole life.
Status CreateLockedBuffer(Device& device, uint64_t size, SurfaceUsage usage, SurfacePtr& pBuffer, uint8_t*& pCpu) {
  const SurfaceControlData control{.pool = MemoryPool::Cached,
                                   .flags = surface_flag::kUsePool | surface_flag::kDecodeAccess,
                                   .tiling = 0,
                                   .hostValue = kHevcEncBufferWidth,
                                   .usage = usage};
  Surface* pSurface = nullptr;
  const auto rows = static_cast<uint32_t>((size + kHevcEncBufferWidth - 1) / kHevcEncBufferWidth);
  if (device.GetSurfaceSrv().CreateSurface(device, pSurface, kHevcEncBufferWidth, rows, SurfaceFormatId::X8, control,
                                           {}) != Status::Ok) {
    return Status::Fail;
  }
  pBuffer = SurfacePtr(pSurface, {&device});
  if (pBuffer->Lock(device, 0) != Status::Ok || !pBuffer->GetPlane()) return Status::Fail;
  pCpu = pBuffer->GetPlane()->GetCpuAddress();
  return pCpu ? Status::Ok : Status::Fail;
}

bool IsReadable(const Surface* pInput) {
  const Plane* pLuma = pInput ? pInput->GetPlane(0) : nullptr;
  return pLuma && std::ranges::find(kHevcEncReadableSwizzleModes, pLuma->GetSwizzleMode()) !=
                      std::end(kHevcEncReadableSwizzleModes);
}

}  // namespace

HevcEncTaskScheduler::~HevcEncTaskScheduler() { ZYL_CHECK(!m_pFeedbackRing, "Resource is not released."); }

Status HevcEncTaskScheduler::Initialize(Device& device, uint32_t width, uint32_t height, uint32_t entriesPerTask) {
  const HevcEncConfig* pConfig = device.GetHevcEncConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
  const uint32_t outputs = pConfig->maxOutputsInFlight;
  m_entriesPerTask = std::max(entriesPerTask, 1u);
  m_swizzledInput = pConfig->chip.swizzledInput;
  m_logDump = pConfig->logDump;
  // With fewer than two outputs the rings never have room for a picture.
  if (outputs < 2) return Status::Fail;
  const uint64_t perPicture = (uint64_t{width} * height * 3 / 4 + 255) / 256 * 256;
  const uint64_t ring = perPicture * outputs;
  const uint64_t entries = uint64_t{outputs} * m_entriesPerTask;
  const uint64_t feedbackSize = entries * hevc_enc_feedback::kBytes + kHevcEncFeedbackHeaderBytes;
  if (ring > UINT32_MAX || feedbackSize > UINT32_MAX) return Status::Fail;
  m_bytesPerPicture = static_cast<uint32_t>(perPicture);
  m_bitstreamRingSize = static_cast<uint32_t>(ring);
  m_feedbackEntries = static_cast<uint32_t>(entries);

  ZYL_TRY(CreateLockedBuffer(device, m_bitstreamRingSize, SurfaceUsage::Staging, m_pBitstreamRing, m_pBitstream));
  ZYL_TRY(CreateLockedBuffer(device, feedbackSize, SurfaceUsage::Dynamic, m_pFeedbackRing, m_pFeedback));
  std::memset(m_pFeedback, 0, kHevcEncFeedbackHeaderBytes);
  return Status::Ok;
}

HevcEncRingFacts HevcEncTaskScheduler::GetRingFacts() const {
  return {.feedbackEntriesPerTask = m_entriesPerTask,
          .pFeedbackRing = m_pFeedback,
          .feedbackEntries = m_feedbackEntries,
          .pBitstreamRing = m_pBitstream,
          .bitstreamRingSize = m_bitstreamRingSize,
          .bytesPerPicture = m_bytesPerPicture,
          .logDump = m_logDump,
          .swizzledInput = m_swizzledInput};
}

void HevcEncTaskScheduler::Recycle(HevcEncTaskPtr pTask) {
  if (m_pPool) m_pPool->ReturnToPool(std::move(pTask));
}

Status HevcEncTaskScheduler::PushTask(Device& device, HevcEncTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid Pointer.")) return Status::InvalidArgument;
  // An input the engine cannot read would stay at the head of the list and hold back every later picture.
  if (m_swizzledInput && !IsReadable(pTask->subsets.encodeParam.pInput)) return Status::InvalidArgument;
  if (!MakeRoom(m_pending, kPendingGrowth)) return Status::OutOfMemory;

  // The ring writes both addresses in: high word first, then low.
  const uint32_t packages[] = {20, package::kFeedbackRing,  0, 0, m_feedbackEntries,
                               20, package::kBitstreamRing, 0, 0, m_bitstreamRingSize};
  const HevcEncAddressPatch patches[] = {
      {.pSurface = m_pFeedbackRing.get(),
       .size = m_feedbackEntries * hevc_enc_feedback::kBytes + kHevcEncFeedbackHeaderBytes,
       .planeSelector = 0,
       .kind = HevcEncAddressPatch::Kind::FeedbackRing,
       .highPosition = 8,
       .lowPosition = 12},
      {.pSurface = m_pBitstreamRing.get(),
       .size = m_bitstreamRingSize,
       .planeSelector = 0,
       .kind = HevcEncAddressPatch::Kind::BitstreamRing,
       .highPosition = 28,
       .lowPosition = 32}};
  ZYL_TRY(pTask->AddIBPackage(packages, patches));
  const HevcEncTask* pPushed = pTask.get();
  m_pending.push_back(std::move(pTask));
  HevcEncTaskPtr pFailed;
  const Status status = CheckAndSubmitTask(device, &pFailed);
  if (status == Status::Ok) return Status::Ok;
  // The caller takes back a picture of its own that failed; an older one goes to the pool, and this one waits.
  if (pFailed.get() == pPushed) {
    pTask = std::move(pFailed);
    return status;
  }
  Recycle(std::move(pFailed));
  return std::ranges::find(m_pending, pPushed, &HevcEncTaskPtr::get) != m_pending.end() ? Status::Ok : status;
}

Status HevcEncTaskScheduler::CheckAndSubmitTask(Device& device, HevcEncTaskPtr* pFailed) {
  if (m_pending.empty()) return Status::Ok;
  uint64_t heldBytes = 0, heldEntries = 0;
  for (const HevcEncTaskPtr& pTask : m_inFlight) {
    if (!ZYL_CHECK(pTask, "Invalid pointer.")) continue;
    heldBytes += pTask->GetHeldBytes();
    heldEntries += pTask->GetHeldEntries();
  }
  if (m_bytesPerPicture + heldBytes > m_bitstreamRingSize || m_entriesPerTask + heldEntries >= m_feedbackEntries) {
    return Status::Ok;
  }
  if (!MakeRoom(m_inFlight, kInFlightGrowth)) return Status::OutOfMemory;
  const Status status = m_pending.front()->Submit(device, m_ring);
  if (status != Status::Ok) {
    // A task that the engine never got leaves the list, so that the pictures behind it can go.
    HevcEncTaskPtr pTask = std::move(m_pending.front());
    m_pending.erase(m_pending.begin());
    if (pFailed) {
      *pFailed = std::move(pTask);
    } else {
      Recycle(std::move(pTask));
    }
    return status;
  }
  m_inFlight.push_back(std::move(m_pending.front()));
  m_pending.erase(m_pending.begin());
  return Status::Ok;
}

void HevcEncTaskScheduler::RetireOldest() {
  if (m_inFlight.empty()) return;
  Recycle(std::move(m_inFlight.front()));
  m_inFlight.erase(m_inFlight.begin());
}

Status HevcEncTaskScheduler::Purge(Device&) {
  for (HevcEncTaskPtr& pTask : m_pending) Recycle(std::move(pTask));
  m_pending.clear();
  if (!m_inFlight.empty()) {
    HevcEncTask& newest = *m_inFlight.back();
    const uint64_t start = platform::TickCount();
    while (platform::TickCount() - start < kPurgeTimeoutMs) {
      HevcEncOutputRecord discarded;
      const HevcEncOutput result = newest.GetNextOutput(discarded);
      if (result == HevcEncOutput::Done || result == HevcEncOutput::Failed) break;
      if (result == HevcEncOutput::NotYet) platform::Sleep(1);
    }
  }
  for (HevcEncTaskPtr& pTask : m_inFlight) Recycle(std::move(pTask));
  m_inFlight.clear();
  return Status::Ok;
}

void HevcEncTaskScheduler::Release(Device& device) {
  static_cast<void>(Purge(device));
  for (SurfacePtr* pRing : {&m_pFeedbackRing, &m_pBitstreamRing}) {
    if (*pRing && (*pRing)->IsLocked()) static_cast<void>((*pRing)->Unlock(device));
    pRing->reset();
  }
  m_pFeedback = m_pBitstream = nullptr;
  m_bytesPerPicture = m_bitstreamRingSize = m_feedbackEntries = 0;
}

}  // namespace zyl
