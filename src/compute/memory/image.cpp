#include "compute/memory/image.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "compute/objects/query.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace cl::mem_flag;

constexpr const char* kNoContext = "KolmImage must be initialized with a valid KolmContext";
constexpr uint32_t kImageTileMode = 7;
constexpr uint32_t kImageTilingChoice = 0x40;

// Surfaces are laid out in 32 bits. This leaves room for padding and a second plane.
bool FitsASurface(uint64_t width, uint64_t height, uint32_t elementSize) {
  constexpr uint64_t kLargestPadding = 256;
  if (width > UINT32_MAX || height > UINT32_MAX) return false;
  const uint64_t rowBytes = AlignUp(width, kLargestPadding) * elementSize;
  return rowBytes == 0 || AlignUp(height, kLargestPadding) <= UINT32_MAX / 2 / rowBytes;
}

// The planes of the whole-surface formats are read as ordinary ones, each with its own size.
void SplitVideoFormat(cl::ChannelOrder order, KolmImage::Planes& planes) {
  // The surface was made for the format, so another count of planes is a fault of the tables; the change goes on.
  const size_t planeCount = order == cl::ChannelOrder::Nv12 ? 2 : order == cl::ChannelOrder::Yuy2 ? 1 : planes.size();
  if (planes.size() != planeCount) ReportAssertion({"KolmImage::Create", __FILE__, __LINE__});
  switch (order) {
    case cl::ChannelOrder::Nv12:
      planes[0].format.order = cl::ChannelOrder::R;
      planes[1].format.order = cl::ChannelOrder::Rg;
      planes[1].desc.width /= 2;
      planes[1].desc.height /= 2;
      break;
    case cl::ChannelOrder::P010: planes[1].desc.height /= 2; break;
    case cl::ChannelOrder::Yuy2:
      planes[0].format.order = cl::ChannelOrder::Rgba;
      planes[0].desc.width /= 2;
      break;
    default: break;
  }
}

bool IsLinear(const Plane& plane) {
  return IsAnyOf(plane.GetTileMode(), 0u, Plane::kNoTileMode) &&
         IsAnyOf(plane.GetSwizzleMode(), 0u, Plane::kNoSwizzleMode);
}

cl::ImageTiling TilingOf(const Plane& plane) {
  if (plane.GetTileMode() == 0) return cl::ImageTiling::Linear;
  return plane.GetTileMode() == kImageTileMode ? cl::ImageTiling::Tiled : cl::ImageTiling::Other;
}

}  // namespace

// Creation

cl::Error KolmImage::ValidateFlags(uint64_t& flags, const void* pHostData) {
  if (!(flags & (kWriteOnly | kReadOnly))) flags |= kReadWrite;
  ZYL_TRY(Require(std::has_single_bit(flags & (kReadWrite | kWriteOnly | kReadOnly))));
  ZYL_TRY(Require(std::popcount(flags & (kHostWriteOnly | kHostReadOnly | kHostNoAccess)) <= 1));
  ZYL_TRY(Require(!(flags & (kUseHostPtr | kAllocHostPtr))));
  return Require(pHostData || !(flags & kCopyHostPtr));
}

SurfaceControlData KolmImage::ControlDataFor(uint64_t flags, uint32_t privateFlags) {
  SurfaceControlData control{.pool = MemoryPool::Visible};
  if (flags & kPersistent) control = {.pool = MemoryPool::Cached, .usage = SurfaceUsage::Dynamic};
  if (privateFlags & cl::kImageTiled) {
    control.flags = surface_flag::kExplicitTiling;
    control.tiling = kImageTilingChoice;
  }
  return control;
}

template <class Image>
Ref<Image> KolmImage::CreateOwning(KolmContext& context, SurfacePtr pSurface, uint64_t flags) {
  if (!pSurface) return {};
  Ref<Image> image = MakeObject<Image>(context, *pSurface);
  if (!image || !image->InitPlanesFromSurface()) return {};
  image->m_pOwnedSurface = std::move(pSurface);
  image->m_flags = flags;
  return image;
}

bool KolmImage::InitPlanesFromSurface() {
  for (uint32_t index = 0; Plane* pPlane = m_surface.GetPlane(index); ++index)
    if (!m_planes.push_back({.pPlane = pPlane, .planeIndex = index})) return false;
  return !m_planes.empty();
}

void KolmImage::SetupSinglePlane(const KolmPlaneDesc& plane) {
  m_planes.clear();
  m_planes.push_back(plane);
  m_desc = plane.desc;
  m_format = plane.format;
}

Created<KolmImage> KolmImage::Create(const cl::CreateTiledImageCall& call) {
  if (!ZYL_CHECK(call.pContext, kNoContext)) return cl::Error::InvalidContext;
  ZYL_TRY(Require(ZYL_CHECK(call.pFormat, "KolmImage must be initialized with a valid cl_image_format")));
  ZYL_TRY(Require(ZYL_CHECK(call.pDesc, "KolmImage must be initialized with a valid cl_image_desc")));
  const cl::ImageDesc& desc = *call.pDesc;
  const bool isRow = desc.type == cl::MemType::Image1d;
  ZYL_TRY(Require((isRow || desc.type == cl::MemType::Image2d) && desc.arraySize <= 1, cl::Error::InvalidImageSize));
  uint64_t flags = call.flags;
  ZYL_TRY(ValidateFlags(flags, call.pHostData));

  const ImageRect all{0, 0, desc.width, isRow ? 1 : desc.height};
  Created<KolmImage> image = Allocate(*call.pContext, flags, call.privateFlags, *call.pFormat, all.width, all.height);
  if (!image.object || !(flags & kCopyHostPtr)) return image;

  const uint64_t rowPitch = desc.rowPitch ? desc.rowPitch : GetElementSize(*call.pFormat) * desc.width;
  if (image.object->CopyHostRegion(all, {.pSource = call.pHostData, .rowPitch = rowPitch}) != Status::Ok)
    return cl::Error::OutOfResources;
  return image;
}

Created<KolmImage> KolmImage::Allocate(KolmContext& context, uint64_t flags, uint32_t privateFlags,
                                       cl::ImageFormat format, uint64_t width, uint64_t height) {
  const std::optional<SurfaceFormatId> surfaceFormat = FindSurfaceFormat(format);
  if (!surfaceFormat) return cl::Error::ImageFormatNotSupported;
  ZYL_TRY(Require(FitsASurface(width, height, GetElementSize(format)), cl::Error::InvalidImageSize));
  ZYL_TRY(Require(width != 0 && height != 0, cl::Error::OutOfResources));

  SurfacePtr pSurface = MakeSurface(context.GetDevice(), Low32(width), Low32(height), *surfaceFormat,
                                    ControlDataFor(flags, privateFlags));
  Ref<KolmImage> image = CreateOwning<KolmImage>(context, std::move(pSurface), flags);
  if (!image) return image;
  for (KolmPlaneDesc& plane : image->m_planes) {
    plane.format = format;
    plane.desc = {.width = width, .height = height};
    plane.FillPlaneMeta();
  }
  image->m_format = format;
  image->m_desc = image->GetFirstPlane().desc;
  SplitVideoFormat(format.order, image->m_planes);
  return image;
}

Created<KolmImage> KolmImage::CreateShared(KolmContext& context, Surface& surface) {
  const std::optional<cl::ImageFormat> format = FindSharedFormat(surface.GetFormat());
  Ref<KolmImage> image = MakeObject<KolmImage>(context, surface);
  if (!format || !image || !image->InitPlanesFromSurface()) return cl::Error::OutOfResources;
  for (KolmPlaneDesc& plane : image->m_planes) {
    // The planes of a tiled surface have no channel order, but still a size.
    plane.FillPlaneFormat(*format);
    plane.desc = {.width = plane.pPlane->GetWidth(), .height = plane.pPlane->GetHeight()};
    plane.FillPlaneMeta();
  }
  image->m_format = *format;
  image->m_desc = image->GetFirstPlane().desc;
  return image;
}

Created<KolmImage> KolmImage::CreateMirror(KolmContext& context, Surface& tiled) {
  Created<KolmImage> image = Allocate(context, kReadWrite, 0, {cl::ChannelOrder::Nv12, cl::ChannelType::UnormInt8},
                                      tiled.GetWidth(), tiled.GetHeight());
  if (image.object) image.object->m_pTiled = &tiled;
  return image;
}

Created<KolmImage> KolmBuffer::Create(const cl::CreateBufferCall& call) {
  if (!ZYL_CHECK(call.pContext, kNoContext)) return cl::Error::InvalidContext;
  uint64_t flags = call.flags;
  ZYL_TRY(ValidateFlags(flags, call.pHostData));
  ZYL_TRY(Require(call.size != 0, cl::Error::OutOfResources));

  // Roughly a square, of a width that needs no padding.
  constexpr uint64_t kWidthUnit = 1024;
  const auto side = static_cast<uint64_t>(std::sqrt(static_cast<float>(call.size)));
  const uint64_t width = AlignDown(side + kWidthUnit, kWidthUnit);
  ZYL_TRY(Require(width <= UINT32_MAX && call.size <= UINT32_MAX - width));
  SurfacePtr pSurface = MakeSurface(call.pContext->GetDevice(), Low32(width), Low32(DivideRoundUp(call.size, width)),
                                    SurfaceFormatId::X8, ControlDataFor(flags));
  Ref<KolmBuffer> buffer = CreateOwning<KolmBuffer>(*call.pContext, std::move(pSurface), flags);
  if (!buffer) return cl::Error::OutOfResources;
  buffer->m_size = call.size;
  if ((flags & kCopyHostPtr) && buffer->CopyHostRange(0, call.size, {.pSource = call.pHostData}) != Status::Ok)
    return cl::Error::OutOfResources;
  return Ref<KolmImage>(std::move(buffer));
}

// Views

KolmImage::KolmImage(KolmImage* pSource)
    : KolmBase(pSource),
      m_context(pSource->m_context),
      m_root(pSource->m_root),
      m_surface(pSource->m_surface),
      m_pTiled(pSource->m_pTiled),
      m_planes(pSource->m_planes),
      m_desc(pSource->m_desc),
      m_format(pSource->m_format),
      m_flags(pSource->m_flags),
      m_shared(pSource->m_shared) {}

Created<KolmImage> KolmImage::CreateView(const KolmPlaneDesc& plane) {
  Ref<KolmImage> view = MakeObject<KolmImage>(this);
  if (view) view->SetupSinglePlane(plane);
  return view;
}

Created<KolmImage> KolmImage::CreatePlaneImage(uint32_t planeIndex) {
  ZYL_TRY(Require(planeIndex < m_planes.size()));
  return CreateView(m_planes[planeIndex]);
}

Created<KolmImage> KolmImage::CreateFormatView(cl::ImageFormat format) {
  ZYL_TRY(Require(IsFormatCompatible(format), cl::Error::InvalidOperation));
  KolmPlaneDesc plane = GetFirstPlane();
  plane.ReinterpretFormat(format);
  return CreateView(plane);
}

Created<KolmImage> KolmImage::CreateFlatView() { return Ref<KolmImage>(MakeObject<KolmSurfaceImage>(this)); }

cl::Error KolmImage::ChangeFormat(cl::ImageFormat format) {
  ZYL_TRY(Require(IsFormatCompatible(format), cl::Error::InvalidOperation));
  m_planes[0].ReinterpretFormat(format);
  m_desc = m_planes[0].desc;
  m_format = format;
  return cl::Error::Ok;
}

// How a tiled plane is laid out depends on the sizes of its elements.
bool KolmImage::IsFormatCompatible(cl::ImageFormat format) const {
  if (GetElementSize(format) == 0) return false;
  return IsLinear(*GetFirstPlane().pPlane) || (GetElementSize(format) == GetElementSize(m_format) &&
                                               GetChannelTypeSize(format.type) == GetChannelTypeSize(m_format.type));
}

// Sizes

uint64_t KolmSurfaceImage::GetSize() const {
  uint64_t size = 0;
  for (const KolmPlaneDesc& plane : GetPlanes()) size += plane.pPlane->GetActualSize();
  return size;
}

bool KolmImage::Contains(const ImageRect& rect) const {
  return rect.x <= m_desc.width && rect.width <= m_desc.width - rect.x && rect.y <= m_desc.height &&
         rect.height <= m_desc.height - rect.y;
}

ImageRect KolmImage::ScaleRegionToPlane(const KolmPlaneDesc& plane, const ImageRect& rect) const {
  if (plane.desc.width == m_desc.width && plane.desc.height == m_desc.height) return rect;
  const auto scale = [](uint64_t position, uint64_t ofPlane, uint64_t ofImage) {
    if (position >= ofImage) return ofPlane;
    const float ratio = static_cast<float>(ofPlane) / static_cast<float>(ofImage);
    return std::min(ofPlane, static_cast<uint64_t>(std::round(static_cast<float>(position) * ratio)));
  };
  const auto scaleX = [&](uint64_t x) { return scale(x, plane.desc.width, m_desc.width); };
  const auto scaleY = [&](uint64_t y) { return scale(y, plane.desc.height, m_desc.height); };
  const uint64_t x = scaleX(rect.x), y = scaleY(rect.y);
  return {x, y, scaleX(rect.x + rect.width) - x, scaleY(rect.y + rect.height) - y};
}

// Queries

cl::Error KolmImage::GetMemInfo(cl::Info name, const cl::Query& query) const {
  using enum cl::Info;
  switch (name) {
    case MemType: return Answer(query, cl::MemType::Buffer);  // of images too
    case MemFlags: return Answer(query, m_flags);
    case MemSize: return Answer(query, GetSize());
    case MemMapCount: return Answer(query, m_maps.count);
    case MemReferenceCount: return Answer(query, GetReferenceCount());
    case MemContext: return Answer(query, &m_context);
    case MemHostPtr:
    case MemAssociatedMemObject:
    case MemOffset: return Answer(query, uint64_t{0});
    case MemDx9MediaSurfaceInfo: return Answer(query, m_shared.d3d9Surface);
    case MemD3d11Resource: return Answer(query, m_shared.d3d11Resource);
    default: return cl::Error::InvalidValue;
  }
}

cl::Error KolmImage::GetInfo(cl::Info name, const cl::Query& query) const {
  using enum cl::Info;
  switch (name) {
    case ImageFormat: return Answer(query, m_format);
    case ImageElementSize: return Answer(query, uint64_t{GetElementSize(m_format)});
    case ImageRowPitch: return Answer(query, m_desc.rowPitch);
    case ImageSlicePitch: return Answer(query, m_desc.slicePitch);
    case ImageWidth: return Answer(query, m_desc.width);
    case ImageHeight: return Answer(query, m_desc.height);
    case ImageDepth: return Answer(query, m_desc.depth);
    case ImageArraySize: return Answer(query, m_desc.arraySize);
    case ImageBuffer: return Answer(query, m_desc.buffer);
    case ImageNumMipLevels: return Answer(query, m_desc.mipLevels);
    case ImageNumSamples: return Answer(query, m_desc.samples);
    case ImageD3d11Subresource: return Answer(query, m_shared.d3d11Resource);
    case ImageTiling: return Answer(query, TilingOf(*GetFirstPlane().pPlane));
    default: return cl::Error::InvalidValue;
  }
}

}  // namespace zyl
