/*
 * Replaces the input surfaces of a blit with copies in the requested format, made by compute
 * passes or by a plain blit. ConvertSamples first claims the copies that already hold the right
 * picture, then converts the remaining samples into spare ones. The list of copies lasts from blit
 * to blit and is matched by source surface and source id. Convert picks the method, and its planar
 * paths end in one dispatch per plane.
 */
#include "vp/filters/convert/video_sample_converter.h"

#include <algorithm>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "gpu/launch.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum PlaneFormat;

constexpr DispatchCall::Threads kThreads = {16, 4};

// The values are those of the DetileMethod setting; a value without a name here is handled as
// PlaneByPlane.
enum class Method : int32_t { PlaneByPlane = 1, Blit = 2, LumaInRowPairs = 3 };

DispatchCall::Groups GroupsFor(uint32_t columns, uint32_t rows) {
  return {DivideRoundUp(columns, kThreads.x), DivideRoundUp(rows, kThreads.y)};
}

// The 8-bit destination is bound as a four-channel image and dispatched with one thread row for
// two picture rows: 1080 rows become 540, hence 135 groups of four. Null planes are refused here,
// so Convert passes its planes on unchecked.
Status ConvertLumaInRowPairs(Device& device, const Plane* dst, const Plane* src) {
  if (!dst || !src || dst->GetFormat() != R8) return Status::Fail;
  return Dispatch(device, ShaderId::DetileRowPairs,
                  {.textures = {Nearest(*src)},
                   .images = {{*dst, Rgba8}},
                   .groups = GroupsFor(dst->GetWidth(), DivideRoundUp(dst->GetHeight(), 2u)),
                   .threads = kThreads});
}

}  // namespace

Status VideoSampleConverter::ConvertSamples(Device& device, SampleSubstitution& samples, SurfaceFormatId format) {
  const VideoProcessParamsBlt& blt = samples.GetBlt();
  for (Copy& copy : m_copies) copy.inUse = false;

  // The copies that are still good are claimed first, so that none of them is taken for a spare.
  FixedList<uint32_t, VideoProcessParamsBlt::kMaxSamples> unconverted;
  for (uint32_t i = 0; i < blt.GetVideoCount(); ++i) {
    const VideoSample& sample = blt.VideoSamples()[i];
    if (!NeedsConvertedCopy(blt, i)) continue;
    // With Nv12 requested, only an Nv12Tiled source counts as different; with another format
    // requested, each source does.
    const bool differs = sample.surface->GetFormat() == SurfaceFormatId::Nv12Tiled || format != SurfaceFormatId::Nv12;
    if (!Tweak(device, "DetileSample", differs)) continue;

    if (Copy* copy = FindConverted(sample, format)) {
      copy->inUse = true;
      samples.Replace(i, *copy->surface);
    } else {
      unconverted.push_back(i);
    }
  }

  for (uint32_t i : unconverted) {
    const VideoSample& sample = blt.VideoSamples()[i];
    Copy& copy = ChooseSpare(sample.surface->GetSize(), format);
    copy.inUse = true;
    // Cleared before the contents change. If a later step fails, the copy has no id, and
    // FindConverted cannot take it for a finished picture.
    copy.sourceId = 0;
    if (!copy.surface.Ensure(device, sample.surface->GetSize(), format)) return Status::Fail;
    ZYL_TRY(Convert(device, *copy.surface, *sample.surface));
    // Has to come before Replace, which overwrites the surface pointer of this same sample with
    // the copy.
    copy.source = sample.surface;
    copy.sourceId = sample.sourceId;
    samples.Replace(i, *copy.surface);
  }
  return Status::Ok;
}

VideoSampleConverter::Copy* VideoSampleConverter::FindConverted(const VideoSample& sample, SurfaceFormatId format) {
  const auto found = std::ranges::find_if(m_copies, [&](const Copy& copy) {
    // An id of 0 means unknown and matches nothing, so such a sample is converted for each blit.
    return sample.sourceId != 0 && copy.sourceId == sample.sourceId && copy.source == sample.surface &&
           copy.surface.Fits(sample.surface->GetSize(), format);
  });
  return found != m_copies.end() ? &*found : nullptr;
}

// One that fits, else one of another size to replace, else an empty one. There are as many as a blit can have samples.
VideoSampleConverter::Copy& VideoSampleConverter::ChooseSpare(Size size, SurfaceFormatId format) {
  // Tuples compare from the left and false is below true, so being free outweighs everything else.
  // A free copy that fits is (1,1,1), a free one of another size (1,0,1), an empty one (1,0,0).
  // Each sample claims at most one copy, so a free one is left whenever this is called.
  return *std::ranges::max_element(m_copies, {}, [&](const Copy& copy) {
    return std::tuple(!copy.inUse, copy.surface.Fits(size, format), static_cast<bool>(copy.surface));
  });
}

Status VideoSampleConverter::Convert(Device& device, Surface& dst, Surface& src) {
  switch (Method{Tweak(device, "DetileMethod", static_cast<int32_t>(Method::PlaneByPlane))}) {
    case Method::Blit: return device.GetBltSrv().Copy(device, dst, src);
    case Method::LumaInRowPairs:
      ZYL_TRY(ConvertLumaInRowPairs(device, dst.GetPlane(0), src.GetPlane(0)));
      return ConvertPlane(device, dst.GetPlane(1), src.GetPlane(1));
    default: return ConvertPlanes(device, dst, src);
  }
}

Status VideoSampleConverter::ConvertPlanes(Device& device, Surface& dst, Surface& src) {
  ZYL_TRY(ConvertPlane(device, dst.GetPlane(0), src.GetPlane(0)));
  return ConvertPlane(device, dst.GetPlane(1), src.GetPlane(1));
}

Status VideoSampleConverter::ConvertPlane(Device& device, const Plane* dst, const Plane* src) {
  const auto isVideoPlane = [](const Plane* plane) { return plane && IsAnyOf(plane->GetFormat(), R8, R16, Rg8, Rg16); };
  // The decode engine's tiled planes are read as what they hold.
  const bool isTiledPlane = src && IsAnyOf(src->GetFormat(), R8Interleaved, Rg8Interleaved);
  if (!isVideoPlane(dst) || !(isVideoPlane(src) || isTiledPlane)) return Status::Fail;

  const bool chroma = IsAnyOf(src->GetFormat(), Rg8, Rg16, Rg8Interleaved);
  const Rect extent = Truncate(src->GetRect());
  // The two planes differ in extent, so each has its own block, and writing the chroma block
  // leaves the luma block as it was.
  ConstantBuffer& grid = chroma ? m_chromaGrid : m_lumaGrid;
  ZYL_TRY(grid.Write(device, GridHeader::Of(extent.right, extent.bottom, kThreads.x, kThreads.y)));
  // The image format follows the depth of the destination, the group count the size of the source:
  // a chroma plane of 960 by 540 takes 60 by 135 groups.
  return Dispatch(device, chroma ? ShaderId::DetileChroma : ShaderId::DetileLuma,
                  {.constants = {grid.GetPlane()},
                   .textures = {Nearest(*src)},
                   .images = {{*dst, IsAnyOf(dst->GetFormat(), R8, Rg8) ? Rgba8 : Rgba16}},
                   .groups = GroupsFor(src->GetWidth(), src->GetHeight()),
                   .threads = kThreads});
}

void VideoSampleConverter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_lumaGrid, m_chromaGrid);
  for (Copy& copy : m_copies) copy.surface.ReleaseResources(device);
}

}  // namespace zyl
