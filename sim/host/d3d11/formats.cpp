/*
 * Maps the host's picture layouts to DXGI formats and back through one constant table, searched
 * from the front in both directions. Several DXGI formats can share a layout, so a round trip may
 * change the format: R8G8B8A8_UINT gives Abgr, and Abgr gives R8G8B8A8_UNORM. The order of rows
 * within a layout therefore decides what ToDxgi returns.
 */
#include "sim/host/d3d11/formats.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zyl::sim {
namespace {

using enum DxgiFormat;

// The first row of a layout is its usual format.
constexpr DxgiFormatRow kFormats[] = {
    {Nv12, "NV12", Format::Nv12},
    {Opaque420, "420_OPAQUE", Format::Nv12},
    {P010, "P010", Format::P010},
    {Yuy2, "YUY2", Format::Yuy2},
    {Ayuv, "AYUV", Format::Ayuv},
    {B8G8R8X8Unorm, "B8G8R8X8_UNORM", Format::Xrgb},
    {B8G8R8X8UnormSrgb, "B8G8R8X8_UNORM_SRGB", Format::Xrgb},
    {B8G8R8X8Typeless, "B8G8R8X8_TYPELESS", Format::Xrgb},
    {B8G8R8A8Unorm, "B8G8R8A8_UNORM", Format::Argb},
    {B8G8R8A8UnormSrgb, "B8G8R8A8_UNORM_SRGB", Format::Argb},
    {B8G8R8A8Typeless, "B8G8R8A8_TYPELESS", Format::Argb},
    {R8G8B8A8Unorm, "R8G8B8A8_UNORM", Format::Abgr},
    {R8G8B8A8UnormSrgb, "R8G8B8A8_UNORM_SRGB", Format::Abgr},
    {R8G8B8A8Typeless, "R8G8B8A8_TYPELESS", Format::Abgr},
    {R8G8B8A8Uint, "R8G8B8A8_UINT", Format::Abgr},
    {R8G8B8A8Snorm, "R8G8B8A8_SNORM", Format::Abgr},
    {R8G8B8A8Sint, "R8G8B8A8_SINT", Format::Abgr},
    {R10G10B10A2Unorm, "R10G10B10A2_UNORM", Format::Rgb10},
    {R10G10B10XrBiasA2Unorm, "R10G10B10_XR_BIAS_A2_UNORM", Format::Rgb10},
    {R16G16B16A16Unorm, "R16G16B16A16_UNORM", Format::Rgba16},
    {R16G16B16A16Float, "R16G16B16A16_FLOAT", Format::Rgba16F},
    {R32G32B32A32Float, "R32G32B32A32_FLOAT", Format::Rgba32F},
    {R8Unorm, "R8_UNORM", Format::R8},
    {R8G8Unorm, "R8G8_UNORM", Format::Rg8},
    {R32Uint, "R32_UINT", Format::R32},
    {R32G32Uint, "R32G32_UINT", Format::Rg32},
};

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const DxgiFormatRow> DxgiFormats() { return kFormats; }

DxgiFormat ToDxgi(Format format) {
  const auto* pRow = std::ranges::find(kFormats, format, &DxgiFormatRow::layout);
  // A layout without a row leaves the search at the end of the table, where there is nothing to
  // read.
  if (pRow == std::end(kFormats)) throw std::invalid_argument("Direct3D 11 has no " + std::string(NameOf(format)));
  return pRow->dxgi;
}

// A format without a row gives an empty optional instead of an exception, so this can also test
// whether a format has a layout.
std::optional<Format> LayoutOf(DxgiFormat format) {
  const auto* pRow = std::ranges::find(kFormats, format, &DxgiFormatRow::dxgi);
  return pRow == std::end(kFormats) ? std::nullopt : std::optional(pRow->layout);
}

}  // namespace zyl::sim
