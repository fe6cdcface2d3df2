/*
 * Answers questions about surface and plane formats from constant tables: names for logs, the
 * plane format a surface starts with, element sizes and channel widths. Most lookups scan a table
 * through RowOf, which falls back to the first row, so that row must stay the neutral one. Element
 * sizes come from an array indexed by the format's number instead, and the width conversion builds
 * on them.
 */
#include "core/surface/formats.h"

#include <array>
#include <iterator>

#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

struct SurfaceFormatInfo {
  SurfaceFormatId id;
  const char* name;
  PlaneFormat firstPlane;
};

// Invalid must stay first, since its row answers for unlisted ids. Eapi, M2ia and Ayuv2101010 have
// names but no plane format, so None does not prove that an id is unknown.
constexpr SurfaceFormatInfo kSurfaceFormats[] = {
    {SurfaceFormatId::Invalid, "Invalid", PlaneFormat::None},
    {SurfaceFormatId::Xrgb8888, "XRGB8888", PlaneFormat::Rgba8},
    {SurfaceFormatId::Argb8888, "ARGB8888", PlaneFormat::Rgba8},
    {SurfaceFormatId::Rgb565, "RGB565", PlaneFormat::Rgb565},
    {SurfaceFormatId::Argb1555, "ARGB1555", PlaneFormat::Rgb5A1},
    {SurfaceFormatId::Rgb2101010, "RGB2101010", PlaneFormat::Rgb10A2},
    {SurfaceFormatId::X8, "X8", PlaneFormat::R8},
    {SurfaceFormatId::Xx88, "XX88", PlaneFormat::Rg8},
    {SurfaceFormatId::X32B32G32R32F, "X32B32G32R32F", PlaneFormat::Rgba32Float},
    {SurfaceFormatId::MacroBlockData, "MacroBlockData", PlaneFormat::Rgba8},
    {SurfaceFormatId::ResidualDifferenceData, "ResidualDifferenceData", PlaneFormat::Rgba8},
    {SurfaceFormatId::DeblockingData, "DeblockingData", PlaneFormat::Rgba8},
    {SurfaceFormatId::PictureParamsData, "PictureParamsData", PlaneFormat::Rgba8},
    {SurfaceFormatId::InverseQuantizationData, "InverseQuantizationData", PlaneFormat::Rgba8},
    {SurfaceFormatId::SliceControlData, "SliceControlData", PlaneFormat::Rgba8},
    {SurfaceFormatId::BitStreamData, "BitStreamData", PlaneFormat::Rgba8},
    {SurfaceFormatId::MotionVectorBuffer, "MotionVectorBuffer", PlaneFormat::Rgba8},
    {SurfaceFormatId::FilmGrainBuffer, "FilmGrainBuffer", PlaneFormat::Rgba8},
    {SurfaceFormatId::Nv12Tiled, "NV12Tiled", PlaneFormat::R8},
    {SurfaceFormatId::Nv12Stacked, "NV12Stacked", PlaneFormat::R8},
    {SurfaceFormatId::Nv12, "NV12", PlaneFormat::R8},
    {SurfaceFormatId::Yv12, "YV12", PlaneFormat::R8},
    {SurfaceFormatId::Yuy2, "YUY2", PlaneFormat::Rgba8},
    {SurfaceFormatId::Uyvy, "UYVY", PlaneFormat::Rgba8},
    {SurfaceFormatId::Ayuv8888, "AYUV8888", PlaneFormat::Rgba8},
    {SurfaceFormatId::Eapi, "EAPI", PlaneFormat::None},
    {SurfaceFormatId::M2ia, "M2IA", PlaneFormat::None},
    {SurfaceFormatId::Ayuv2101010, "AYUV2101010", PlaneFormat::None},
    {SurfaceFormatId::P010, "P010", PlaneFormat::R16},
    {SurfaceFormatId::Argb8888Srgb, "ARGB8888_SRGB", PlaneFormat::Rgba8},
    {SurfaceFormatId::Xrgb8888Srgb, "XRGB8888_SRGB", PlaneFormat::Rgba8},
    {SurfaceFormatId::Abgr8888, "ABGR8888", PlaneFormat::Rgba8},
    {SurfaceFormatId::Abgr8888Uint, "ABGR8888_UINT", PlaneFormat::Rgba8},
    {SurfaceFormatId::Abgr8888Sint, "ABGR8888_SINT", PlaneFormat::Rgba8},
    {SurfaceFormatId::Abgr8888Snorm, "ABGR8888_SNORM", PlaneFormat::Rgba8},
    {SurfaceFormatId::Abgr8888Srgb, "ABGR8888_SRGB", PlaneFormat::Rgba8},
    {SurfaceFormatId::Rgb2101010XrBias, "RGB2101010_XR_BIAS", PlaneFormat::Rgb10A2},
    {SurfaceFormatId::R16G16B16A16F, "R16G16B16A16F", PlaneFormat::Rgba16Float},
    {SurfaceFormatId::R16G16B16A16, "Invalid", PlaneFormat::Rgba16},  // logs know no name for it
    {SurfaceFormatId::R32G32, "R32G32", PlaneFormat::Rg32},
    {SurfaceFormatId::R32, "R32", PlaneFormat::R32},
};

// Indexed directly by the mode's number, so the order is the mapping: mode 9 is SwizzleMode64kS.
// An entry added or moved in the middle would rename all modes after it.
constexpr const char* kSwizzleModeNames[] = {
    "SwizzleModeLinear", "SwizzleMode256bS", "SwizzleMode256bD", "SwizzleMode256bR",  //
    "SwizzleMode4kZ",    "SwizzleMode4kS",   "SwizzleMode4kD",   "SwizzleMode4kR",    //
    "SwizzleMode64kZ",   "SwizzleMode64kS",  "SwizzleMode64kD",  "SwizzleMode64kR",   //
    "SwizzleModeVarZ",   "SwizzleModeVarS",  "SwizzleModeVarD",  "SwizzleModeVarR",   //
    "SwizzleMode64kZT",  "SwizzleMode64kST", "SwizzleMode64kDT", "SwizzleMode64kRT",  //
    "SwizzleMode4kZX",   "SwizzleMode4kSX",  "SwizzleMode4kDX",  "SwizzleMode4kRX",   //
    "SwizzleMode64kZX",  "SwizzleMode64kSX", "SwizzleMode64kDX", "SwizzleMode64kRX",  //
    "SwizzleModeVarZX",  "SwizzleModeVarSX", "SwizzleModeVarDX", "SwizzleModeVarRX",
};

// `bytes` covers a whole element, while `channelBits` is the width of its widest channel: Rgb565
// has 2 bytes and 6 bits, Rgb10A2 has 4 bytes and 10 bits.
struct PlaneFormatInfo {
  PlaneFormat id;
  uint32_t bytes;
  uint32_t channelBits;
};

constexpr PlaneFormatInfo kPlaneFormats[] = {
    {PlaneFormat::None, 0, 0},          {PlaneFormat::R8, 1, 8},
    {PlaneFormat::R16, 2, 16},          {PlaneFormat::Rg8, 2, 8},
    {PlaneFormat::Rgb565, 2, 6},        {PlaneFormat::Rgb5A1, 2, 5},
    {PlaneFormat::R32, 4, 32},          {PlaneFormat::R32Float, 4, 32},
    {PlaneFormat::Rgb10A2, 4, 10},      {PlaneFormat::Rgba8, 4, 8},
    {PlaneFormat::Rgba16, 8, 16},       {PlaneFormat::Rgba16Float, 8, 16},
    {PlaneFormat::Rgba32, 16, 32},      {PlaneFormat::Rgba32Float, 16, 32},
    {PlaneFormat::R8Interleaved, 1, 8}, {PlaneFormat::Rg8Interleaved, 2, 8},
    {PlaneFormat::Rg16, 4, 16},         {PlaneFormat::Rg32, 8, 32},
    {PlaneFormat::R16Float, 2, 16},     {PlaneFormat::Rg16Float, 4, 16},
};

// By the format's number: every launch converts widths and pitches between formats several times.
constexpr auto kPelSizes = [] {
  // Numbers without a row keep size 0, which GetFmtPelSize takes as unsupported. The array is
  // filled at compile time, so a listed format numbered 64 or more would fail to build rather than
  // write past the end.
  std::array<uint32_t, 64> sizes{};
  for (const PlaneFormatInfo& row : kPlaneFormats) sizes[ToUnderlying(row.id)] = row.bytes;
  return sizes;
}();

// The first row stands for every id that has none of its own.
template <typename Row, size_t Count, typename Id>
const Row& RowOf(const Row (&table)[Count], Id id) {
  // The first match wins, so a second row with the same id would never be found.
  for (const Row& row : table) {
    if (row.id == id) return row;
  }
  return table[0];
}

}  // namespace

const char* GetSurfaceFormatName(SurfaceFormatId format) { return RowOf(kSurfaceFormats, format).name; }

const char* GetSwizzleModeName(uint32_t swizzleMode) {
  // Numbers past the table get the name of mode 0, the linear one.
  return kSwizzleModeNames[swizzleMode < std::size(kSwizzleModeNames) ? swizzleMode : 0];
}

PlaneFormat GetFirstPlaneFormat(SurfaceFormatId format) { return RowOf(kSurfaceFormats, format).firstPlane; }

uint32_t GetFmtPelSize(PlaneFormat format) {
  const uint32_t index = ToUnderlying(format);
  // The bound is tested before the array is read, and a number beyond it gets the same 0 as a gap.
  // PlaneFormat::None also has size 0 and so fails the check below.
  const uint32_t bytes = index < kPelSizes.size() ? kPelSizes[index] : 0;
  ZYL_CHECK(bytes != 0, "Unsupported format!");
  return bytes;
}

// An unlisted format gives 0 here without a check, because the row of None answers for it.
uint32_t GetFormatBitsPerElement(PlaneFormat format) { return RowOf(kPlaneFormats, format).channelBits; }

// Keeps the byte length of a row and counts it in elements of another format. 1920 elements of R8
// are 1920 bytes, or 480 of Rgba8; 5 elements of R8 become 2 of Rgba8, because rounding up keeps
// the last, partly filled element.
uint32_t ConvertWidthBetweenFormats(uint32_t count, PlaneFormat to, PlaneFormat from) {
  // Widened first, since a large count times up to 16 bytes can exceed 32 bits.
  const uint64_t bytes = uint64_t{count} * GetFmtPelSize(from);
  const uint32_t elementSize = GetFmtPelSize(to);
  // The test keeps a target format of size 0 from becoming a division by zero.
  return elementSize ? Low32(DivideRoundUp(bytes, elementSize)) : 0;
}

}  // namespace zyl
