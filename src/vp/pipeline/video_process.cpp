#include "vp/pipeline/video_process.h"

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/factory.h"

namespace zyl {

Status VideoProcess::Initialize(Device& device, const VideoBltTarget& target) {
  const Factory& factory = device.GetFactory();
  m_creationTag = target.engineTag;

  if (!m_deinterlacer.GetOrCreate([&] { return factory.CreateDeinterlacer(); })) return Status::Fail;
  ZYL_TRY(m_deinterlacer->Initialize(device));
  if (!m_substreamBlend.GetOrCreate([&] { return factory.CreateSubstreamBlendFilter(device); })) return Status::Fail;
  if (!m_pIdentityToken) m_pIdentityToken = device.GetValueList().Register(0);
  m_yuy2ToNv12.GetOrCreate([&] { return factory.CreateYuy2ToNv12Filter(); });

  device.GetPavoManager().OnFirstVideoBlt(device);
  return Status::Ok;
}

void VideoProcess::ReleaseResources(Device& device) {
  ReleaseAll(device, m_deinterlacer, m_substreamBlend, m_filterManager, m_yuy2ToNv12, m_sharedServices);
  device.GetValueList().Unregister(m_pIdentityToken);
  m_pIdentityToken = nullptr;
  m_pCapabilities.reset();
}

Status VideoProcess::SetDestination(Surface* destination) {
  if (!destination) return Status::Fail;
  m_pDestination = destination;
  return Status::Ok;
}

VpCapabilities* VideoProcess::GetVpCaps(Device& device) {
  if (!m_pCapabilities) m_pCapabilities = device.GetFactory().CreateProcAmpCaps();
  return m_pCapabilities.get();
}

}  // namespace zyl
