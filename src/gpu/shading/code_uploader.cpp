/*
 * Places shader code in blocks of GPU memory, either by writing it there directly or by way of a
 * staging surface. In staged mode UploadCode only collects the code and notes a run for it, and
 * the code reaches its block once CopyPending has queued the copies and the GPU has run them.
 * CopyPending must therefore be called before anything that uses the new code.
 */
#include "gpu/shading/code_uploader.h"

#include <cstring>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "runtime/scope_exit.h"
#include "zyl/bits.h"

namespace zyl {

// The caller must make sure that offset and code fit the surface. If the lock fails, nothing is
// copied and its status is returned.
Status WriteToSurface(Device& device, Surface& surface, uint32_t offset, std::span<const std::byte> code) {
  SurfaceLock lock(device, surface);
  if (lock) std::memcpy(lock.Data() + offset, code.data(), code.size());
  return lock.GetStatus();
}

Status CodeUploader::AllocateResources(Device& device) {
  ZYL_TRY(m_blocks.AllocateBlock(device));
  return m_mode == CodeUpload::Staged ? MakeStaging(device, m_stagingCapacity) : Status::Ok;
}

void CodeUploader::ReleaseResources() {
  m_blocks.Release();
  m_pStaging.reset();
  m_pending.clear();
}

Status CodeUploader::UploadCode(Device& device, std::span<const uint32_t> code, GpuLocation& place) {
  const auto piece = m_blocks.Allocate(device, static_cast<uint32_t>(code.size_bytes()));
  if (LostCode()) m_pending.clear();
  if (!piece) return Status::Fail;

  // Filled in before the code is written, so the caller may use it only if the returned status is
  // Ok.
  place = piece->block->GetPlane()->GetLocation(piece->offset);
  ZYL_TRY(m_mode == CodeUpload::Staged ? Stage(device, code, place)
                                       : WriteToSurface(device, *piece->block, piece->offset, std::as_bytes(code)));
  // Reached only after a successful write, so a failure above leaves the piece uncommitted.
  m_blocks.Commit();
  return Status::Ok;
}

Status CodeUploader::Stage(Device& device, std::span<const uint32_t> code, GpuLocation destination) {
  const uint32_t offset = StagingUsed();
  const uint32_t size = AlignUp(static_cast<uint32_t>(code.size_bytes()), ShaderSurfaceHandler::kAlignment);

  // Doubles until the code fits: with 60 KB used of 64 KB, another 8 KB lead to 128 KB. The
  // capacity must not be zero, or the loop would not end.
  uint32_t capacity = m_stagingCapacity;
  while (offset + size > capacity) capacity *= 2;
  if (capacity != m_stagingCapacity) ZYL_TRY(MakeStaging(device, capacity));

  // The lock waits for the copy that the previous program left queued.
  ZYL_TRY(WriteToSurface(device, *m_pStaging, offset, std::as_bytes(code)));

  // A stage that opens a new block needs a copy of its own.
  if (m_pending.empty() || m_pending.back().destination.allocation != destination.allocation)
    return ToStatus(m_pending.push_back({destination, offset, size}));
  // Growing the last run is right only while pieces of one block follow each other at the same
  // spacing as in the staging surface.
  m_pending[m_pending.size() - 1].size += size;
  return Status::Ok;
}

// Carries over what is already staged at the same offsets, so that pending runs stay valid. The
// members change only at the end, and a failure leaves the old surface in use.
Status CodeUploader::MakeStaging(Device& device, uint32_t capacity) {
  SurfacePtr staging = MakeSurface(device, capacity, 1, SurfaceFormatId::X8, {.pool = MemoryPool::Cached});
  if (!staging) return Status::Fail;
  if (const uint32_t used = StagingUsed()) {
    SurfaceLock old(device, *m_pStaging);
    ZYL_TRY(old.GetStatus());
    ZYL_TRY(WriteToSurface(device, *staging, 0, {old.Data<std::byte>(), used}));
  }
  m_pStaging = std::move(staging);
  m_stagingCapacity = capacity;
  return Status::Ok;
}

Status CodeUploader::CopyPending(Device& device) {
  if (m_pending.empty()) return Status::Ok;
  // Clears the runs on failure too, so copies that could not be queued are not tried again.
  ScopeExit done([&] { m_pending.clear(); });

  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  ZYL_TRY(cmdBuf.Reserve());
  for (const Run& run : m_pending)
    cmdBuf.WriteCpDma({.destination = run.destination,
                       .source = m_pStaging->GetPlane()->GetLocation(run.offset),
                       .byteCount = run.size,
                       .sync = true});
  return Status::Ok;
}

}  // namespace zyl
