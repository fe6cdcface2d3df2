#include "decode/submit/target_access.h"

#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/surface/surface_srv.h"
#include "decode/decode_device.h"
#include "runtime/settings.h"

namespace zyl {
namespace {

using AccessRecord = DecodeTargetAccessRecord;

constexpr uint32_t kCopyFlags = surface_flag::kUsePool | surface_flag::kLockable;

AdtMode ModeOf(const Device& device) { return DecodeSettingsOf(device).adtMode; }
bool UsesBackPressure(const Device& device) { return !device.GetRegistry().IsOn(Setting::ADT_DisableBackPressureSync); }
CmdBufSrv& DecodeServiceOf(const Device& device) { return device.GetCmdBuf(DecodeEngineOf(device))->GetService(); }

// A scaled copy leaves out the rows by which the two common sizes are padded to whole macroblocks.
uint32_t VisibleHeight(uint32_t codedHeight) {
  if (codedHeight == 1088) return 1080;
  return codedHeight == 368 ? 360 : codedHeight;
}

Status CreateOwnCopy(Device& device, const Surface& target, AccessRecord& record) {
  const bool scaled = record.request.size != TargetCopySize::AsTarget;
  const Size size = scaled ? Size{record.request.width, record.request.height} : target.GetSize();
  SurfacePtr pCopy = MakeSurface(device, size.width, size.height, SurfaceFormatId::Nv12,
                                 {MemoryPool::Cached, kCopyFlags | surface_flag::kExactPool});
  if (!pCopy) return Status::Fail;
  ZYL_TRY(pCopy->CreateSync(device));
  record.pOwnCopy = std::move(pCopy);
  return Status::Ok;
}

Status CopyTarget(Device& device, Surface& copy, Surface& target, TargetCopySize size) {
  Size source = target.GetSize();
  if (size != TargetCopySize::AsTarget) source.height = VisibleHeight(source.height);

  BltParams params;
  if (size == TargetCopySize::ScaledWithFilter) {
    if (copy.GetWidth() < source.width || copy.GetHeight() < source.height) {
      params.allowHqDownscale = DecodeConfigOf(device).Traits().filteredDownscale;
    } else {
      params.filtered = copy.GetWidth() > source.width || copy.GetHeight() > source.height;
    }
  }

  CmdBuf& graphics = device.GetGraphicsCmdBuf();
  DecodeServiceOf(device).SignalSurfaceSync2(copy);
  graphics.Flush();
  graphics.GetService().WaitSurfaceSync1(copy);
  ZYL_TRY(device.GetBltSrv().Blt(device, copy, target, copy.GetRect(), RectF::Of(source), params));
  graphics.Flush();
  if (UsesBackPressure(device)) graphics.GetService().SignalSurfaceSync1(copy);
  return Status::Ok;
}

}  // namespace

Status DecodeTargetAccess::Begin(uint32_t& pitch) {
  if (!IsScaled()) return Status::Ok;
  if (ModeOf(m_device) == AdtMode::Pooled) {
    ZYL_TRY(CreatePool(m_request.width, m_request.height));
    pitch = m_pTargetAccessPciGartSurfacePool->GetPitch();
    return Status::Ok;
  }
  const SurfacePtr pProbe =
      MakeSurface(m_device, m_request.width, m_request.height, SurfaceFormatId::Nv12, {MemoryPool::Cached, kCopyFlags});
  if (!pProbe) return Status::Fail;
  pitch = pProbe->GetPlane()->GetBytePitch();
  return Status::Ok;
}

Status DecodeTargetAccess::CreatePool(uint32_t width, uint32_t height) {
  auto pPool = Make<KESTOGartSurfacePool>(m_device, DecodeSettingsOf(m_device).apertureSurfaceCount, m_request.format);
  if (!pPool) return Status::OutOfMemory;
  ZYL_TRY(pPool->Allocate(width, height));
  m_pTargetAccessPciGartSurfacePool = std::move(pPool);
  return Status::Ok;
}

Status DecodeTargetAccess::Resize(uint32_t width, uint32_t height) {
  if (IsScaled() || !m_pTargetAccessPciGartSurfacePool) return Status::Ok;
  return m_pTargetAccessPciGartSurfacePool->Allocate(width, height);
}

Status DecodeTargetAccess::PrepareDecodeTargetCopy(Surface& target, bool copyFlag) {
  const AdtMode mode = ModeOf(m_device);
  if (mode == AdtMode::Pooled && !m_pTargetAccessPciGartSurfacePool) {
    ZYL_TRY(IsScaled() ? CreatePool(m_request.width, m_request.height)
                       : CreatePool(target.GetWidth(), target.GetHeight()));
  }

  AccessRecord record;
  record.request = m_request;
  record.copyFlag = copyFlag;
  if (const AccessRecord* pLast = target.Records().Find<AccessRecord>()) {
    if (const auto pLastPool = pLast->pPool.lock()) pLastPool->GiveUp(target, pLast->slot);
    if (mode == AdtMode::PerTarget && pLast->request == m_request) record.pOwnCopy = pLast->pOwnCopy;
  } else {
    target.NotifyHost(m_device);
  }
  if (mode != AdtMode::Pooled) return target.Records().SetRecord(record);

  record.pPool = m_pTargetAccessPciGartSurfacePool;
  record.slot = m_pTargetAccessPciGartSurfacePool->GetNextFreeSlot();
  Surface* pCopy = m_pTargetAccessPciGartSurfacePool->GetSurface(record.slot);
  if (!pCopy) return Status::Fail;
  ZYL_TRY(target.Records().SetRecord(record));
  // The decoder must not run ahead of the application's reading.
  if (UsesBackPressure(m_device)) DecodeServiceOf(m_device).WaitSurfaceSync2(*pCopy);
  return Status::Ok;
}

bool HasDecodeTargetAccess(const Surface& target) { return target.Records().Find<AccessRecord>(); }

bool IsDecodeTargetCopied(const Surface& target) {
  const AccessRecord* pRecord = target.Records().Find<AccessRecord>();
  return pRecord && pRecord->copied && (GetDecodeTargetCopy(target) || FindEvictedPicture(target));
}

std::optional<SavedPicture> FindEvictedPicture(const Surface& target) {
  const AccessRecord* pRecord = target.Records().Find<AccessRecord>();
  const auto pPool = pRecord && pRecord->copied ? pRecord->pPool.lock() : nullptr;
  return pPool ? pPool->FindEvicted(target) : std::nullopt;
}

Surface* GetDecodeTargetCopy(const Surface& target) {
  const AccessRecord* pRecord = target.Records().Find<AccessRecord>();
  if (!pRecord) return nullptr;
  const auto pPool = pRecord->pPool.lock();
  return pPool && pPool->IsOwner(target, pRecord->slot) ? pPool->GetSurface(pRecord->slot) : pRecord->pOwnCopy.get();
}

Status LockDecodeTarget(Device& device, Surface& target) {
  AccessRecord* pRecord = target.Records().Find<AccessRecord>();
  if (!pRecord) return Status::Fail;
  if (ModeOf(device) == AdtMode::Pooled) {
    const auto pPool = pRecord->pPool.lock();
    if (!pPool) return Status::Fail;
    ZYL_TRY(pPool->Claim(target, pRecord->slot));
  } else if (!pRecord->pOwnCopy) {
    ZYL_TRY(CreateOwnCopy(device, target, *pRecord));
  }
  ZYL_TRY(CopyTarget(device, *GetDecodeTargetCopy(target), target, pRecord->request.size));
  pRecord->copied = true;
  return Status::Ok;
}

Status UnlockDecodeTarget(Device& device, Surface& target) {
  Surface* pCopy = GetDecodeTargetCopy(target);
  if (!pCopy && !FindEvictedPicture(target)) return Status::Fail;

  // An evicted picture was read without a lock; its slot's surface is another target's now.
  const Status unlocked = pCopy ? pCopy->Unlock(device) : Status::Ok;
  AccessRecord& record = *target.Records().Find<AccessRecord>();
  if (const auto pPool = record.pPool.lock()) pPool->GiveUp(target, record.slot);
  if (ModeOf(device) == AdtMode::PerFrame) record.pOwnCopy.reset();
  record.copied = false;
  return unlocked;
}

}  // namespace zyl
