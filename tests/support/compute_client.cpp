/*
 * A small compute client for tests, which sends each request as a record over one host channel.
 * The constructor obtains a device, then a context on it, then a queue in that context, and the
 * other creators build on these. Objects are kept in a list with the function that releases each,
 * and the destructor empties that list. Failures during setup throw through Must, whereas Launch
 * hands its error back for the test to judge.
 */
#include "support/compute_client.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "zyl/decode_profiles.h"

namespace zyl::test {

using cl::Function;

ComputeClient::ComputeClient(sim::Host& host, uint64_t queueProperties)
    : m_pChannel(host.OpenChannel(profile::kComputeChannel)) {
  Must(Call(Function::GetDeviceIds,
            cl::GetDeviceIdsCall{
                .platform = cl::kPlatform, .type = cl::DeviceType::Gpu, .capacity = 1, .pDevices = &device}));
  Keep(device);
  context = Create(Function::CreateContext, cl::CreateContextCall{.deviceCount = 1, .pDevices = &device});
  queue = CreateQueue(queueProperties);
}

ComputeClient::~ComputeClient() {
  while (!m_kept.empty()) Release(m_kept.front().first);
}

void ComputeClient::Must(cl::Error error) {
  if (error != cl::Error::Ok) throw std::runtime_error("compute error " + std::to_string(static_cast<int>(error)));
}

HResult ComputeClient::Send(Function function, std::span<uint8_t> record, std::vector<sim::HostSurface*> surfaces) {
  return m_pChannel->Call(
      {.function = static_cast<uint32_t>(function), .arguments = record, .surfaces = std::move(surfaces)});
}

// The object must be one that is still kept, since the search result is used unchecked. The
// function is copied before the erase invalidates the entry, and the entry goes before the call,
// so a release that throws is not tried again.
void ComputeClient::Release(void* pKept) {
  const auto kept = std::ranges::find(m_kept, pKept, &std::pair<void*, Function>::first);
  const Function release = kept->second;
  m_kept.erase(kept);
  Must(Call(release, cl::ObjectCall<void>{.pObject = pKept}));
}

KolmCommandQueue* ComputeClient::CreateQueue(uint64_t properties) {
  return Create(Function::CreateCommandQueue,
                cl::CreateCommandQueueCall{.pContext = context, .properties = properties});
}

KolmImage* ComputeClient::CreateBuffer(uint64_t size, const void* pData, uint64_t flags) {
  // The runtime reads the host pointer only under a flag that says so, and the caller need not
  // remember to set it.
  if (pData) flags |= cl::mem_flag::kCopyHostPtr;
  return Create(Function::CreateBuffer,
                cl::CreateBufferCall{.pContext = context, .flags = flags, .size = size, .pHostData = pData});
}

KolmImage* ComputeClient::CreateImage(cl::ImageFormat format, uint64_t width, uint64_t height, uint32_t privateFlags) {
  const cl::ImageDesc desc{cl::MemType::Image2d, width, height};
  // Only a request with private flags takes the tiled call. Both calls pass the addresses of the
  // local format and description, which last until the call returns.
  if (privateFlags == 0)
    return Create(Function::CreateImage, cl::CreateImageCall{.pContext = context, .pFormat = &format, .pDesc = &desc});
  return Create(
      Function::CreateTiledImage,
      cl::CreateTiledImageCall{.pContext = context, .pFormat = &format, .pDesc = &desc, .privateFlags = privateFlags});
}

KolmProgram* ComputeClient::CreateProgram(std::span<const std::byte> binary) {
  // The call expects arrays of lengths and of pointers, with one entry for each device. There is
  // one device, so the address of a single variable serves as each array.
  const uint64_t length = binary.size();
  const void* pBinary = binary.data();
  return Create(Function::CreateProgramWithBinary,
                cl::CreateProgramWithBinaryCall{.pContext = context, .pLengths = &length, .pBinaries = &pBinary});
}

KolmKernel* ComputeClient::BuildKernel(std::span<const std::byte> binary, const char* name) {
  KolmProgram* pProgram = CreateProgram(binary);
  // The build has to come first, because a kernel can only be created from a program that has been
  // built.
  Must(Call(Function::BuildProgram, cl::ObjectCall<KolmProgram>{.pObject = pProgram}));
  return Create(Function::CreateKernel, cl::CreateKernelCall{.pProgram = pProgram, .pName = name});
}

// The number of dimensions comes from `global`, so a `local` that is not empty needs as many
// entries. An empty one is passed as null, which leaves the choice of group size to the runtime.
cl::Error ComputeClient::Launch(KolmKernel* pKernel, const std::vector<uint64_t>& global,
                                const std::vector<uint64_t>& local, const cl::Events& events) {
  return Call(Function::EnqueueNdRangeKernel, cl::NdRangeCall{.pQueue = queue,
                                                              .pKernel = pKernel,
                                                              .dimensions = static_cast<uint32_t>(global.size()),
                                                              .pGlobalSize = global.data(),
                                                              .pLocalSize = local.empty() ? nullptr : local.data(),
                                                              .events = events});
}

}  // namespace zyl::test

// Defined in the namespace of Error, where GoogleTest finds it by argument-dependent lookup, so
// failed expectations show the error's number.
void zyl::cl::PrintTo(Error error, std::ostream* pStream) { *pStream << static_cast<int>(error); }
