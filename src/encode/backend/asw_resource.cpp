#include "encode/backend/asw_resource.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "encode/backend/engine_resource.h"
#include "encode/backend/output_handler.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr BufferRequest kSessionRequest{
    .pool = MemoryPool::Visible, .flags = surface_flag::kUsePool, .alignment = 256, .usage = SurfaceUsage::Default};
constexpr BufferRequest kContextRequest{
    .pool = MemoryPool::Cached, .flags = surface_flag::kUsePool, .alignment = 256, .usage = SurfaceUsage::Dynamic};

}  // namespace

const SarnAswEngine* SelectSarnAswEngine(const SarnConfig& config, bool hevc) {
  if (config.IsOrva2Engine()) return hevc ? &kOrva2AswHevc : &kOrva2AswH264;
  if (config.IsOrva3Engine()) return hevc ? &kOrva3AswHevc : &kOrva3AswH264;
  return nullptr;
}

std::unique_ptr<SarnAswResource> SarnAswResource::Create(const SarnAswEngine& row, uint32_t perOutputSize) {
  return Make<SarnAswResource>(row, perOutputSize);
}

SarnAswResource::~SarnAswResource() {
  ZYL_CHECK(!m_pSessionBuffer && !m_pContextBuffer, "Some resources are not released when destroy SarnResource.");
}

Status SarnAswResource::CreateBuffers(Device& device, uint32_t outputs) {
  ZYL_TRY(CreateLinearBuffer(device, kSessionBufferSize, kSessionRequest, m_pSessionBuffer));
  m_contextBufferSize = m_perOutputSize * outputs;
  ZYL_TRY(CreateLinearBuffer(device, m_contextBufferSize, kContextRequest, m_pContextBuffer));
  ZYL_TRY(m_pContextBuffer->Lock(device, 0));
  m_pContext = m_pContextBuffer->GetPlane() ? m_pContextBuffer->GetPlane()->GetCpuAddress() : nullptr;
  return Status::Ok;
}

void SarnAswResource::DestroyResources(Device& device) {
  if (m_pContextBuffer && m_pContextBuffer->IsLocked()) static_cast<void>(m_pContextBuffer->Unlock(device));
  m_pContextBuffer.reset();
  m_pContext = nullptr;
  m_pSessionBuffer.reset();
}

Status SarnAswResource::CreateBuffer(Device& device, uint32_t size, Surface*& pBuffer) {
  SurfacePtr pMade;
  const Status status = CreateLinearBuffer(device, size, kSessionRequest, pMade);
  pBuffer = pMade.release();
  return status;
}

std::unique_ptr<SarnCommandPacker> SarnAswResource::CreateCommandPacker() { return Make<VideoCoreAswPacker>(m_row); }

}  // namespace zyl
