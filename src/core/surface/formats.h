// The pixel layouts of surfaces and the element formats of their planes.
#pragma once

#include <cstdint>

namespace zyl {

enum class SurfaceFormatId : uint32_t {
  Invalid = 0,
  Xrgb8888 = 1,
  Argb8888 = 2,
  Rgb565 = 3,
  Argb1555 = 4,
  Rgb2101010 = 5,
  X8 = 6,  // also every plain buffer
  Xx88 = 7,
  X32B32G32R32F = 8,
  MacroBlockData = 9,
  ResidualDifferenceData = 10,
  DeblockingData = 11,
  PictureParamsData = 12,
  InverseQuantizationData = 13,
  SliceControlData = 14,
  BitStreamData = 15,
  MotionVectorBuffer = 16,
  FilmGrainBuffer = 17,
  Nv12Tiled = 18,    // the decode engine's layout: a frame, no fields
  Nv12Stacked = 19,  // one field after the other: fields, no frame
  Nv12 = 20,
  Yv12 = 21,
  Yuy2 = 22,
  Uyvy = 23,
  Ayuv8888 = 24,
  Eapi = 25,
  M2ia = 26,
  Ayuv2101010 = 27,
  P010 = 28,
  Argb8888Srgb = 29,
  Xrgb8888Srgb = 30,
  Abgr8888 = 31,
  Abgr8888Uint = 32,
  Abgr8888Sint = 33,
  Abgr8888Snorm = 34,
  Abgr8888Srgb = 35,
  Rgb2101010XrBias = 36,
  R16G16B16A16F = 37,
  R16G16B16A16 = 38,
  R32G32 = 39,
  R32 = 40,
};

// Channels are named from the lowest bits up.
enum class PlaneFormat : uint32_t {
  None = 0,
  R8 = 1,
  R16 = 5,
  Rg8 = 7,
  Rgb565 = 8,
  Rgb5A1 = 10,
  R32 = 13,
  R32Float = 14,
  Rgb10A2 = 25,
  Rgba8 = 26,
  Rgba16 = 31,
  Rgba16Float = 32,
  Rgba32 = 34,
  Rgba32Float = 35,
  R8Interleaved = 41,  // tiled luma as the decode engine writes it
  Rg8Interleaved = 42,
  Rg16 = 48,
  Rg32 = 49,
  R16Float = 50,
  Rg16Float = 51,
};

template <typename Format, typename... Candidates>
constexpr bool IsAnyOf(Format format, Candidates... candidates) {
  return ((format == candidates) || ...);
}

constexpr bool IsYuvFormat(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, Nv12, Yv12, Yuy2, Uyvy, Ayuv8888, P010);
}

constexpr bool IsRgbFormat(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, Xrgb8888, Argb8888, Rgb565, Argb1555, Rgb2101010, R16G16B16A16F);
}

constexpr bool IsRgb32Format(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, Xrgb8888, Argb8888);
}

constexpr bool IsNv12Format(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, Nv12Tiled, Nv12Stacked, Nv12);
}

constexpr bool IsTwoPlaneFormat(SurfaceFormatId format) {
  return IsNv12Format(format) || format == SurfaceFormatId::P010;
}

constexpr bool IsVideoFormat(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsTwoPlaneFormat(format) || IsAnyOf(format, Yv12, Yuy2);
}

// The formats that the shadow of an indirect lock can have.
constexpr bool IsShadowKeptFormat(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, Nv12, Yuy2, P010);
}

// The formats whose chroma follows the padded luma plane.
constexpr bool IsLocalNv12Format(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, Nv12Tiled, Nv12, P010);
}

// Names for logs and debug text. An unknown id gets the name of id 0.
const char* GetSurfaceFormatName(SurfaceFormatId format);
const char* GetSwizzleModeName(uint32_t swizzleMode);

// The element format of the first plane; `None` for the formats that have no plane layout.
PlaneFormat GetFirstPlaneFormat(SurfaceFormatId format);

// Bytes per element. An unknown format is reported and has none.
uint32_t GetFmtPelSize(PlaneFormat format);
// Bits of the widest channel.
uint32_t GetFormatBitsPerElement(PlaneFormat format);
// How many elements of `to` cover `count` elements of `from`.
uint32_t ConvertWidthBetweenFormats(uint32_t count, PlaneFormat to, PlaneFormat from);

}  // namespace zyl
