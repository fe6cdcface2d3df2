/*
 * Covers the life of one unit of encoder work. The pool takes an idle task or has a derived pool
 * create one, begins it under the next id and hands it out. Stages then append packages and header
 * bytes to it until EndTask closes the run that BeginTask opened in the packer. On its return the
 * task gives up its input and keeps its handler and packer, so a later begin can reuse them.
 */
#include "encode/framework/task.h"

#include <cstring>

#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "runtime/check.h"

namespace zyl {

SarnTask::SarnTask(SarnResource* pResource, SarnTaskPool* pPool) : m_pResource(pResource), m_pPool(pPool) {
  ZYL_CHECK(pResource && pPool, "Invalid pointer.");
}

Status SarnTask::BeginTask(uint32_t taskId, SarnEncodeMode mode) {
  if (!ZYL_CHECK(m_pResource, "Invalid pointer.")) return Status::Fail;
  const bool picture = mode == SarnEncodeMode::Picture;
  // A handler made for a picture does not serve the start or end of encoding, nor the other way
  // round. A reused task that goes from Start to Picture therefore gets a new handler, while Start
  // to End keeps the old one.
  if (m_pHandler && m_handlerForPicture != picture) m_pHandler.reset();
  if (!m_pHandler) {
    m_pHandler = m_pResource->CreateOutputHandler(picture);
    if (!m_pHandler) return Status::OutOfMemory;
    m_handlerForPicture = picture;
  }
  if (!m_pPacker) {
    m_pPacker = m_pResource->CreateCommandPacker();
    if (!m_pPacker) return Status::OutOfMemory;
  }
  // Resetting the counts is enough to empty both buffers: the old bytes stay, but the spans handed
  // out end at the used count.
  m_prefixUsed = 0;
  m_suffixUsed = 0;
  m_pPacker->Reset();
  m_pHandler->Reset();
  m_taskId = taskId;
  m_mode = mode;
  m_pHandler->SetTaskId(taskId);
  return m_pPacker->PackTaskInfo(taskId, m_pHandler->GetReservedSlotCount());
}

Status SarnTask::EndTask(Device&) {
  if (!ZYL_CHECK(m_pPacker, "command packer object is not instantiated.")) return Status::Fail;
  if (!ZYL_CHECK(m_mode != SarnEncodeMode::None, "Task has never been started before EndTask() call.")) {
    return Status::Fail;
  }
  return m_pPacker->FinalizeTaskInfo();
}

Status SarnTask::AddIBPackage(const SarnCommandPacker* pPacker) {
  if (!ZYL_CHECK(m_pPacker, "command packer object is not instantiated.")) return Status::Fail;
  if (!ZYL_CHECK(pPacker, "Invalid pointer.")) return Status::InvalidArgument;
  return m_pPacker->Append(*pPacker);
}

Status SarnTask::AddPrefixNalu(const uint8_t* pBytes, uint32_t size) {
  if (!ZYL_CHECK(pBytes || size == 0, "Invalid pointer.")) return Status::InvalidArgument;
  // Subtracting on this side cannot wrap, because the used count never passes the buffer size;
  // adding size to it could. With 1,000 bytes used, 24 more fit and 25 are refused.
  if (!ZYL_CHECK(size <= kNaluBufferBytes - m_prefixUsed, "Insufficient prefix NALU buffer size.")) {
    return Status::OutOfMemory;
  }
  // An empty unit may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size) std::memcpy(m_prefix.data() + m_prefixUsed, pBytes, size);
  m_prefixUsed += size;
  return Status::Ok;
}

uint32_t SarnTask::CalculatePictureBufferSize(const Surface* pSurface) {
  if (!ZYL_CHECK(pSurface, "Invalid pointer.")) return 0;
  const Plane* pPlane = pSurface->GetPlane(0);
  if (!ZYL_CHECK(pPlane, "Invalid pointer.")) return 0;
  // Widened to 64 bits before multiplying, so that a large surface cannot wrap. A pitch of 1,920
  // and a height of 1,080 give 2,073,600, or 3,110,400 with chroma.
  const uint64_t rows = uint64_t{pPlane->GetPitchInFormat(PlaneFormat::R8)} * pSurface->GetHeight();
  // Two-plane pictures carry half as many chroma rows as luma rows.
  const uint64_t bytes = pSurface->IsTwoPlaneFormat() ? rows * 3 / 2 : rows;
  // A size beyond 32 bits gives 0, the same answer as a missing surface, so callers have to treat
  // 0 as failure.
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

SarnTaskPool::SarnTaskPool(SarnResource* pResource) : m_pResource(pResource) {
  ZYL_CHECK(pResource, "Invalid pointer.");
}

SarnTaskPtr SarnTaskPool::GetTask(Device& device, SarnEncodeMode mode) {
  // The cached task is begun before it is taken out, so a failed begin leaves it in the cache and
  // the id unspent.
  if (SarnTask* pCached = m_cache.Peek()) {
    if (pCached->BeginTask(m_nextTaskId, mode) != Status::Ok) return nullptr;
    ++m_nextTaskId;
    return m_cache.Take();
  }
  SarnTaskPtr pTask = CreateTask(device, mode);
  if (!pTask) return nullptr;
  if (pTask->BeginTask(m_nextTaskId, mode) != Status::Ok) {
    // A new task whose begin failed still goes to the cache for another try. ReleaseInput thus
    // also runs on tasks that never received a picture.
    ReturnToPool(std::move(pTask), device);
    return nullptr;
  }
  ++m_nextTaskId;
  return pTask;
}

void SarnTaskPool::ReturnToPool(SarnTaskPtr pTask, Device& device) {
  if (!ZYL_CHECK(pTask, "Invalid pointer.")) return;
  pTask->ReleaseInput(device);
  // The pool owns the task by now; with a full cache it is deleted when pTask goes out of scope.
  if (!m_cache.IsFull()) m_cache.Put(std::move(pTask));
}

}  // namespace zyl
