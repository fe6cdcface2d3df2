// The handles and small values that the Direct3D 9 host and the driver exchange.
#pragma once

#include <cstdint>

#include "zyl/layout.h"
#include "zyl/result.h"

namespace zyl {

class AdapterDx9;
class DeviceVista;
class SurfaceVista;

namespace d3d9 {

using HostDevice = uint64_t;
using ResourceHandle = uint64_t;
using ContextHandle = uint64_t;  // 0 is the host's own graphics context
using Bool = uint32_t;

// What those callbacks answer for which 0 means success.
enum class Error : uint32_t { None = 0, Failed = 1, NotImplemented = 120 };

// Results that only this host knows.
inline constexpr HResult kSurfaceBusy{0x887601B3};
inline constexpr HResult kFrameIncomplete{0x8876086D};

// Whether the driver did the work; if not, the host does.
enum class Handled : uint32_t { Yes = 0, No = 1 };

constexpr uint32_t FourCc(const char (&text)[5]) {
  return static_cast<uint32_t>(text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24);
}

// Channels are named from the highest bits down.
enum class Format : uint32_t {
  Unknown = 0,
  R8G8B8 = 20,
  A8R8G8B8 = 21,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,
  A1R5G5B5 = 25,
  A2B10G10R10 = 31,
  A8B8G8R8 = 32,
  X8B8G8R8 = 33,
  A2R10G10B10 = 35,
  A16B16G16R16F = 113,
  G32R32F = 115,
  A32B32G32R32F = 116,

  // The buffers of a decoder.
  PictureParams = 150,
  MacroblockData = 151,
  ResidualDifference = 152,
  Deblocking = 153,
  InverseQuantization = 154,
  SliceControl = 155,
  Bitstream = 156,
  MotionVectors = 157,
  FilmGrain = 158,

  Nv12 = FourCc("NV12"),
  Nv11 = FourCc("NV11"),
  Yv12 = FourCc("YV12"),
  Yuy2 = FourCc("YUY2"),
  Uyvy = FourCc("UYVY"),
  Rgbg = FourCc("RGBG"),
  Ayuv = FourCc("AYUV"),
  P010 = FourCc("P010"),
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Sixteen bits of integer part above sixteen of fraction.
struct Fixed32 {
  int32_t bits = 0;

  static constexpr Fixed32 Of(float value) { return {static_cast<int32_t>(value * 65536.0f)}; }
  constexpr float Value() const { return static_cast<float>(bits) / 65536.0f; }
};

}  // namespace d3d9
}  // namespace zyl
