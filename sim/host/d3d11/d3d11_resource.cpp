/*
 * Creates a resource in the driver and backs each subresource with video memory. For each one the
 * driver first states size, alignment and allowed tilings, the host allocates a picture to match,
 * and then it tells the driver address, pitch and layout. Destroy serves both the destructor and a
 * failed constructor, so it copes with a resource that is only partly built.
 */
#include "sim/host/d3d11/d3d11_resource.h"

#include <bit>

#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/d3d11/formats.h"
#include "sim/host/host.h"

namespace zyl::sim {
namespace {

using Funcs = ZylDxxDeviceFuncs;

constexpr uint32_t kFirstSwizzledFamily = 141;

Format MemoryLayoutOf(const dxx::CreateResourceInput& description) {
  // A format without a known layout is laid out as bytes, or as 32-bit units when the resource is
  // a driver buffer.
  if (auto layout = LayoutOf(description.format)) return *layout;
  return description.bufferType == dxx::BufferType::None ? Format::R8 : Format::R32;
}

}  // namespace

D3d11Resource::D3d11Resource(D3d11Device& device, dxx::CreateResourceInput description, uint32_t allowedTiling)
    : m_device(device), m_description(description) {
  // Registered first, because the handle travels to the driver inside the description.
  m_description.resource = device.AddResource(*this);
  try {
    ThrowIfFailed(device.Call(&Funcs::createResource, &m_description, &m_created), "create a resource");
    while (SubresourceCount() < m_description.subresourceCount) AddSubresource(allowedTiling);
  } catch (...) {
    // The destructor won't run for a constructor that throws, so the cleanup happens here.
    Destroy();
    throw;
  }
}

void D3d11Resource::AddSubresource(uint32_t allowedTiling) {
  const dxx::CreateSubresourceInput input{.pParent = Surface(),
                                          .subresource = SubresourceCount(),
                                          .width = m_description.width,
                                          .height = m_description.height,
                                          .allowedTiling = allowedTiling};
  dxx::CreateSubresourceOutput output;
  ThrowIfFailed(m_device.Call(&Funcs::createSubresource, &input, &output), "create a subresource");

  Kernel& kernel = m_device.GetKernel();
  // The entry is added as soon as the driver has its subresource, so that Destroy counts it even
  // if a later step throws.
  auto& pPicture = m_subresources.emplace_back().pPicture;
  pPicture = std::make_unique<VideoPicture>(kernel, MemoryLayoutOf(m_description), input.width, input.height,
                                            output.allocationSize, output.alignment);

  dxx::SubresourceState state{.pResource = Surface(),
                              .subresource = input.subresource,
                              .allocation = pPicture->Handle(),
                              .gpuAddress = pPicture->Address(),
                              .pitch = pPicture->Pitch(),
                              .paddedHeight = pPicture->PaddedHeight(),
                              .hostValue = pPicture->Handle()};
  // Takes the lowest allowed mode: a mask of 0b1100 gives 2, and kLinearOnly gives 0. An empty
  // mask is handled apart, since countr_zero would return 32 for it.
  const uint32_t mode = output.allowedTiling == 0 ? 0 : std::countr_zero(output.allowedTiling);
  // Newer families take the mode in the tile info fields, for luma and chroma alike; older ones in
  // tileMode.
  if (kernel.GetChip().family >= kFirstSwizzledFamily) {
    state.tileInfo = state.chromaTileInfo = mode;
  } else {
    state.tileMode = mode;
  }
  ThrowIfFailed(m_device.Call(&Funcs::updateSubresourceState, &state), "lay a subresource out");
}

void D3d11Resource::Destroy() {
  if (Surface()) {
    // Runs from the last subresource down to 1: three of them give 2, then 1. Number 0 gets no
    // call of its own and is left to destroyResource.
    for (uint32_t index = SubresourceCount(); index-- > 1;) m_device.Call(&Funcs::destroySubresource, Surface(), index);
    m_device.Call(&Funcs::destroyResource, Surface());
  }
  // Checked after the driver's teardown, so locks and accesses that it closes on the way out
  // aren't reported.
  for (const Subresource& subresource : m_subresources) {
    if (subresource.locks != 0) m_device.Fault("a resource was destroyed while it was locked");
    if (subresource.accesses != 0) m_device.Fault("a resource was destroyed while an access to it was open");
  }
  // Comes last, so callbacks made during the teardown can still look the handle up.
  m_device.RemoveResource(Handle());
}

}  // namespace zyl::sim
