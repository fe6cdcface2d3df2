#include "compute/kernel_launch.h"

#include <array>

#include "compute/object_manager.h"
#include "compute/programs/kernel.h"
#include "compute/queues/command_queue.h"

namespace zyl {
namespace {

uint32_t IndexInSample(const Plane& plane) {
  uint32_t index = 0;
  while (index < Sample::kMaxPlanes && plane.GetSample().GetPlane(index) != &plane) ++index;
  return index;
}

// The plane at the same place in the surface's frame.
Plane* FramePlaneOf(const PlaneRef& plane) {
  return plane ? plane->GetSurface().GetPlane(IndexInSample(*plane)) : nullptr;
}

// Sets one argument after another. Planes are bound as they are, without memory objects: they outlive the launch.
class ArgumentSetter {
 public:
  explicit ArgumentSetter(KolmKernel& kernel) : m_kernel(kernel) {}

  cl::Error operator()(std::span<const std::byte> value) { return Set(Low32(value.size()), value.data()); }
  cl::Error operator()(const LocalArgument& local) { return Set(local.bytes, nullptr); }

  cl::Error operator()(const ImageArgument& image) {
    Plane* pPlane = FramePlaneOf(image.plane);
    if (!pPlane) return cl::Error::InvalidMemObject;
    return m_kernel.SetPlaneAsImage(m_index++, *pPlane, image.format);
  }

  cl::Error operator()(const BufferArgument& buffer) {
    const Plane* pPlane = FramePlaneOf(buffer.plane);
    if (!pPlane) return cl::Error::InvalidMemObject;
    return m_kernel.SetPlaneAsBuffer(m_index++, *pPlane);
  }

 private:
  cl::Error Set(uint32_t size, const void* pValue) { return m_kernel.SetArg(m_index++, size, pValue); }

  KolmKernel& m_kernel;
  uint32_t m_index = 0;
};

}  // namespace

Status detail::LaunchKernel(Device& device, KernelId id, std::span<const LaunchArgument> arguments,
                            const WorkSize& work) {
  MoravelKolmObjectManager& manager = MoravelKolmObjectManager::Of(device);
  KolmCommandQueue* pQueue = manager.GetQueue(device);
  KolmKernel* pKernel = pQueue ? manager.GetKernel(device, id) : nullptr;
  if (!pKernel) return Status::Fail;

  ArgumentSetter setter(*pKernel);
  for (const LaunchArgument& argument : arguments)
    if (std::visit(setter, argument) != cl::Error::Ok) return Status::Fail;
  return ToStatus(pKernel->EnqueueNDRange(*pQueue, ToNDRange(work), {}) == cl::Error::Ok);
}

Status FlushKernels(Device& device) {
  KolmCommandQueue* pQueue = MoravelKolmObjectManager::Of(device).GetQueue(device);
  return ToStatus(pQueue && pQueue->Flush() == cl::Error::Ok);
}

}  // namespace zyl
