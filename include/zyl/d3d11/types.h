// The handles, formats and colour spaces that every Direct3D 11 record is made of.
#pragma once

#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

// The driver's objects. To the host they are opaque handles.
class DecodeDX11;
class DeviceDxx;
class JpegQuery;
class SurfaceDxx;
class VideoProcessorDX11;
class VideoProcessorEnumDX11;
struct DecoderOutputView;
struct ProcessorInputView;
struct ProcessorOutputView;

enum class DxgiFormat : uint32_t {
  Unknown = 0,
  R32G32B32A32Float = 2,
  R16G16B16A16Float = 10,
  R16G16B16A16Unorm = 11,
  R16G16B16A16Uint = 12,
  R16G16B16A16Snorm = 13,
  R16G16B16A16Sint = 14,
  R32G32Typeless = 15,
  R32G32Float = 16,
  R32G32Uint = 17,
  R32G32Sint = 18,
  R10G10B10A2Typeless = 23,
  R10G10B10A2Unorm = 24,
  R10G10B10A2Uint = 25,
  R8G8B8A8Typeless = 27,
  R8G8B8A8Unorm = 28,
  R8G8B8A8UnormSrgb = 29,
  R8G8B8A8Uint = 30,
  R8G8B8A8Snorm = 31,
  R8G8B8A8Sint = 32,
  R32Uint = 42,
  R8G8Unorm = 49,
  R8Unorm = 61,
  B8G8R8A8Unorm = 87,
  B8G8R8X8Unorm = 88,
  R10G10B10XrBiasA2Unorm = 89,
  B8G8R8A8Typeless = 90,
  B8G8R8A8UnormSrgb = 91,
  B8G8R8X8Typeless = 92,
  B8G8R8X8UnormSrgb = 93,
  Ayuv = 100,
  Nv12 = 103,
  P010 = 104,
  Opaque420 = 106,
  Yuy2 = 107,
};

// Named for the encoding, the range, the transfer function, the chroma siting and the primaries.
enum class DxgiColorSpace : uint32_t {
  RgbFullG22P709 = 0,
  RgbFullG10P709 = 1,
  RgbStudioG22P709 = 2,
  RgbStudioG22P2020 = 3,
  YcbcrFullG22P709X601 = 5,
  YcbcrStudioG22LeftP601 = 6,
  YcbcrFullG22LeftP601 = 7,
  YcbcrStudioG22LeftP709 = 8,
  YcbcrFullG22LeftP709 = 9,
  YcbcrStudioG22LeftP2020 = 10,
  YcbcrFullG22LeftP2020 = 11,
  RgbFullG2084P2020 = 12,
  YcbcrStudioG2084LeftP2020 = 13,
  RgbStudioG2084P2020 = 14,
  YcbcrStudioG22TopLeftP2020 = 15,
  YcbcrStudioG2084TopLeftP2020 = 16,
  RgbFullG22P2020 = 17,
  YcbcrStudioHlgTopLeftP2020 = 18,
  YcbcrFullHlgTopLeftP2020 = 19,
};

namespace dxx {

// The host's objects. To the driver they are opaque handles, and 0 is none.
using HostDevice = void*;
using HostObject = void*;
using ResourceHandle = uint64_t;
using AllocationHandle = uint64_t;
using ContextHandle = uint64_t;

using Bool = uint32_t;
inline constexpr Bool kTrue = 1;

// The memory that the host keeps for one of the driver's objects. Its address is the object's handle.
template <typename Object>
struct PrivateArea {
  Object* pObject = nullptr;
};
ZYL_SIZE(PrivateArea<void>, 8);

using DecoderHandle = PrivateArea<DecodeDX11>*;
using EnumeratorHandle = PrivateArea<VideoProcessorEnumDX11>*;
using ProcessorHandle = PrivateArea<VideoProcessorDX11>*;
using DecoderViewHandle = PrivateArea<DecoderOutputView>*;
using InputViewHandle = PrivateArea<ProcessorInputView>*;
using OutputViewHandle = PrivateArea<ProcessorOutputView>*;

struct Rect {
  int32_t left, top, right, bottom;
};

struct Rational {
  uint32_t numerator, denominator;
};

// The memory segments in which an allocation may lie, best first.
struct MemoryPreference {
  static constexpr uint32_t kMaxSegments = 5;

  uint32_t size = sizeof(MemoryPreference);
  uint32_t flags = 0;
  uint32_t count = 0;
  uint32_t segments[kMaxSegments] = {};
  uint8_t reserved[32] = {};
};
ZYL_SIZE(MemoryPreference, 64);

}  // namespace dxx
}  // namespace zyl
