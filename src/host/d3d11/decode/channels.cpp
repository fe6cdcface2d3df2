#include "host/d3d11/decode/channels.h"

#include <algorithm>
#include <cstring>

#include "core/device.h"
#include "core/factory.h"
#include "host/common/entry_point.h"

namespace zyl {

HResult ExtensionChannelDx11::Create(Device& device, const dxx::CreateDecoderArgs& args) {
  const dxx::DecoderDescription& description = args.description;
  const uint32_t code = description.profile == profile::kExtensionChannel ? description.width : kLoaderParserCode;
  m_pParser = device.GetFactory().CreateFunctionParser(code);
  return m_pParser ? HResult::Ok : HResult::Fail;
}

void ExtensionChannelDx11::Destroy(Device& device) {
  if (m_pParser) std::exchange(m_pParser, nullptr)->Release(device);
}

HResult ExtensionChannelDx11::Extension(Device& device, const dxx::DecoderExtension* pCall) {
  if (!pCall || !m_pParser || !pCall->pInput) return HResult::Unexpected;
  // A job without resources need not name their subresources.
  dxx::ExtensionJob job;
  const size_t jobSize = pCall->resourceCount == 0 ? sizeof job.pJob : sizeof job;
  if (pCall->inputSize < jobSize) return HResult::Unexpected;
  std::memcpy(static_cast<void*>(&job), pCall->pInput, jobSize);
  if (pCall->resourceCount != 0 && (!pCall->pResources || !job.pSubresources)) return HResult::Unexpected;

  const HeapArray<Surface*> surfaces(pCall->resourceCount);
  if (surfaces.size() != pCall->resourceCount) return HResult::OutOfMemory;
  for (size_t i = 0; i < surfaces.size(); ++i) {
    surfaces[i] = SurfaceDxx::Find(pCall->pResources[i], job.pSubresources[i]);
    if (!surfaces[i]) return HResult::Unexpected;
  }
  return ToHResult(m_pParser->Dispatch(device, job.pJob, {surfaces.data(), surfaces.size()}));
}

HResult KolmChannelDx11::Extension(Device&, const dxx::DecoderExtension* pCall) {
  // Sharing buffers and volumes, and acquiring and releasing what is shared, take no work on this host.
  constexpr uint32_t kIdleFunctions[] = {0x3E80001, 0x3E80004, 0x3E80005, 0x3E80006};
  if (!pCall) return HResult::InvalidArgument;
  if (std::ranges::count(kIdleFunctions, pCall->function) != 0) return HResult::Ok;
  if (!pCall->pOutput) return HResult::InvalidArgument;
  return HResult::Fail;
}

HResult ShaderTestChannelDx11::Extension(Device& device, const dxx::DecoderExtension* pCall) {
  if (!pCall) return HResult::Fail;
  const VideoProcessNotice notice(device);
  if (!pCall->pResources || std::count(pCall->pResources, pCall->pResources + pCall->resourceCount, nullptr) != 0)
    return HResult::Fail;
  return m_runner.Run(device, pCall->function);
}

}  // namespace zyl
