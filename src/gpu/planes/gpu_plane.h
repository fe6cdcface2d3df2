// The bindings of a plane as far as all generations do them alike.
#pragma once

#include "core/cmd/engine.h"
#include "core/surface/plane.h"
#include "gpu/planes/jpeg_programs.h"
#include "gpu/shading/constant_manager.h"

namespace zyl {

class CmdBuf;

// How a buffer descriptor describes a buffer in one role.
struct BufferFormat {
  uint32_t formatWord = 0;
  uint32_t sizeUnit = 1;  // bytes
};

// What differs between the shader cores in values only.
struct ShaderCoreTraits {
  BufferFormat constants;
  BufferFormat vertexConstants;
  BufferFormat internalGlobal;
  BufferFormat raw;
  BufferFormat vertices;
  bool rawNamesElementSize = false;
  uint32_t targetCaches = 0;  // the control word that synchronises a written plane
  uint32_t syncBaseIndex = 0;
};

struct PlaneTraits {
  ShaderCoreTraits core;
  Engine decodeEngine = Engine::Decode;
  JpegDialect jpeg = JpegDialect::None;
};

class GpuPlane : public Plane {
 public:
  explicit GpuPlane(const PlaneTraits& traits) : m_traits(traits) {}

  Status BindAsTexture(Device& device, uint32_t slot, const TextureView& view) const final;
  void SetupAsShaderResource(Device& device, uint32_t slot, const ImageView& view) const final;
  void SetupAsRawUav(Device& device, uint32_t slot, const RawBufferView& view) const final;
  void SetupAsComputeConstBuffer(Device& device, uint32_t size, uint32_t offset, uint32_t slot) const final;
  void SetupAsComputeInternalGlobalBuffer(Device& device, uint32_t size, uint32_t offset, uint32_t slot) const final;
  void SetupAsSm4VSConst(Device& device, uint32_t size, uint32_t offset) const final;
  void SetupAsVertexBuffer(Device& device, uint32_t vertexCount, uint32_t dwordsPerVertex) const final;
  void BindAsRenderTarget(Device& device, uint32_t target, const TargetView& view) const final;
  void SyncAfterWrite(Device& device) const final;

  void WriteKestoBufferAddress(Device& device, uint32_t command, uint32_t offset) const final;
  void WriteJpegBufferSetup(Device& device, JpegBufferRole role, uint32_t offset, const JpegJob& job) const final;

 protected:
  // These two get views in which nothing is left to default.
  virtual ResourceDescriptor DescribeImage(const ImageView& view) const = 0;
  virtual void WriteTargetRegisters(CmdBuf& cmdBuf, uint32_t target, const TargetView& view) const = 0;

 private:
  PlaneFormat OrOwn(PlaneFormat format) const { return format == PlaneFormat::None ? GetFormat() : format; }
  BufferDescriptor DescribeConstants(const BufferFormat& format, uint32_t size, uint32_t offset,
                                     uint32_t strideWord) const;

  const PlaneTraits& m_traits;
};

}  // namespace zyl
