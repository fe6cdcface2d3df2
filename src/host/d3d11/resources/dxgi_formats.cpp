/*
 * Converts formats and buffer types by linear search through two constant tables, each read in
 * both directions. Several host formats can share one driver format, so the way back uses only the
 * rows not marked fromHostOnly. The buffer table is one to one and needs no such mark.
 */
#include "host/d3d11/resources/dxgi_formats.h"

#include <algorithm>

namespace zyl {
namespace {

using Dxgi = DxgiFormat;
using Id = SurfaceFormatId;

struct FormatRow {
  Dxgi dxgi;
  Id id;
  // ToDxgiFormat passes over a row that has this set; ToSurfaceFormat ignores it.
  bool fromHostOnly = false;
};

constexpr bool kFromHostOnly = true;

// A driver format may have at most one unmarked row; with two, ToDxgiFormat would silently pick
// the first. A driver format whose rows are all marked, as R32 is, has no way back and gives
// Unknown. Host formats appear once each, since ToSurfaceFormat takes the first match.
constexpr FormatRow kFormats[] = {
    {Dxgi::R32G32B32A32Float, Id::X32B32G32R32F},
    {Dxgi::R16G16B16A16Float, Id::R16G16B16A16F},
    {Dxgi::R16G16B16A16Unorm, Id::R16G16B16A16},
    {Dxgi::R16G16B16A16Uint, Id::R16G16B16A16, kFromHostOnly},
    {Dxgi::R16G16B16A16Snorm, Id::R16G16B16A16, kFromHostOnly},
    {Dxgi::R16G16B16A16Sint, Id::R16G16B16A16, kFromHostOnly},
    {Dxgi::R32G32Typeless, Id::R32G32, kFromHostOnly},
    {Dxgi::R32G32Float, Id::R32G32, kFromHostOnly},
    {Dxgi::R32G32Uint, Id::R32G32},
    {Dxgi::R32G32Sint, Id::R32G32, kFromHostOnly},
    {Dxgi::R10G10B10A2Typeless, Id::Rgb2101010, kFromHostOnly},
    {Dxgi::R10G10B10A2Unorm, Id::Rgb2101010},
    {Dxgi::R10G10B10A2Uint, Id::Rgb2101010, kFromHostOnly},
    {Dxgi::R8G8B8A8Typeless, Id::Abgr8888, kFromHostOnly},
    {Dxgi::R8G8B8A8Unorm, Id::Abgr8888},
    {Dxgi::R8G8B8A8UnormSrgb, Id::Abgr8888Srgb},
    {Dxgi::R8G8B8A8Uint, Id::Abgr8888Uint},
    {Dxgi::R8G8B8A8Snorm, Id::Abgr8888Snorm},
    {Dxgi::R8G8B8A8Sint, Id::Abgr8888Sint},
    {Dxgi::R32Uint, Id::R32, kFromHostOnly},
    {Dxgi::R8G8Unorm, Id::Xx88},
    {Dxgi::R8Unorm, Id::X8},
    {Dxgi::B8G8R8A8Unorm, Id::Argb8888},
    {Dxgi::B8G8R8X8Unorm, Id::Xrgb8888},
    {Dxgi::R10G10B10XrBiasA2Unorm, Id::Rgb2101010XrBias},
    {Dxgi::B8G8R8A8Typeless, Id::Argb8888, kFromHostOnly},
    {Dxgi::B8G8R8A8UnormSrgb, Id::Argb8888Srgb},
    {Dxgi::B8G8R8X8Typeless, Id::Xrgb8888, kFromHostOnly},
    {Dxgi::B8G8R8X8UnormSrgb, Id::Xrgb8888Srgb},
    {Dxgi::Ayuv, Id::Ayuv8888},
    {Dxgi::Nv12, Id::Nv12},
    {Dxgi::P010, Id::P010},
    {Dxgi::Opaque420, Id::Nv12, kFromHostOnly},
    {Dxgi::Yuy2, Id::Yuy2},
};

struct BufferRow {
  dxx::BufferType type;
  Id id;
};

// Neither column repeats a value, so a listed type converted to a format and back is unchanged.
constexpr BufferRow kBuffers[] = {
    {dxx::BufferType::PictureParameters, Id::PictureParamsData},
    {dxx::BufferType::MacroblockControl, Id::MacroBlockData},
    {dxx::BufferType::ResidualDifference, Id::ResidualDifferenceData},
    {dxx::BufferType::DeblockingControl, Id::DeblockingData},
    {dxx::BufferType::InverseQuantization, Id::InverseQuantizationData},
    {dxx::BufferType::SliceControl, Id::SliceControlData},
    {dxx::BufferType::Bitstream, Id::BitStreamData},
    {dxx::BufferType::MotionVectors, Id::MotionVectorBuffer},
    {dxx::BufferType::FilmGrain, Id::FilmGrainBuffer},
};

}  // namespace

SurfaceFormatId ToSurfaceFormat(DxgiFormat format) {
  // A search of a built-in array gives a plain pointer, which equals std::end when nothing
  // matched.
  const auto* pRow = std::ranges::find(kFormats, format, &FormatRow::dxgi);
  return pRow == std::end(kFormats) ? Id::Invalid : pRow->id;
}

// A round trip can change the format: R16G16B16A16Snorm becomes the driver's R16G16B16A16, which
// comes back as R16G16B16A16Unorm.
DxgiFormat ToDxgiFormat(SurfaceFormatId format) {
  const auto* pRow =
      std::ranges::find_if(kFormats, [format](const FormatRow& row) { return row.id == format && !row.fromHostOnly; });
  return pRow == std::end(kFormats) ? Dxgi::Unknown : pRow->dxgi;
}

SurfaceFormatId ToSurfaceFormat(dxx::BufferType type) {
  const auto* pRow = std::ranges::find(kBuffers, type, &BufferRow::type);
  return pRow == std::end(kBuffers) ? Id::Invalid : pRow->id;
}

dxx::BufferType ToBufferType(SurfaceFormatId format) {
  const auto* pRow = std::ranges::find(kBuffers, format, &BufferRow::id);
  return pRow == std::end(kBuffers) ? dxx::BufferType::None : pRow->type;
}

}  // namespace zyl
