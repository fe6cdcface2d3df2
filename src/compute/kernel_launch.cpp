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

// Sets one argument after another, and keeps the images that it makes of planes until the launch has them.
class ArgumentSetter {
 public:
  ArgumentSetter(KolmContext& context, KolmKernel& kernel) : m_context(context), m_kernel(kernel) {}

  cl::Error operator()(std::span<const std::byte> value) { return Set(Low32(value.size()), value.data()); }
  cl::Error operator()(const LocalArgument& local) { return Set(local.bytes, nullptr); }

  cl::Error operator()(const ImageArgument& image) {
    if (!image.plane) return cl::Error::InvalidMemObject;
    return Set(KolmImage::CreateForSurfacePlane(m_context, image.plane->GetSurface(), IndexInSample(*image.plane),
                                                image.format));
  }

  // Bound as the plane at the same place in the surface's frame, as an image argument is.
  cl::Error operator()(const BufferArgument& buffer) {
    const Plane* pPlane = buffer.plane ? buffer.plane->GetSurface().GetPlane(IndexInSample(*buffer.plane)) : nullptr;
    if (!pPlane) return cl::Error::InvalidMemObject;
    return m_kernel.SetPlaneAsBuffer(m_index++, *pPlane);
  }

 private:
  cl::Error Set(uint32_t size, const void* pValue) { return m_kernel.SetArg(m_index++, size, pValue); }

  cl::Error Set(Ref<KolmImage> image) {
    if (m_imageCount == m_images.size()) return cl::Error::InvalidKernelArgs;
    m_images[m_imageCount] = std::move(image);
    const KolmImage* pImage = m_images[m_imageCount++].get();
    return Set(sizeof(void*), &pImage);
  }

  KolmContext& m_context;
  KolmKernel& m_kernel;
  uint32_t m_index = 0;
  std::array<Ref<KolmImage>, kMaxKernelArguments> m_images{};
  size_t m_imageCount = 0;
};

}  // namespace

Status detail::LaunchKernel(Device& device, KernelId id, std::span<const LaunchArgument> arguments,
                            const WorkSize& work) {
  MoravelKolmObjectManager& manager = MoravelKolmObjectManager::Of(device);
  KolmCommandQueue* pQueue = manager.GetQueue(device);
  KolmKernel* pKernel = pQueue ? manager.GetKernel(device, id) : nullptr;
  if (!pKernel) return Status::Fail;

  ArgumentSetter setter(pQueue->GetContext(), *pKernel);
  for (const LaunchArgument& argument : arguments)
    if (std::visit(setter, argument) != cl::Error::Ok) return Status::Fail;
  return ToStatus(pKernel->EnqueueNDRange(*pQueue, ToNDRange(work), {}) == cl::Error::Ok);
}

Status FlushKernels(Device& device) {
  KolmCommandQueue* pQueue = MoravelKolmObjectManager::Of(device).GetQueue(device);
  return ToStatus(pQueue && pQueue->Flush() == cl::Error::Ok);
}

}  // namespace zyl
