// One plane of one sample of a surface: where its pixels lie, and how each generation shows them to the GPU.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/surface/allocation.h"
#include "core/surface/formats.h"
#include "core/surface/plane_views.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class Sample;
class Surface;

// Which rows of a picture a sample or a plane holds.
enum class SampleIndex : uint32_t { Frame = 0, TopField = 1, BottomField = 2 };

struct PlaneLayout {
  uint32_t width = 0;  // in elements: a packed 4:2:2 plane has one for every two pixels
  uint32_t height = 0;
  uint32_t actualHeight = 0;  // with the padding
  uint32_t bytesPerPixel = 0;
  uint32_t pitch = 0;  // in elements
  PlaneFormat format = PlaneFormat::None;
  uint64_t offset = 0;  // bytes from the start of the allocation

  // Chips before Ostvald tile by tile mode, later ones by swizzle mode; 0 is linear in both.
  uint32_t tileMode = 0;
  uint32_t swizzleMode = 0;
  uint32_t hostTileMode = 0;
  uint32_t hostSwizzleMode = 0;
  uint32_t tileInfo = 0;   // bank, split and pipe codes
  uint32_t tileIndex = 0;  // row of the chip's tile-mode table
  uint32_t pipeBankSwizzle = 0;

  const Allocation* allocation = nullptr;
  uint64_t gpuBase = 0;  // of the allocation

  bool operator==(const PlaneLayout&) const = default;
};

class Plane {
 public:
  virtual ~Plane() = default;

  // A plane belongs to the sample that laid it out.
  void Assign(Sample& sample, const PlaneLayout& layout);
  void SetCpuAddress(uint8_t* address) { m_pCpuAddress = address; }

  const PlaneLayout& Layout() const { return m_layout; }
  Sample& GetSample() const { return *m_pSample; }
  Surface& GetSurface() const;
  SampleIndex GetField() const;

  PlaneFormat GetFormat() const { return m_layout.format; }
  uint32_t GetWidth() const { return m_layout.width; }
  uint32_t GetHeight() const { return m_layout.height; }
  uint32_t GetActualHeight() const { return m_layout.actualHeight; }
  uint32_t GetPitch() const { return m_layout.pitch; }
  uint32_t GetBytePitch() const { return m_layout.pitch * m_layout.bytesPerPixel; }
  uint32_t GetBytesPerPixel() const { return m_layout.bytesPerPixel; }
  uint32_t GetWidthInFormat(PlaneFormat format) const;
  uint32_t GetPitchInFormat(PlaneFormat format) const;
  uint32_t GetSize() const { return GetBytePitch() * m_layout.height; }
  uint32_t GetActualSize() const;
  RectF GetRect() const { return RectF::Of({m_layout.width, m_layout.height}); }

  const Allocation* GetAllocation() const { return m_layout.allocation; }
  uint64_t GetGpuAddress() const;
  GpuLocation GetLocation(uint64_t offset = 0) const { return {GetAllocation(), GetGpuAddress() + offset}; }

  // Null unless the surface is locked.
  uint8_t* GetCpuAddress() const { return m_pCpuAddress; }
  template <typename Element = uint8_t>
  Element* GetRow(uint32_t y) const {
    return reinterpret_cast<Element*>(m_pCpuAddress + uint64_t{y} * GetBytePitch());
  }

  // From the coordinates of the sample to those of the plane.
  RectF ScaleRect(const RectF& rect) const;
  PointF ScalePoint(PointF point) const;
  // Whether the rectangle can be treated as one of four-byte elements.
  bool IsAlignedForFormat(const RectF& rect) const;

  // Names the allocation in the graphics engine's submission, against a filler packet.
  void FillWithCmdBuf(Device& device, uint32_t value, uint32_t relocationKind, uint32_t extra) const;

  // Bindings for the shader that is being set up, inside its session. The constant manager keeps the descriptors.
  // Fails where the sampler's border colour cannot be had.
  virtual Status BindAsTexture(Device& device, uint32_t slot, const TextureView& view) const = 0;
  virtual void SetupAsShaderResource(Device& device, uint32_t slot, const ImageView& view) const = 0;
  virtual void SetupAsRawUav(Device& device, uint32_t slot, const RawBufferView& view) const = 0;
  virtual void SetupAsComputeConstBuffer(Device& device, uint32_t size, uint32_t offset, uint32_t slot) const = 0;
  virtual void SetupAsComputeInternalGlobalBuffer(Device& device, uint32_t size, uint32_t offset,
                                                  uint32_t slot) const = 0;
  virtual void SetupAsSm4VSConst(Device& device, uint32_t size, uint32_t offset) const = 0;
  virtual void SetupAsVertexBuffer(Device& device, uint32_t vertexCount, uint32_t dwordsPerVertex) const = 0;
  // Under a compute shader the target is a writable image in slot `target`.
  virtual void BindAsRenderTarget(Device& device, uint32_t target, const TargetView& view) const = 0;
  // Makes what a draw or a dispatch wrote visible to later work.
  virtual void SyncAfterWrite(Device& device) const = 0;

  // Hand the plane to the decode engine and to the JPEG engine, inside a session of that engine.
  virtual void WriteKestoBufferAddress(Device& device, uint32_t command, uint32_t offset) const = 0;
  virtual void WriteJpegBufferSetup(Device& device, JpegBufferRole role, uint32_t offset, const JpegJob& job) const = 0;

  // A generation has one of the two; for the other it answers that one's "none".
  static constexpr uint32_t kNoTileMode = 18;
  static constexpr uint32_t kNoSwizzleMode = 32;
  virtual uint32_t GetTileMode() const = 0;
  virtual uint32_t GetSwizzleMode() const = 0;

 private:
  PlaneLayout m_layout;
  Sample* m_pSample = nullptr;
  uint8_t* m_pCpuAddress = nullptr;
};

}  // namespace zyl
