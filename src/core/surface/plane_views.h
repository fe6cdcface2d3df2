// The ways in which a plane can be shown to a shader or to an engine.
#pragma once

#include <array>
#include <cstdint>

#include "core/surface/formats.h"

namespace zyl {

// Where one channel of a view comes from.
enum class Channel : uint32_t { X = 0, Y = 1, Z = 2, W = 3, Zero = 4, One = 5 };

using Swizzle = std::array<Channel, 4>;
inline constexpr Swizzle kSwizzleXyzw = {Channel::X, Channel::Y, Channel::Z, Channel::W};
inline constexpr Swizzle kSwizzleZyxw = {Channel::Z, Channel::Y, Channel::X, Channel::W};

// What a sampler reads outside the picture. From `ClampHalfBorder` on it involves the border colour.
enum class AddressMode : uint32_t {
  Wrap = 0,
  Mirror = 1,
  ClampToEdge = 2,
  MirrorOnce = 3,
  ClampHalfBorder = 4,
  MirrorOnceHalfBorder = 5,
  ClampToBorder = 6,
  MirrorOnceBorder = 7,
};

enum class TextureFilter : uint32_t { Nearest = 0, Bilinear = 1, FourTap = 2 };

using BorderColor = std::array<float, 4>;

// How the bits of a channel become a number.
enum class NumberType : uint32_t {
  Unorm = 0,
  Snorm = 1,
  Uscaled = 2,
  Sscaled = 3,
  Uint = 4,
  Sint = 5,
  Srgb = 6,
  Float = 7,
  BiasedNorm = 8,
  BiasedInt = 9,
  BiasedScaled = 10,
  Unspecified = 0xFFFFFFFF,
};

// A texture names its number type in two halves, which floating-point formats ignore.
enum class NumberClass : uint32_t { Normalized = 0, Integer = 1, Scaled = 2 };
enum class Signedness : uint32_t { Unsigned = 0, Signed = 1, Biased = 2 };

enum class ChannelOrder : uint32_t { Rgba = 0, Bgra = 1 };

enum class ImageAccess : uint32_t { Read = 1, Write = 2 };

// In every view, format `None` is the plane's own and a width or height of 0 is the whole plane's.

struct TextureView {
  PlaneFormat format = PlaneFormat::None;
  Swizzle swizzle = kSwizzleXyzw;
  AddressMode addressMode = AddressMode::ClampToEdge;
  TextureFilter filter = TextureFilter::Nearest;
  NumberClass numberClass = NumberClass::Normalized;
  Signedness signedness = Signedness::Unsigned;
  const BorderColor* borderColor = nullptr;
  uint32_t width = 0;  // in elements of the plane's own format
  uint32_t height = 0;

  bool operator==(const TextureView&) const = default;
};

struct ImageView {
  ImageAccess access = ImageAccess::Read;
  PlaneFormat format = PlaneFormat::None;
  NumberType numberType = NumberType::Unorm;
  Swizzle swizzle = kSwizzleXyzw;
  uint32_t width = 0;  // in elements of the view's format
  uint32_t height = 0;
};

struct TargetView {
  PlaneFormat format = PlaneFormat::None;
  NumberType numberType = NumberType::Unspecified;  // `Float` for a floating-point plane, else `Unorm`
  ChannelOrder order = ChannelOrder::Rgba;

  bool operator==(const TargetView&) const = default;
};

struct RawBufferView {
  uint32_t elementSize = 1;
  uint32_t elementCount = 0;
  uint32_t offset = 0;     // bytes
  bool unbounded = false;  // the whole address space from `offset` on, wherever the plane lies
};

// What a buffer is to the JPEG decode engine.
enum class JpegBufferRole : uint32_t { Output = 1, Fence = 2, Bitstream = 3 };

// The fields of a JPEG message that the engine's registers are programmed from, with their byte offsets in it.
struct JpegJob {
  uint32_t bitstreamSize = 0;     // 88
  uint32_t lumaPitch = 0;         // 112
  uint32_t tilingMode = 0;        // 116
  uint32_t arrayMode = 0;         // 120
  uint32_t lumaOffset = 0;        // 128
  uint32_t chromaOffset = 0;      // 136
  uint32_t lumaTileConfig = 0;    // 144
  uint32_t chromaTileConfig = 0;  // 148
  uint32_t chromaPitch = 0;       // 152, in pairs of bytes
  uint32_t tileSwizzleMode = 0;   // 156
  uint32_t swizzleMode = 0;       // 160
};

}  // namespace zyl
