/*
 * Keeps shader constants in a one-row surface along with a CPU copy of the last bytes written. A
 * write that matches the copy and its offset returns early; any other locks the surface and
 * refills all of it. The helpers at the end build grid headers and write them the same way.
 */
#include "vp/filters/base/constant_buffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/check.h"

namespace zyl {

namespace {

constexpr uint32_t kBytesPerElement = 4;
constexpr SurfaceControlData kRewritable = {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic};

}  // namespace

Status ConstantBuffer::Create(Device& device) {
  // Each pixel holds four bytes, so the default 4096 bytes make a row of 1024.
  return ToStatus(m_surface.Ensure(device, {m_capacity / kBytesPerElement, 1}, SurfaceFormatId::Xrgb8888, kRewritable));
}

Status CreateConstantBuffers(Device& device, std::initializer_list<ConstantBufferToCreate> buffers) {
  for (const ConstantBufferToCreate& row : buffers) {
    if (const Status status = row.buffer.Create(device); !ZYL_CHECK(status == Status::Ok, row.pFailure)) return status;
  }
  return Status::Ok;
}

Status ConstantBuffer::WriteBytes(Device& device, std::span<const std::byte> bytes, uint32_t offset) {
  if (offset + bytes.size() > m_capacity) return Status::Fail;
  // Compared as memory: filters rewrite their constants every frame, and most frames leave them as they were.
  const bool same = !m_content.empty() && offset == m_contentOffset && bytes.size() == m_content.size() &&
                    std::memcmp(bytes.data(), m_content.data(), bytes.size()) == 0;
  if (same) return Status::Ok;

  // Cleared before the steps that can fail, so that a retry with the same bytes is not skipped as
  // already written.
  m_content.clear();
  ZYL_TRY(Create(device));
  const SurfaceLock lock(device, *m_surface, lock_flag::kWriteDiscard);
  if (!lock) return lock.GetStatus();

  // The discarding lock does not keep the old contents, so a write at one offset also erases what
  // was written at another.
  std::memset(lock.Data(), 0, m_capacity);
  std::ranges::copy(bytes, lock.Data<std::byte>() + offset);
  m_content.assign(bytes.begin(), bytes.end());
  m_contentOffset = offset;
  return Status::Ok;
}

void ConstantBuffer::ReleaseResources(Device& device) {
  m_surface.ReleaseResources(device);
  // The next write must not be compared with a surface that is gone.
  m_content.clear();
}

Status WriteDispatchConstants(Device& device, ConstantBuffer& buffer, uint32_t groupsX, uint32_t groupsY,
                              uint32_t threadsX, uint32_t threadsY) {
  // The header wants threads in total and divides them back: 8 x 4 groups of 16 x 16 give 128 x 64
  // threads. A grid one thread high is stated as one-dimensional.
  const auto x = static_cast<int32_t>(groupsX * threadsX), y = static_cast<int32_t>(groupsY * threadsY);
  return buffer.Write(device, GridHeader::Of(x, y, static_cast<int32_t>(threadsX), static_cast<int32_t>(threadsY),
                                             groupsY * threadsY == 1 ? 1 : 2));
}

Status FillBlockGridConstantBuffer(Device& device, ConstantBuffer& buffer, int32_t width, int32_t height,
                                   uint32_t dimensions, int32_t blockWidth, int32_t blockHeight) {
  // The sizes count threads, not groups: a width of 100 in blocks of 16 gives 6 groups.
  return buffer.Write(device, BlockGridConstants{GridHeader::Of(width, height, blockWidth, blockHeight, dimensions)});
}

}  // namespace zyl
