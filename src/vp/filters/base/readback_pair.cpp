#include "vp/filters/base/readback_pair.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "runtime/check.h"

namespace zyl {

ReadbackPair::~ReadbackPair() {
  for (const WorkSurface& buffer : m_buffers) ZYL_CHECK(!buffer);
}

Status ReadbackPair::Allocate(Device& device, Size size, SurfaceFormatId format, const char* pCreateMessage,
                              const char* pLockMessage0, const char* pLockMessage1) {
  ReleaseResources(device);
  for (WorkSurface& buffer : m_buffers) {
    if (!ZYL_CHECK(buffer.Ensure(device, size, format, kCpuVisible), pCreateMessage)) {
      ReleaseResources(device);
      return Status::Fail;
    }
  }
  for (uint32_t index : {0u, 1u}) {
    const Status status = m_buffers[index]->Lock(device, 0);
    if (!ZYL_CHECK(status == Status::Ok, index == 0 ? pLockMessage0 : pLockMessage1)) {
      ReleaseResources(device);
      return status;
    }
  }
  return Status::Ok;
}

Status ReadbackPair::AllocateCleared(Device& device, Size size, SurfaceFormatId format, const Messages& messages) {
  ReleaseResources(device);
  const auto fail = [&](Status status, const char* pMessage) {
    ZYL_REPORT(pMessage);
    ReleaseResources(device);
    return status;
  };
  for (uint32_t index : {0u, 1u}) {
    if (!m_buffers[index].Ensure(device, size, format, kCpuVisible)) return fail(Status::Fail, messages.create[index]);
    if (const Status status = device.GetBltSrv().FillSurface(device, *m_buffers[index], 0); status != Status::Ok)
      return fail(status, messages.fill[index]);
  }
  for (uint32_t index : {0u, 1u})
    if (const Status status = m_buffers[index]->Lock(device, 0); status != Status::Ok)
      return fail(status, messages.lock[index]);
  m_written = {true, true};
  return Status::Ok;
}

void ReadbackPair::ReleaseResources(Device& device) {
  for (WorkSurface& buffer : m_buffers) {
    if (buffer && buffer->IsLocked()) static_cast<void>(buffer->Unlock(device));
    buffer.ReleaseResources(device);
  }
  m_written = {};
  m_round = 1;
}

Status ReadbackPair::Clear(Device& device) {
  for (uint32_t index : {0u, 1u}) {
    ZYL_TRY(device.GetBltSrv().FillSurface(device, *m_buffers[index], 0));
    m_written[index] = true;
  }
  return Status::Ok;
}

void ReadbackPair::Advance(bool written) {
  m_written[m_round & 1] = written;
  ++m_round;
}

}  // namespace zyl
