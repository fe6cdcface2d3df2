/*
 * Supplies the engine's byte buffers as linear surfaces, kept in rings that the CPU fills one
 * buffer at a time. Advance picks and locks a buffer, Write, Append and PadTo fill it and keep
 * m_fillLevel, and Unlock releases it. These writers go through MakeRoom, which locks the current
 * buffer if need be and may swap it for a larger one, so a reference from GetCurrent can go stale.
 * The tiered pool probes its rings in order and advances the first that is large enough and free.
 */
#include "decode/engine/buffer_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "decode/decode_device.h"
#include "runtime/check.h"
#include "runtime/settings.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint64_t kRowGranule = 1024;
constexpr uint64_t kGrowthStep = 1 << 20;

// For apertures that cannot take the wide stores of an optimised copy.
void CopyByWords(std::byte* pTo, Bytes from) {
  // Volatile keeps the stores from being merged into wider ones, and the memcpy below lets the
  // source start at any address. Ten bytes go as two words and then two single bytes.
  auto* pWord = reinterpret_cast<volatile uint32_t*>(pTo);
  size_t done = 0;
  for (uint32_t word; done + sizeof(word) <= from.size(); done += sizeof(word)) {
    std::memcpy(&word, &from[done], sizeof(word));
    *pWord++ = word;
  }
  std::ranges::copy(from.subspan(done), pTo + done);
}

}  // namespace

Status AllocateCompressedDataSurface(Device& device, uint64_t size, const BufferSpec& spec, SurfacePtr& pBuffer) {
  // The added granule keeps the width above the square root and never zero. For 1,000,000 bytes
  // the root 1000 aligns down to 0, so the width is 1024 and the height 977, which gives 1,000,448
  // bytes.
  const uint64_t width = AlignDown(static_cast<uint64_t>(std::sqrt(size)), kRowGranule) + kRowGranule;
  const uint64_t height = DivideRoundUp(size, width);
  if (!ZYL_CHECK(size <= UINT32_MAX && width * height <= UINT32_MAX,
                 "AllocateCompressedDataSurface calculated incorrect picture width and height that cannot contain the "
                 "memory")) {
    return Status::Fail;
  }

  const SurfaceControlData control{.pool = spec.pool,
                                   .flags = spec.flags | kEngineBufferFlag | DecodeSurfaceFlagsOf(device),
                                   .tiling = kLinearTiling,
                                   .usage = spec.usage};
  Surface* pSurface = nullptr;
  ZYL_TRY(device.GetSurfaceSrv().CreateSurface(device, pSurface, Low32(width), Low32(height), SurfaceFormatId::X8,
                                               control, spec.options));
  pBuffer = SurfacePtr(pSurface, {&device});
  return Status::Ok;
}

Status KESTOBufferPool::Create(const Shape& shape, const BufferSpec& spec) {
  std::vector<SurfacePtr> buffers;
  // The ring is built aside, so a failed allocation leaves the pool as it was.
  while (buffers.size() < std::max(shape.count, 1u)) {
    ZYL_TRY(AllocateCompressedDataSurface(m_device, shape.size, spec, buffers.emplace_back()));
  }
  m_buffers = std::move(buffers);
  m_pool = spec.pool;
  m_growable = shape.growable;
  m_renamed = shape.count == 0;
  m_wordCopies = m_device.GetRegistry().Get(Setting::OverrideKestoMemcpy) == 1u;
  return Status::Ok;
}

Status KESTOBufferPool::Advance() {
  if (!IsCreated()) return Status::Fail;
  m_fillLevel = 0;
  if (GetCurrent().IsLocked()) return Status::Ok;
  // With three buffers the order is 1, 2, 0, so the first Advance does not take buffer 0. A ring
  // of one comes back to the same buffer.
  m_current = (m_current + 1) % m_buffers.size();
  return GetCurrent().Lock(m_device, GetLockFlags());
}

Status KESTOBufferPool::Write(Bytes data) {
  if (data.empty()) return Status::Ok;
  ZYL_TRY(MakeRoom(data.size()));
  std::byte* pBuffer = MappedBytes(GetCurrent()).data();
  if (m_wordCopies) {
    CopyByWords(pBuffer, data);
  } else {
    std::memcpy(pBuffer, data.data(), data.size());
  }
  m_fillLevel = Low32(data.size());
  return Status::Ok;
}

Status KESTOBufferPool::Append(Bytes data) {
  // Summed in 64 bits, so that a large piece cannot wrap round and seem to fit.
  ZYL_TRY(MakeRoom(uint64_t{m_fillLevel} + data.size()));
  std::copy_n(data.data(), data.size(), MappedBytes(GetCurrent()).data() + m_fillLevel);
  m_fillLevel += Low32(data.size());
  return Status::Ok;
}

Status KESTOBufferPool::PadTo(uint32_t size) {
  if (size <= m_fillLevel) return Status::Ok;
  ZYL_TRY(MakeRoom(size));
  std::ranges::fill(MappedBytes(GetCurrent()).subspan(m_fillLevel, size - m_fillLevel), std::byte{});
  m_fillLevel = size;
  return Status::Ok;
}

Status KESTOBufferPool::Unlock() {
  return IsCreated() && GetCurrent().IsLocked() ? GetCurrent().Unlock(m_device) : Status::Ok;
}

Status KESTOBufferPool::Upload(Bytes data) {
  ZYL_TRY(Advance());
  ZYL_TRY(Write(data));
  return Unlock();
}

Status KESTOBufferPool::ProbeNext() {
  if (m_renamed) return Status::Ok;
  Surface& next = *m_buffers[(m_current + 1) % m_buffers.size()];
  // The lock serves only as a test and is undone at once. A renamed buffer needs none, since its
  // lock asks the host for fresh storage.
  ZYL_TRY(next.Lock(m_device, lock_flag::kDoNotWait));
  return next.Unlock(m_device);
}

// Leaves the current buffer locked and at least that large.
Status KESTOBufferPool::MakeRoom(uint64_t size) {
  if (!IsCreated()) return Status::Fail;
  if (!GetCurrent().IsLocked()) ZYL_TRY(GetCurrent().Lock(m_device, GetLockFlags()));
  if (size <= GetCapacity()) return Status::Ok;
  return m_growable ? Grow(size) : Status::Fail;
}

Status KESTOBufferPool::Grow(uint64_t size) {
  const uint64_t capacity = GetCapacity();
  SurfacePtr pLarger;
  // MakeRoom calls this only when size exceeds the capacity, so the difference cannot wrap. From 3
  // MiB, a request for 4.5 MiB gives 3 + 1 + 1 = 5 MiB.
  ZYL_TRY(AllocateCompressedDataSurface(m_device, capacity + AlignDown(size - capacity, kGrowthStep) + kGrowthStep,
                                        {.pool = m_pool}, pLarger));
  ZYL_TRY(pLarger->Lock(m_device, GetLockFlags()));
  // Append goes on at the same fill level, so the bytes before it must move along.
  std::copy_n(MappedBytes(GetCurrent()).data(), m_fillLevel, MappedBytes(*pLarger).data());
  m_buffers[m_current] = std::move(pLarger);
  return Status::Ok;
}

Status KESTOTieredBufferPool::Create(uint32_t count, const BitstreamSizes& sizes, MemoryPool pool) {
  // For 32 buffers the shares are 22, 8, 1 and 1; a single buffer goes to the largest tier.
  const uint32_t second = Low32(uint64_t{count} * 28 / 100);
  const uint32_t third = Low32(uint64_t{count} * 4 / 100);
  const uint32_t largest = std::min(count, 1u);
  const KESTOBufferPool::Shape shapes[] = {
      {count - second - third - largest, sizes.tierBase + sizes.tierStep},
      {second, sizes.tierBase + 2 * sizes.tierStep},
      {third, sizes.tierBase + 3 * sizes.tierStep},
      {largest, sizes.maximum},
  };
  for (size_t tier = 0; tier < m_tiers.size(); ++tier) {
    // A ring created with a count of 0 would get one renamed buffer, so a tier without a share is
    // skipped unless renaming was asked for.
    if (count == 0 || shapes[tier].count != 0) ZYL_TRY(m_tiers[tier].Create(shapes[tier], {.pool = pool}));
  }
  return Status::Ok;
}

Status KESTOTieredBufferPool::GetBuffer(uint32_t size) {
  // Advance keeps a buffer that is still locked, so without this it could return another one than
  // was probed.
  if (m_pCurrent) ZYL_TRY(m_pCurrent->Unlock());

  // Goes round again while a large enough tier is busy. When no tier is large enough nothing is
  // marked busy, and the call fails instead of waiting forever.
  for (bool anyBusy = true; anyBusy; std::this_thread::yield()) {
    anyBusy = false;
    for (KESTOBufferPool& tier : m_tiers) {
      if (!tier.IsCreated() || tier.GetCapacity() < size) continue;
      const Status probe = tier.ProbeNext();
      if (probe == Status::Busy) {
        anyBusy = true;
        continue;
      }
      ZYL_TRY(probe);
      m_pCurrent = &tier;
      return tier.Advance();
    }
  }
  return Status::Fail;
}

}  // namespace zyl
