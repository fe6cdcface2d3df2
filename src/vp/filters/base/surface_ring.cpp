#include "vp/filters/base/surface_ring.h"

#include <algorithm>

#include "runtime/check.h"

namespace zyl {

Status RingSurfaceBuffer::AddSurfaceEx(Device& device, Size size, SurfaceFormatId format) {
  const auto capacity = static_cast<uint32_t>(m_slots.size());
  if (!ZYL_CHECK(m_slots[m_next].Ensure(device, size, format), "Error creating surface!")) {
    m_count = std::min(m_count, capacity - 1);  // a full ring has just lost its oldest picture
    return Status::Fail;
  }
  m_next = (m_next + 1) % capacity;
  m_count = std::min(m_count + 1, capacity);
  return Status::Ok;
}

Surface* RingSurfaceBuffer::Get(uint32_t age) const {
  return age < m_count ? m_slots[(m_next + m_slots.size() - 1 - age) % m_slots.size()].Get() : nullptr;
}

void RingSurfaceBuffer::Reset() {
  m_next = 0;
  m_count = 0;
}

void RingSurfaceBuffer::ReleaseResources(Device& device) {
  for (WorkSurface& slot : m_slots) slot.ReleaseResources(device);
  Reset();
}

Status FrameQueue::Execute(Device& device, const Surface& frame, bool newFrame) {
  if (newFrame && !ZYL_CHECK(m_ring.AddSurface(device, frame) == Status::Ok)) return Status::Fail;
  m_wasNew <<= 1;
  m_wasNew[0] = newFrame;
  m_historyCount = std::min(m_historyCount + 1, kHistory);
  return Status::Ok;
}

Surface* FrameQueue::GetFrame(int32_t offset) const {
  return offset > 0 ? nullptr : m_ring.Get(0u - static_cast<uint32_t>(offset));
}

Surface* FrameQueue::GetUniqueFrame(int32_t offset) const {
  if (offset > 0 || GetCount() == 0) return nullptr;

  const uint32_t outputFrames = 0u - static_cast<uint32_t>(offset);
  const uint32_t oldest = GetCount() - 1;
  if (outputFrames >= m_historyCount) return m_ring.Get(oldest);
  const auto newFramesSince = static_cast<uint32_t>((m_wasNew << (kHistory - outputFrames)).count());
  return m_ring.Get(std::min(newFramesSince, oldest));
}

void FrameQueue::Reset() {
  m_ring.Reset();
  m_historyCount = 0;
}

void FrameQueue::ReleaseResources(Device& device) {
  m_ring.ReleaseResources(device);
  Reset();
}

}  // namespace zyl
