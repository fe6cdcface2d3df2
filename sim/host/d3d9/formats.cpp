/*
 * Maps between the driver's format codes and the simulator's pixel layouts through one table,
 * which is also handed out whole to be walked row by row.
 */
#include "sim/host/d3d9/formats.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zyl::sim {
namespace {

using enum d3d9::Format;

// The first row of a layout is its usual format. The simulator only stores the 16-bit formats.
constexpr D3d9FormatRow kFormats[] = {
    {Nv12, "NV12", Format::Nv12},
    {P010, "P010", Format::P010},
    {Yv12, "YV12", Format::Yv12},
    {Yuy2, "YUY2", Format::Yuy2},
    {Uyvy, "UYVY", Format::Uyvy},
    {Ayuv, "AYUV", Format::Ayuv},
    {X8R8G8B8, "X8R8G8B8", Format::Xrgb},
    {A8R8G8B8, "A8R8G8B8", Format::Argb},
    {A8B8G8R8, "A8B8G8R8", Format::Abgr},
    {A2B10G10R10, "A2B10G10R10", Format::Rgb10},
    {A2R10G10B10, "A2R10G10B10", Format::Rgb10},
    {A16B16G16R16F, "A16B16G16R16F", Format::Rgba16F},
    {A32B32G32R32F, "A32B32G32R32F", Format::Rgba32F},
    {G32R32F, "G32R32F", Format::Rg32},
    {R5G6B5, "R5G6B5", Format::Rg8},
    {X1R5G5B5, "X1R5G5B5", Format::Rg8},
};

}  // namespace

std::span<const D3d9FormatRow> D3d9Formats() { return kFormats; }

// Takes the first row with the layout, so the order of the table decides: Rgb10 gives A2B10G10R10,
// never A2R10G10B10.
d3d9::Format ToD3d9(Format format) {
  const auto* pRow = std::ranges::find(kFormats, format, &D3d9FormatRow::layout);
  if (pRow == std::end(kFormats)) throw std::invalid_argument("Direct3D 9 has no " + std::string(NameOf(format)));
  return pRow->code;
}

// Codes are unique in the table but layouts are not, so a trip through both functions can change
// the code: R5G6B5 and X1R5G5B5 are both Rg8, which ToD3d9 turns into R5G6B5.
Format LayoutOf(d3d9::Format format) {
  const auto* pRow = std::ranges::find(kFormats, format, &D3d9FormatRow::code);
  if (pRow == std::end(kFormats))
    throw std::runtime_error("the host has no format " + std::to_string(static_cast<uint32_t>(format)));
  return pRow->layout;
}

}  // namespace zyl::sim
