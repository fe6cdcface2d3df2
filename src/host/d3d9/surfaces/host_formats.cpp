/*
 * Translates between host formats and the driver's surface ids by searching one table in either
 * direction. Several host formats can share an id, so the way back takes the first matching row,
 * and the order of the rows matters. Creation has rules of its own, applied before the table is
 * consulted.
 */
#include "host/d3d9/surfaces/host_formats.h"

#include <algorithm>
#include <iterator>

namespace zyl {
namespace {

using d3d9::Format;
using Id = SurfaceFormatId;

struct FormatRow {
  Format host;
  Id id;
};

// Where several of the host's formats share an id, the first is the one that the id is reported as.
constexpr FormatRow kFormats[] = {
    {Format::X8R8G8B8, Id::Xrgb8888},
    {Format::R8G8B8, Id::Xrgb8888},
    {Format::A8R8G8B8, Id::Argb8888},
    {Format::R5G6B5, Id::Rgb565},
    {Format::A1R5G5B5, Id::Argb1555},
    {Format::X1R5G5B5, Id::Argb1555},
    {Format::A2R10G10B10, Id::Rgb2101010},
    {Format::A2B10G10R10, Id::Rgb2101010},
    {Format::A8B8G8R8, Id::Abgr8888},
    {Format::A16B16G16R16F, Id::R16G16B16A16F},
    {Format::G32R32F, Id::R32G32},
    {Format::A32B32G32R32F, Id::X32B32G32R32F},
    {Format::PictureParams, Id::PictureParamsData},
    {Format::MacroblockData, Id::MacroBlockData},
    {Format::ResidualDifference, Id::ResidualDifferenceData},
    {Format::Deblocking, Id::DeblockingData},
    {Format::InverseQuantization, Id::InverseQuantizationData},
    {Format::SliceControl, Id::SliceControlData},
    {Format::Bitstream, Id::BitStreamData},
    {Format::MotionVectors, Id::MotionVectorBuffer},
    {Format::FilmGrain, Id::FilmGrainBuffer},
    {Format::Nv12, Id::Nv12},
    {Format::Yv12, Id::Yv12},
    {Format::Yuy2, Id::Yuy2},
    {Format::Uyvy, Id::Uyvy},
    {Format::Ayuv, Id::Ayuv8888},
    {Format::P010, Id::P010},
};

Format FirstHostFormatOf(Id id) {
  // Stops at the first match: Xrgb8888 gives X8R8G8B8 and never R8G8B8, which stands a row lower.
  const auto* pRow = std::ranges::find(kFormats, id, &FormatRow::id);
  return pRow == std::end(kFormats) ? Format::Unknown : pRow->host;
}

}  // namespace

SurfaceFormatId D3dFormatToFormatId(Format format) {
  const auto* pRow = std::ranges::find(kFormats, format, &FormatRow::host);
  return pRow == std::end(kFormats) ? Id::Invalid : pRow->id;
}

Format FormatIdToD3dFormat(SurfaceFormatId format) {
  // This id is held back although it has a row; D3dFormatToFormatId still recognises the host
  // format.
  return format == Id::X32B32G32R32F ? Format::Unknown : FirstHostFormatOf(format);
}

Format CreationFormatOf(SurfaceFormatId format) {
  // Neither id has a row, so without this case creation would end in Unknown.
  if (IsAnyOf(format, Id::X8, Id::Xx88)) return Format::X8R8G8B8;
  // The table alone would give A1R5G5B5, whose row comes first.
  if (format == Id::Argb1555) return Format::X1R5G5B5;
  if (IsNv12Format(format)) return Format::Nv12;
  // Depends on the order of the ids in their enumeration. Both ends of the range are included, and
  // the ids inside are refused even where the table has a row for them.
  const bool isDecoderBuffer = format >= Id::MacroBlockData && format <= Id::FilmGrainBuffer;
  return isDecoderBuffer ? Format::Unknown : FirstHostFormatOf(format);
}

}  // namespace zyl
