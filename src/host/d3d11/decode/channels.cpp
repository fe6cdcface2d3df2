/*
 * Turns the decoder extension call into work for a function parser, the compute runtime or a
 * shader test. Each channel checks the call's pointers, resolves its resources to surfaces where
 * it needs them, and returns the outcome as an HResult. The function parser is picked in Create
 * and kept until Destroy, so Extension works only between the two.
 */
#include "host/d3d11/decode/channels.h"

#include <algorithm>
#include <cstring>

#include "compute/channel/host_channels.h"
#include "core/device.h"
#include "core/factory.h"
#include "host/common/entry_point.h"

namespace zyl {

HResult ExtensionChannelDx11::Create(Device& device, const dxx::CreateDecoderArgs& args) {
  const dxx::DecoderDescription& description = args.description;
  // For the extension-channel profile the width is no picture size but the code of the function
  // parser to open. Any other profile gets the loader's parser.
  const uint32_t code = description.profile == profile::kExtensionChannel ? description.width : kLoaderParserCode;
  // Asking first keeps an unknown code, which is a plain failure, apart from a parser that could
  // not be created.
  if (!device.GetFactory().ServesFunctionCode(code)) return HResult::Fail;
  m_pParser = device.GetFactory().CreateFunctionParser(code);
  return m_pParser ? HResult::Ok : HResult::OutOfMemory;
}

void ExtensionChannelDx11::Destroy(Device& device) {
  // The member is emptied before the release, so a second Destroy does nothing and a later
  // Extension is refused.
  if (m_pParser) std::exchange(m_pParser, nullptr)->Release(device);
}

HResult ExtensionChannelDx11::Extension(Device& device, const dxx::DecoderExtension* pCall) {
  if (!pCall || !m_pParser || !pCall->pInput) return HResult::Unexpected;
  // A job without resources need not name their subresources.
  dxx::ExtensionCallInput job;
  // Without resources the input may end after the job pointer, so only that much is required and
  // copied.
  const size_t jobSize = pCall->resourceCount == 0 ? sizeof job.pJob : sizeof job;
  if (pCall->inputSize < jobSize) return HResult::Unexpected;
  std::memcpy(static_cast<void*>(&job), pCall->pInput, jobSize);
  if (pCall->resourceCount != 0 && (!pCall->pResources || !job.pSubresources)) return HResult::Unexpected;

  // Most calls name a few surfaces, and then cost no allocation.
  constexpr size_t kSurfacesInPlace = 16;
  ShortArray<Surface*, kSurfacesInPlace> surfaces(pCall->resourceCount);
  // A size other than the one asked for means that the array could not be allocated.
  if (surfaces.size() != pCall->resourceCount) return HResult::OutOfMemory;
  for (size_t i = 0; i < surfaces.size(); ++i) {
    // Resources and subresources are parallel arrays, paired by index. One pair without a surface
    // rejects the whole call before anything is dispatched.
    surfaces[i] = SurfaceDxx::Find(pCall->pResources[i], job.pSubresources[i]);
    if (!surfaces[i]) return HResult::Unexpected;
  }
  return ToHResult(m_pParser->Dispatch(device, job.pJob, {surfaces.data(), surfaces.size()}));
}

HResult KolmChannelDx11::Extension(Device& device, const dxx::DecoderExtension* pCall) {
  if (!pCall) return HResult::InvalidArgument;
  D3d11ComputeCall call{cl::Function{pCall->function}, pCall->pOutput, pCall->outputSize};
  // Surfaces can be looked up only if the call names exactly one resource; the function then
  // chooses among its subresources. The lambda keeps the pointer to the call, so it must not be
  // used after this method returns.
  if (pCall->resourceCount == 1 && pCall->pResources)
    call.findSurface = [pCall](uint32_t subresource) { return SurfaceDxx::Find(pCall->pResources[0], subresource); };
  return RunD3d11ComputeCall(device, call);
}

HResult ShaderTestChannelDx11::Extension(Device& device, const dxx::DecoderExtension* pCall) {
  if (!pCall) return HResult::Fail;
  const VideoProcessNotice notice(device);
  // A missing array is refused even with a count of zero, and so is a null entry, so the runner
  // gets no null surfaces.
  if (!pCall->pResources || std::count(pCall->pResources, pCall->pResources + pCall->resourceCount, nullptr) != 0)
    return HResult::Fail;
  const std::vector<Surface*> surfaces(pCall->pResources, pCall->pResources + pCall->resourceCount);
  return m_runner.Run(device, pCall->function, surfaces, pCall->pInput);
}

}  // namespace zyl
