/*
 * Turns a plane into the descriptors and register writes through which the GPU reaches it. Buffer
 * roles combine the plane's address with the words in m_traits, while images get their descriptor
 * from the subclass's DescribeImage; both then go, with the plane's allocation, to the device's
 * constant manager. Colour targets and cache synchronisation are written to the graphics command
 * buffer, and video buffer addresses to the command buffer of the decode engine. Textures, targets
 * and synchronisations are described by a setup struct first, so that they can be compared with
 * one kept earlier.
 */
#include "gpu/planes/gpu_plane.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "gpu/planes/format_codes.h"
#include "gpu/shading/shader_manager.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kBlockSize = 256;  // of constant buffers and of cache synchronisation

// The upper half of a buffer descriptor's second word.
constexpr uint32_t Stride(uint32_t bytes) { return Field(bytes, 16, 14); }
// Bit 31 lies above the stride field, which takes bits 16 to 29 of the same word.
constexpr uint32_t kInterleavedByThread = 0x80000000;

// The second word is shared: address bits 32 to 47 fill its lower half, so strideWord must leave
// those 16 bits clear, and address bits from 48 up are dropped.
constexpr BufferDescriptor DescribeBuffer(uint64_t address, uint32_t strideWord, uint32_t records,
                                          uint32_t formatWord) {
  return {Low32(address), Bits(address, 32, 16) | strideWord, records, formatWord};
}

// Only a texture can have an interleaved format. Such a plane is written as plain elements.
PlaneFormat WritableFormatOf(PlaneFormat format) {
  if (format == PlaneFormat::R8Interleaved) return PlaneFormat::R8;
  return format == PlaneFormat::Rg8Interleaved ? PlaneFormat::Rg8 : format;
}

ConstantManager& GetConstantManager(Device& device) {
  ShaderManager& shaders = ShaderManager::Of(device);
  // A failure here has already failed the load of the shader that the binding is for.
  static_cast<void>(shaders.AllocateResources(device));
  return shaders.GetConstantManager();
}

// Needed for compute writes only, where the channel order has to be part of the image descriptor.
// For Bgra the first and third channels change places.
Swizzle GetSwizzle(ChannelOrder order) {
  if (order == ChannelOrder::Rgba) return kSwizzleXyzw;
  if (order == ChannelOrder::Bgra) return kSwizzleZyxw;
  return {Channel::Zero, Channel::X, Channel::X, Channel::X};
}

}  // namespace

Status GpuPlane::BindAsTexture(Device& device, uint32_t slot, const TextureView& view) const {
  ConstantManager& constants = GetConstantManager(device);
  // A border colour goes into the device's table as its sampler is made, so that such a sampler is made each time.
  const bool bordered = view.borderColor && view.addressMode >= AddressMode::ClampHalfBorder;
  // The profiling flags belong to the setup because kTinyImages changes the size that
  // SetupAsShaderResource describes. Without them a texture kept under other flags would pass for
  // this one.
  TextureSetup setup{
      .kind = &m_traits, .layout = Layout(), .view = view, .profiling = device.GetBltProfilingSettings().profiling};
  // The kept setup must not depend on the caller's pointer. The sampler below still gets the
  // colour from the untouched view.
  setup.view.borderColor = nullptr;
  if (!bordered && constants.SetupKeptTexture(slot, setup)) return Status::Ok;

  const PlaneFormat format = OrOwn(view.format);
  SetupAsShaderResource(device, slot,
                        {.format = format,
                         .numberType = ConvertPlaneFormatToSurfaceNumber(format, view.numberClass, view.signedness),
                         .swizzle = view.swizzle,
                         .width = ConvertWidthBetweenFormats(view.width, format, GetFormat()),
                         .height = view.height});
  ZYL_TRY(constants.SetupSamplerState(device, slot, {view.addressMode, view.filter, view.borderColor}));
  // Reached only when the sampler was set up too, so a failed binding is never kept and the next
  // call does the work again.
  if (!bordered) constants.KeepTexture(slot, setup);
  return Status::Ok;
}

void GpuPlane::SetupAsShaderResource(Device& device, uint32_t slot, const ImageView& view) const {
  ImageView image = view;
  image.format = OrOwn(view.format);
  // The width counts elements of the view's format, so the format has to be settled before it.
  if (image.width == 0) image.width = GetWidthInFormat(image.format);
  if (image.height == 0) image.height = GetHeight();
  // Comes after the defaults, so that it replaces both given and derived sizes.
  if (device.GetBltProfilingSettings().profiling & BltProfilingSettings::kTinyImages) image.width = image.height = 2;

  ConstantManager& constants = GetConstantManager(device);
  if (view.access == ImageAccess::Read) constants.SetupResource(GetAllocation(), DescribeImage(image), slot);
  if (view.access == ImageAccess::Write) constants.SetupUav(GetAllocation(), DescribeImage(image), slot);
}

void GpuPlane::SetupAsRawUav(Device& device, uint32_t slot, const RawBufferView& view) const {
  const BufferFormat& format = m_traits.core.raw;
  // An unbounded view carries a whole address in its offset, and the plane's own address is left
  // out.
  const uint64_t address = view.unbounded ? view.offset : GetGpuAddress() + view.offset;
  // Records count units of the core: 256 elements of 4 bytes are 256 records where the unit is 4
  // bytes, and 1024 where it is 1.
  const uint32_t records = view.unbounded ? UINT32_MAX : view.elementSize * view.elementCount / format.sizeUnit;
  const uint32_t elementSize = m_traits.core.rawNamesElementSize ? Field(view.elementSize, 19, 2) : 0;

  const BufferDescriptor buffer = DescribeBuffer(address, Stride(4), records, format.formatWord | elementSize);
  GetConstantManager(device).SetupUav(GetAllocation(), {buffer[0], buffer[1], buffer[2], buffer[3]}, slot);
}

// Rounds the size up to whole blocks before it converts to the core's unit. A size of 260 becomes
// 512 bytes, which is 32 records of 16 bytes or 512 of one byte.
BufferDescriptor GpuPlane::DescribeConstants(const BufferFormat& format, uint32_t size, uint32_t offset,
                                             uint32_t strideWord) const {
  const uint64_t address = GetGpuAddress() + offset;
  // The sum has to be aligned, so the offset must keep to multiples of 256 just as the plane's
  // start does.
  ZYL_CHECK(address % kBlockSize == 0, "start of vidMem should be 256-byte aligned.");
  return DescribeBuffer(address, strideWord, AlignUp(size, kBlockSize) / format.sizeUnit, format.formatWord);
}

void GpuPlane::SetupAsComputeConstBuffer(Device& device, uint32_t size, uint32_t offset, uint32_t slot) const {
  const BufferDescriptor buffer = DescribeConstants(m_traits.core.constants, size, offset, Stride(16));
  GetConstantManager(device).SetupConstBuffer(GetAllocation(), buffer, slot);
}

void GpuPlane::SetupAsSm4VSConst(Device& device, uint32_t size, uint32_t offset) const {
  const BufferDescriptor buffer = DescribeConstants(m_traits.core.vertexConstants, size, offset, Stride(16));
  GetConstantManager(device).SetupVertexShaderConstBuffer(GetAllocation(), buffer);
}

void GpuPlane::SetupAsComputeInternalGlobalBuffer(Device& device, uint32_t size, uint32_t offset, uint32_t slot) const {
  // The thread interleaving bit takes the place of a stride here, which leaves the stride at zero.
  const BufferDescriptor buffer = DescribeConstants(m_traits.core.internalGlobal, size, offset, kInterleavedByThread);
  GetConstantManager(device).SetupInternalGlobalBuffer(GetAllocation(), buffer, slot);
}

void GpuPlane::SetupAsVertexBuffer(Device& device, uint32_t vertexCount, uint32_t dwordsPerVertex) const {
  const uint32_t stride = 4 * dwordsPerVertex;
  // The record count is in bytes, not in vertices: 3 vertices of 4 dwords give a stride of 16 and
  // 48 records.
  const BufferDescriptor buffer =
      DescribeBuffer(GetGpuAddress(), Stride(stride), stride * vertexCount, m_traits.core.vertices.formatWord);
  GetConstantManager(device).SetupVertexBuffer(GetAllocation(), buffer);
}

void GpuPlane::BindAsRenderTarget(Device& device, uint32_t target, const TargetView& view) const {
  NumberType type = view.numberType;
  // The default follows the plane's own format, even when the view names another one.
  if (type == NumberType::Unspecified) type = IsFloatFormat(GetFormat()) ? NumberType::Float : NumberType::Unorm;
  const PlaneFormat format = WritableFormatOf(OrOwn(view.format));

  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  // In compute mode the plane is bound as a writable image instead, and the target number serves
  // as its UAV slot. Scaled numbers are still accepted on this path, as they are turned away only
  // below.
  if (cmdBuf.IsComputeMode()) {
    SetupAsShaderResource(device, target, {ImageAccess::Write, format, type, GetSwizzle(view.order)});
    return;
  }
  // Colour targets cannot hold scaled numbers.
  if (IsAnyOf(type, NumberType::Uscaled, NumberType::Sscaled)) return;

  const TargetSetup setup{.kind = &m_traits, .layout = Layout(), .target = target, .view = {format, type, view.order}};
  WriteKept(cmdBuf, ShaderManager::Of(device).KeptTargets(), setup,
            [&] { WriteTargetRegisters(cmdBuf, target, setup.view); });
  // Stands outside WriteKept, so the export mode is passed on at each binding, whether or not the
  // registers are written again.
  GetConstantManager(device).SetupOutputFormat(ToUnderlying(GetShaderExportMode(format, type, view.order)), target);
}

void GpuPlane::SyncAfterWrite(Device& device) const {
  constexpr uint32_t kLongestSyncDwords = 8;
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  if (!cmdBuf.HasRoom(kLongestSyncDwords)) return;

  const SyncSetup setup{
      .kind = &m_traits, .start = GetLocation(), .size = GetActualSize(), .compute = cmdBuf.IsComputeMode()};
  WriteKept(cmdBuf, ShaderManager::Of(device).KeptSyncs(), setup, [&] {
    const uint64_t address = setup.start.address;
    const uint32_t base = Low32(address / kBlockSize);
    // Counts the blocks touched from the rounded-down base on. For address 0x1080 and size 0x100
    // the base is 0x10 and the size 2, as the range reaches into a second block; without the
    // remainder it would be 1.
    const uint32_t size = Low32(DivideRoundUp(address % kBlockSize + setup.size, kBlockSize));
    cmdBuf.AddSurfaceHandle({setup.start.allocation, {base, RelocationKind::SurfaceSync, m_traits.core.syncBaseIndex}});
    cmdBuf.WriteSurfaceSyncCmd(size, base, m_traits.core.targetCaches);
  });
}

void GpuPlane::WriteKestoBufferAddress(Device& device, uint32_t command, uint32_t offset) const {
  constexpr uint32_t kCommandDwords = 6;
  CmdBuf* cmdBuf = device.GetCmdBuf(m_traits.decodeEngine);
  // Room is checked before the handle is added, so that no relocation is left without the packet
  // it refers to.
  if (!ZYL_CHECK(cmdBuf) || !cmdBuf->HasRoom(kCommandDwords)) return;

  const GpuLocation buffer = GetLocation(offset);
  cmdBuf->AddSurfaceWideHandle(RelocateVideoBuffer(buffer, 1, 3));
  cmdBuf->WriteKestoBuffer(command, buffer.address);
}

void GpuPlane::WriteJpegBufferSetup(Device& device, JpegBufferRole role, uint32_t offset, const JpegJob& job) const {
  WriteJpegProgram(device, m_traits.jpeg, role, GetLocation(offset), job);
}

}  // namespace zyl
