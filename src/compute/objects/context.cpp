/*
 * Creates contexts and finds the driver's own kernels for them. Create readies the shader manager
 * and the shader timer before it makes the object; the ring's surface comes last, and if that
 * fails, the new context is dropped with its reference.
 */
#include "compute/objects/context.h"

#include "compute/object_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/shading/shader_manager.h"
#include "runtime/check.h"

namespace zyl {

Created<KolmContext> KolmContext::Create(const cl::CreateContextCall& call) {
  ZYL_CHECK(!call.pProperties, "Context properties are not implemented");
  ZYL_CHECK(call.deviceCount == 1, "Context with multiple devices is not supported");
  ZYL_CHECK(!call.pNotify, "Context callback function is not implemented");
  // User data without a callback to receive it is refused.
  ZYL_TRY(Require(call.pDevices && call.deviceCount != 0 && (call.pNotify || !call.pUserData)));
  ZYL_TRY(Require(call.pDevices[0]));
  return Create(*call.pDevices[0]);
}

Created<KolmContext> KolmContext::Create(KolmInfo& info) {
  Device& device = info.GetDevice();
  if (ShaderManager::Of(device).AllocateResources(device) != Status::Ok) return cl::Error::OutOfResources;
  // Events and the constant ring tell by time stamps how far the GPU is.
  if (device.GetPerformance().StartShaderTimer(device) != Status::Ok) return cl::Error::OutOfResources;

  Ref<KolmContext> context = MakeObject<KolmContext>(info);
  if (!context) return cl::Error::OutOfHostMemory;
  if (context->m_constants.Create() != Status::Ok) return cl::Error::OutOfResources;
  return context;
}

KolmKernel* KolmContext::GetUtilityKernel(KernelId id) const {
  MoravelKolmObjectManager& manager = MoravelKolmObjectManager::Of(m_device);
  // The manager's kernels belong to the manager's context, so only that context may ask.
  // GetContext makes it if there is none yet.
  ZYL_CHECK(manager.GetContext(m_device) == this, "Multiple KOLM contexts within ZYL are not supported");
  return manager.GetKernel(m_device, id);
}

}  // namespace zyl
