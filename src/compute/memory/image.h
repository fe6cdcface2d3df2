// The memory objects. Each shows planes of a surface; a buffer is one whose bytes are used as a flat array.
#pragma once

#include "compute/memory/image_formats.h"
#include "compute/objects/context.h"
#include "runtime/fixed_list.h"
#include "runtime/recycled.h"

namespace zyl {

// A rectangle of elements, as the application gives it.
struct ImageRect {
  uint64_t x = 0, y = 0, width = 0, height = 0;
};

// The application's side of a transfer. A read has a destination, a write a source.
struct HostMemory {
  void* pDestination = nullptr;
  const void* pSource = nullptr;
  uint64_t rowPitch = 0;  // 0: packed
  uint64_t slicePitch = 0;
};

// The handle by which a host knows a surface that it shares.
struct SharedHandles {
  uint64_t d3d11Resource = 0;
  uint64_t d3d9Surface = 0;
};

class KolmImage : public KolmBase {
 public:
  using Planes = FixedList<KolmPlaneDesc, 3>;
  ZYL_RECYCLED_MEMORY;

  static Created<KolmImage> Create(const cl::CreateTiledImageCall& call);
  // Over all planes of a host's surface.
  static Created<KolmImage> CreateShared(KolmContext& context, Surface& surface);
  // A linear NV12 image that launches keep in step with a tiled surface.
  static Created<KolmImage> CreateMirror(KolmContext& context, Surface& tiled);

  // Views share the surface, and keep this image alive.
  Created<KolmImage> CreatePlaneImage(uint32_t planeIndex);
  Created<KolmImage> CreateFormatView(cl::ImageFormat format);
  Created<KolmImage> CreateFlatView();
  cl::Error ChangeFormat(cl::ImageFormat format);

  KolmImage(KolmContext& context, Surface& surface)
      : KolmBase(&context), m_context(context), m_root(*this), m_surface(surface) {}
  // A view of all of `pSource`.
  explicit KolmImage(KolmImage* pSource);
  ~KolmImage() override;

  KolmContext& GetContext() const { return m_context; }
  Surface& GetSurface() const { return m_surface; }
  const Planes& GetPlanes() const { return m_planes; }
  const KolmPlaneDesc& GetFirstPlane() const { return m_planes[0]; }
  // The first plane, with the size and format of the whole image.
  KolmPlaneDesc AsOnePlane() const { return {GetFirstPlane().pPlane, m_desc, m_format}; }
  cl::ImageFormat GetFormat() const { return m_format; }
  uint64_t GetFlags() const { return m_flags; }
  virtual uint64_t GetSize() const { return m_desc.slicePitch; }

  bool Contains(const ImageRect& rect) const;
  bool IsCoveredBy(const ImageRect& rect) const { return rect.width == m_desc.width && rect.height == m_desc.height; }
  bool Contains(uint64_t offset, uint64_t size) const { return offset <= GetSize() && size <= GetSize() - offset; }
  ImageRect ScaleRegionToPlane(const KolmPlaneDesc& plane, const ImageRect& rect) const;

  cl::Error GetMemInfo(cl::Info name, const cl::Query& query) const;
  cl::Error GetInfo(cl::Info name, const cl::Query& query) const;

  // Surfaces of the host. The brackets do nothing for other images.
  void MarkKolmShared(const SharedHandles& handles);
  bool IsShared() const { return m_shared.d3d11Resource != 0 || m_shared.d3d9Surface != 0; }
  bool IsMirror() const { return m_pTiled != nullptr; }
  void BeginSharedAccess() const;
  void EndSharedAccess() const;
  Status BltNV12TiledToLinear();
  Status BltNV12LinearToTiled();

  // CPU access, through a staging copy where the surface cannot be locked. Locks nest, across all views.
  Status LockSurface(uint32_t lockFlags, bool copyIn);
  Status UnlockSurface();
  bool HasStaging() const { return m_root.m_pStaging != nullptr; }
  Status CopySurfaceToStaging();
  Status CopyStagingToSurface();
  // What the CPU sees of a plane, and of the whole object as a flat array, while the image is locked.
  const Plane& GetLockedPlane(const KolmPlaneDesc& plane) const;
  std::span<std::byte> GetLockedBytes() const;

  Status CopyHostRange(uint64_t offset, uint64_t size, const HostMemory& host);
  Status CopyHostRegion(const ImageRect& rect, const HostMemory& host);

  struct Maps {
    uint32_t count = 0;
    bool written = false;  // by any of them, until the last is unmapped
  };
  Maps& GetMaps() { return m_maps; }

 protected:
  // Adds the default access, and refuses flags that contradict each other or are not supported.
  static cl::Error ValidateFlags(uint64_t& flags, const void* pHostData);
  static SurfaceControlData ControlDataFor(uint64_t flags, uint32_t privateFlags = 0);

  // Empty when the surface or the object cannot be made.
  template <class Image>
  static Ref<Image> CreateOwning(KolmContext& context, SurfacePtr pSurface, uint64_t flags);
  bool InitPlanesFromSurface();
  void SetupSinglePlane(const KolmPlaneDesc& plane);

 private:
  static Created<KolmImage> Allocate(KolmContext& context, uint64_t flags, uint32_t privateFlags,
                                     cl::ImageFormat format, uint64_t width, uint64_t height);
  Created<KolmImage> CreateView(const KolmPlaneDesc& plane);
  bool IsFormatCompatible(cl::ImageFormat format) const;

  Device& GetDevice() const { return m_context.GetDevice(); }
  Surface& GetLockTarget() const { return HasStaging() ? *m_root.m_pStaging : m_surface; }
  Status LockOnce(Surface& surface, uint32_t lockFlags);
  Status CopyPlanes(Surface& destination, Surface& source, bool bracketEach = false);
  template <class Copy>
  Status Transfer(const HostMemory& host, bool coversAll, Copy copy);

  KolmContext& m_context;
  KolmImage& m_root;  // of a view: the image that it goes back to
  Surface& m_surface;
  Surface* m_pTiled = nullptr;
  Planes m_planes;  // never empty once the image is made
  cl::ImageDesc m_desc;
  cl::ImageFormat m_format;
  uint64_t m_flags = 0;
  SharedHandles m_shared;
  Maps m_maps;

  // Only the root has these.
  SurfacePtr m_pOwnedSurface;
  SurfacePtr m_pStaging;
  uint32_t m_lockCount = 0;
};

// An image that kernels and commands take as a run of bytes.
class KolmSurfaceImage : public KolmImage {
 public:
  using KolmImage::KolmImage;

  // All its planes, with their padding.
  uint64_t GetSize() const override;
};

class KolmBuffer final : public KolmSurfaceImage {
 public:
  static Created<KolmImage> Create(const cl::CreateBufferCall& call);
  using KolmSurfaceImage::KolmSurfaceImage;

  uint64_t GetSize() const override { return m_size; }

 private:
  uint64_t m_size = 0;
};

}  // namespace zyl
