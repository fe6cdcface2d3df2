// Between OpenCL's image formats and the driver's surface and plane formats.
#pragma once

#include <optional>
#include <span>

#include "core/surface/plane.h"
#include "zyl/compute/api.h"

namespace zyl {

// In bytes; 0 for an unknown data type.
uint32_t GetChannelTypeSize(cl::ChannelType type);
uint32_t GetElementSize(cl::ImageFormat format);

// The plane format, number type and swizzle by which the GPU reads a format.
std::optional<ImageView> FindImageView(cl::ImageFormat format);

struct SupportedFormat {
  cl::ImageFormat format;
  SurfaceFormatId surfaceFormat{};
};

// The formats that new images can have, in the order in which applications are told them.
std::span<const SupportedFormat> GetSupportedFormats();
std::optional<SurfaceFormatId> FindSurfaceFormat(cl::ImageFormat format);
// The format of an image over a host's surface.
std::optional<cl::ImageFormat> FindSharedFormat(SurfaceFormatId format);

// One plane of an image.
struct KolmPlaneDesc {
  Plane* pPlane = nullptr;
  cl::ImageDesc desc{};
  cl::ImageFormat format{};
  uint32_t planeIndex = 0;  // in the surface's frame

  // Takes the data type, and the channel order if the plane can have it; otherwise the plane's usual one.
  bool FillPlaneFormat(cl::ImageFormat wanted);
  // All of the description but its size.
  void FillPlaneMeta();
  // The plane's size in elements of the format.
  bool FillPlaneSize();
  // The same bytes in another format, which must have an element size.
  void ReinterpretFormat(cl::ImageFormat other);
};

}  // namespace zyl
