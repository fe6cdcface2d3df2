/*
 * Packs shader constants into 256-byte blocks of a locked surface and binds each block by its
 * offset. `BeginConstants` must succeed before `WriteConstants`, which bumps `m_offset` past each
 * block. `NotifyFlush` unlocks the surface but leaves it at the back of the ring, so the front is
 * the one unused for longest.
 */
#include "core/cmd/sm4_const.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kRegisterSize = 16;
constexpr uint32_t kAlignment = 256;
// What the largest launch needs for both its stages.
constexpr uint32_t kLargestLaunch = 4 * kAlignment;

// One past the highest index, not the number of entries: indices 0 and 9 give 10 registers, hence
// 160 bytes. An empty list gives 0.
uint32_t MaxConstantRegister(std::span<const ShaderConstant> constants) {
  uint32_t count = 0;
  for (const ShaderConstant& constant : constants) count = std::max(count, constant.index + 1);
  return count;
}

uint32_t SizeOf(std::span<const ShaderConstant> constants) { return MaxConstantRegister(constants) * kRegisterSize; }

}  // namespace

SM4Const::~SM4Const() { ZYL_CHECK(m_ring.empty()); }

Status SM4Const::BeginConstants(Device& device, uint32_t sessionSize) {
  if (m_pCurrent) {
    // Set before the flush, because `NotifyFlush` retires the surface of an open session only when
    // it finds this flag. If the flush has cleared `m_pCurrent`, the code below takes another
    // surface.
    m_needsNewBuffer = MustRetireCurrent(device, sessionSize);
    if (m_needsNewBuffer) device.GetGraphicsCmdBuf().Flush();
    if (m_pCurrent) return Status::Ok;
  }

  const Status status = TakeNextSurface(device);
  if (status != Status::Ok) {
    // Also drops a new surface that joined the ring but could not be locked.
    ReleaseList();
    return status;
  }
  m_pCurrent = m_ring.back().get();
  std::memset(m_pCurrent->GetPlane()->GetCpuAddress(), 0, kAlignment);
  return Status::Ok;
}

// The host submits by itself when its command buffer is full, which must not happen to a locked surface.
bool SM4Const::MustRetireCurrent(Device& device, uint32_t sessionSize) const {
  // A count of 0 free entries does not force a flush. For the space test, a plane of 18432 bytes
  // still passes at offset 17408 (17408 + 1024 = 18432) but not at 17664.
  const uint32_t freeEntries = device.GetGraphicsCmdBuf().GetService().GetFreeEntries();
  return (freeEntries != 0 && freeEntries < sessionSize) ||
         m_offset + kLargestLaunch > m_pCurrent->GetPlane()->GetSize();
}

// Leaves a locked surface at the back of the ring.
Status SM4Const::TakeNextSurface(Device& device) {
  // Only the front is tried, without waiting. If it is still busy, the ring grows by one surface.
  if (!m_ring.empty() && m_ring.front()->Lock(device, lock_flag::kDoNotWait) == Status::Ok) {
    std::rotate(m_ring.begin(), m_ring.begin() + 1, m_ring.end());
    return Status::Ok;
  }

  SurfacePtr surface = MakeSurface(device, kAlignment, 2 * CmdBufSrv::kConstRows, SurfaceFormatId::X8,
                                   {.pool = MemoryPool::PreferSystem, .usage = SurfaceUsage::Dynamic});
  if (!surface) return Status::Fail;
  return m_ring.emplace_back(std::move(surface))->Lock(device, 0);
}

Status SM4Const::WriteConstants(Device& device, std::span<const ShaderConstant> constants,
                                std::span<const ShaderConstant> vsConstants) {
  if (!m_pCurrent) return Status::Fail;
  const Plane& plane = *m_pCurrent->GetPlane();
  const uint32_t size = SizeOf(constants);
  const uint32_t vsSize = SizeOf(vsConstants);
  // Both blocks are checked before either is written, so a failure moves no offset and binds
  // nothing. Sizes of 160 and 320 bytes need 256 + 512 = 768.
  if (m_offset + AlignUp(size, kAlignment) + AlignUp(vsSize, kAlignment) > plane.GetSize()) return Status::Fail;

  if (!constants.empty()) plane.SetupAsComputeConstBuffer(device, size, ScatterConstants(constants, size), 0);
  if (!vsConstants.empty()) plane.SetupAsSm4VSConst(device, vsSize, ScatterConstants(vsConstants, vsSize));
  return Status::Ok;
}

uint32_t SM4Const::ScatterConstants(std::span<const ShaderConstant> constants, uint32_t size) {
  const uint32_t offset = std::exchange(m_offset, m_offset + AlignUp(size, kAlignment));
  uint8_t* block = m_pCurrent->GetPlane()->GetCpuAddress() + offset;
  // `size` covers the highest index, so no copy passes the block's end. If an index occurs twice,
  // the later entry wins.
  for (const ShaderConstant& constant : constants) {
    const float values[] = {constant.x, constant.y, constant.z, constant.w};
    std::memcpy(block + constant.index * kRegisterSize, values, kRegisterSize);
  }
  return offset;
}

void SM4Const::NotifyFlush(Device& device, bool inSession) {
  if (!m_pCurrent || (inSession && !m_needsNewBuffer)) return;
  static_cast<void>(std::exchange(m_pCurrent, nullptr)->Unlock(device));
  m_offset = 0;
  m_needsNewBuffer = false;
}

void SM4Const::ReleaseList() {
  // `m_pCurrent` does not own its surface, so it must not outlive the ring's entries.
  m_pCurrent = nullptr;
  m_offset = 0;
  m_ring.clear();
}

}  // namespace zyl
