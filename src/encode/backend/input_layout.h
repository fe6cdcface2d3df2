// How the encode engines take a picture: the firmware's picture-type codes, and the planes and pitch units of each
// input format. The H.264 and HEVC packages share them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/surface/surface.h"

namespace zyl {

// The firmware's picture-type codes: 0 intra, 1 inter, 2 and 3 the further types, and with `withType4` the fifth.
inline std::optional<uint32_t> PictureTypeCode(uint32_t type, bool withType4) {
  constexpr uint32_t kCodes[] = {2, 1, 3, 0, 4};
  if (type > (withType4 ? 4u : 3u)) return std::nullopt;
  return kCodes[type];
}

// How the later generations take an input picture of each format: one plane or two, and the pitch's unit.
struct InputLayout {
  bool twoPlanes = false;
  PlaneFormat pitchUnit = PlaneFormat::R8;  // R8: bytes
  bool chromaPitchIsHalf = false;           // one plane: the second pitch is half the first
};

inline std::optional<InputLayout> InputLayoutOf(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  switch (format) {
    case Argb8888:
    case Abgr8888: return InputLayout{.chromaPitchIsHalf = true};
    case Rgb2101010: return InputLayout{.pitchUnit = PlaneFormat::Rgb10A2, .chromaPitchIsHalf = true};
    case Nv12Tiled:
    case Nv12:
    case Ayuv8888: return InputLayout{.twoPlanes = true};
    case Ayuv2101010:
    case P010: return InputLayout{.twoPlanes = true, .pitchUnit = PlaneFormat::R16};
    case R16G16B16A16F: return InputLayout{.pitchUnit = PlaneFormat::R16, .chromaPitchIsHalf = true};
    default: return std::nullopt;
  }
}

inline uint32_t PitchIn(const Plane& plane, PlaneFormat unit) {
  return unit == PlaneFormat::R8 ? plane.GetBytePitch() : plane.GetPitchInFormat(unit);
}

// Bytes from the luma plane's start to the chroma plane's within the surface.
inline uint32_t ChromaDistance(const Plane& luma, const Plane& chroma) {
  return static_cast<uint32_t>(chroma.Layout().offset - luma.Layout().offset);
}

}  // namespace zyl
