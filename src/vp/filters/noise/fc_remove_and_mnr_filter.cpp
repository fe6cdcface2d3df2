/*
 * Runs four compute kernels in a row over one frame. The first samples the input into a
 * quarter-size plane and two cell maps, the second derives blurred, alpha and delta maps, the
 * third filters the quarter plane under the blurred map, and the last joins that result with the
 * full-size input into the output. Execute hands the same working surfaces from one kernel to the
 * next, so their order is fixed. The surfaces are sized by the output and kept until its size
 * changes; ReleaseResources must run before the filter is destroyed.
 */
#include "vp/filters/noise/fc_remove_and_mnr_filter.h"

#include <algorithm>
#include <cmath>

#include "compute/kernel_launch.h"
#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "shaders/kernels/false_contour.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"

namespace zyl {
namespace {

constexpr uint32_t kBlock = 4;

// Rounds up, so a partial block at the right or bottom edge still gets a cell: 1918 pixels give
// 1921 / 4 = 480.
uint32_t Quarter(uint32_t pixels) { return (pixels + kBlock - 1) / kBlock; }
uint32_t Ceil(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

// The work follows the extent, rounded up to whole groups, while the map pitch stays the full map
// width. A 1920 by 1080 extent has 480 by 270 cells and launches 480 by 272 items.
Status MoravelFCRemoveAndMNRKernel::Detect(Device& device, const Plane& input, const Maps& maps, const Plane& quarter,
                                           Size extent, uint32_t slider) {
  return LaunchKernel<FcDetectArguments>(
      device, KernelId::Detect,
      {.inputImage = {input, kRgba8Uint},
       .pFCMap = {maps.falseContours},
       .pMNRMap = {maps.mosquitoNoise},
       .pQuater = {quarter},
       .mapPitch = maps.width,
       .outputPitchY = quarter.GetPitchInFormat(PlaneFormat::R16),
       .sliderValue = slider},
      Items(Ceil(Quarter(extent.width), 8), Ceil(Quarter(extent.height), 8)).InGroupsOf(8, 8));
}

// Turns both maps of Detect into the three that later kernels use: blurred for BLPF and
// UpscaleAndMNR, alpha and delta for UpscaleAndMNR alone. Its slider is the mosquito noise one,
// unlike that of Detect.
Status MoravelFCRemoveAndMNRKernel::MapBlur(Device& device, const Maps& maps, const Plane& strengths, uint32_t slider) {
  return LaunchKernel<FcMapBlurArguments>(device, KernelId::MapBlur,
                                          {.pInFCMap = {maps.falseContours},
                                           .pInMNRMap = {maps.mosquitoNoise},
                                           .pOutFCMap = {maps.blurred},
                                           .pAlphaMNRMap = {maps.alpha},
                                           .pDeltaMNRMap = {maps.delta},
                                           .pDiffCoef = {strengths},
                                           .mapWidth = maps.width,
                                           .mapHeight = maps.height,
                                           .mapPitch = maps.width,
                                           .mnrSliderValue = slider},
                                          Items(maps.width, maps.height).InGroupsOf(16, 16));
}

// The strides are counted in different units, R16 elements for the quarter plane and R32 for the
// filtered one. A change of either surface format in AllocateResources has to be followed here.
Status MoravelFCRemoveAndMNRKernel::BLPF(Device& device, const Plane& quarter, const Plane& filtered,
                                         const Maps& maps) {
  return LaunchKernel<FcBlpfArguments>(device, KernelId::Blpf,
                                       {.pIn = {quarter},
                                        .pOut = {filtered},
                                        .pMap = {maps.blurred},
                                        .width = maps.width,
                                        .height = maps.height,
                                        .stride = filtered.GetPitchInFormat(PlaneFormat::R32),
                                        .mapStride = maps.width,
                                        .stride0 = quarter.GetPitchInFormat(PlaneFormat::R16)},
                                       Items(maps.width, maps.height).InGroupsOf(16, 8));
}

// Items are quarter columns by full rows, so one item stands for four pixels of a row: 1920 by
// 1080 launches 480 by 1080.
Status MoravelFCRemoveAndMNRKernel::UpscaleAndMNR(Device& device, const Plane& input, const Plane& filtered,
                                                  const Plane& output, const Plane& dithering, const Maps& maps,
                                                  Size extent, float strength) {
  return LaunchKernel<FcUpscaleAndMnrArguments>(
      device, KernelId::UpscaleAndMnr,
      {.inputImage = {input, kRgba8Unorm},
       .inScaled = {filtered, kR32Float},
       .outputImage = {output, kRgba8Unorm},
       .pDitheringBuf = {dithering},
       .pFCMap = {maps.blurred},
       .pAlphaMNRMap = {maps.alpha},
       .pDeltaMNRMap = {maps.delta},
       .mapStride = maps.width,
       .strength = strength},
      Items(Ceil(Quarter(extent.width), 8), Ceil(extent.height, 8)).InGroupsOf(8, 8));
}

// No device is at hand here, so the destructor can only check that ReleaseResources has already
// emptied the surfaces and tables.
MoravelFCRemoveAndMNRFilter::~MoravelFCRemoveAndMNRFilter() {
  for (const WorkSurface* pSurface :
       {&m_fcMap, &m_mnrMap, &m_mnrAlphaMap, &m_blurMap, &m_mnrDeltaMap, &m_lumaQuarter, &m_lumaFilteredQuarter})
    ZYL_CHECK(!*pSurface);
  ZYL_CHECK(!m_ditheringCoefficients && !m_strengthCoefficients);
}

// The size is kept only once everything is made, so that a failure, or a release, is followed by a new allocation.
Status MoravelFCRemoveAndMNRFilter::AllocateResources(Device& device, const Surface& out) {
  const uint32_t width = out.GetWidth(), height = out.GetHeight();
  const uint32_t quarterWidth = Quarter(width), quarterHeight = Quarter(height);
  // The maps are linear, one row of 32-bit cells, which is why the kernels take the map width as
  // pitch: 1920 by 1080 gives 480 * 270 = 129600 cells.
  const Size mapSize = {quarterWidth * quarterHeight, 1};
  const struct {
    WorkSurface& surface;
    Size size;
    SurfaceFormatId format;
    const char* pMessage;
  } surfaces[] = {
      {m_fcMap, mapSize, SurfaceFormatId::Xrgb8888, "Surface Allocation for FCMap Failed!"},
      {m_mnrMap, mapSize, SurfaceFormatId::Xrgb8888, "Surface Allocation for MNR Map Failed!"},
      {m_mnrAlphaMap, mapSize, SurfaceFormatId::Xrgb8888, "Surface Allocation for MNR Alpha Map Failed!"},
      {m_blurMap, mapSize, SurfaceFormatId::Xrgb8888, "Surface Allocation for Blur Map Failed!"},
      {m_mnrDeltaMap, mapSize, SurfaceFormatId::Xrgb8888, "Surface Allocation for MNR Delta Map Failed!"},
      {m_lumaQuarter,
       {quarterWidth, quarterHeight},
       SurfaceFormatId::Xx88,
       "Surface Allocation for Luma Quarter Plane Failed!"},
      {m_lumaFilteredQuarter,
       {quarterWidth, quarterHeight},
       SurfaceFormatId::Xrgb8888,
       "Surface Allocation for Luma Filtered Quarter Plane Failed!"},
  };
  for (const auto& row : surfaces) {
    // Has to be read before Ensure, after which the surface exists in either case. Only a newly
    // made alpha map is cleared.
    const bool existed = static_cast<bool>(row.surface);
    if (!ZYL_CHECK(row.surface.Ensure(device, row.size, row.format), row.pMessage)) return Status::Fail;
    if (&row.surface == &m_mnrAlphaMap && !existed) {
      const Status filled = device.GetBltSrv().FillSurface(device, *m_mnrAlphaMap, 0);
      if (!ZYL_CHECK(filled == Status::Ok, "Setting MNR Alpha Map to Zero Failed!")) return filled;
    }
  }
  // Both tables come from functions without arguments, so they are written with the allocation and
  // not per frame.
  const Status dithering = m_ditheringCoefficients.Write(device, DitheringMatrix());
  if (!ZYL_CHECK(dithering == Status::Ok, "Surface Allocation for Dithering Coef Failed!")) return dithering;
  const Status strengths = m_strengthCoefficients.Write(device, GenerateStrengthCurve());
  if (!ZYL_CHECK(strengths == Status::Ok, "Surface Allocation for Strength Coef Failed!")) return strengths;

  m_width = width;
  m_height = height;
  m_quarterWidth = quarterWidth;
  m_quarterHeight = quarterHeight;
  return Status::Ok;
}

MoravelFCRemoveAndMNRKernel::Maps MoravelFCRemoveAndMNRFilter::GetMaps() const {
  // Filled by position, and the first five members share one type: swapping two would still
  // compile and hand a kernel the wrong map. The references last only until the surfaces are
  // released.
  return {*m_fcMap->GetPlane(),   *m_mnrMap->GetPlane(),      *m_mnrAlphaMap->GetPlane(),
          *m_blurMap->GetPlane(), *m_mnrDeltaMap->GetPlane(), m_quarterWidth,
          m_quarterHeight};
}

Status MoravelFCRemoveAndMNRFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF&) {
  const FilterScope scope(device, FilterId::FcRemoveAndMnr);
  if (dst.GetWidth() != m_width || dst.GetHeight() != m_height) {
    ReleaseResources(device);
    const Status status = AllocateResources(device, dst);
    if (!ZYL_CHECK(status == Status::Ok, "Resource Allocation Failed!")) return status;
  }
  const PAVOManager& panel = device.GetPavoManager();
  // The clamp comes before the cast because a negative value would wrap to a huge unsigned one.
  // Without the mode the slider is 0, yet the kernels still run, since the last one writes the
  // output.
  const uint32_t falseContours = HasMode(device, Capability::FalseContour, mode::kCombinedRemover)
                                     ? static_cast<uint32_t>(std::max(0, Truncate(panel.GetFalseContourStrength())))
                                     : 0;
  const uint32_t mosquitoNoise = HasMode(device, Capability::MosquitoNR, mode::kCombinedRemover)
                                     ? static_cast<uint32_t>(std::max(0, Truncate(panel.GetMosquitoNR() * 100)))
                                     : 0;

  const Plane* input = src.GetPlane();
  const Plane* output = dst.GetPlane();
  if (!ZYL_CHECK(input && output)) return Status::Fail;
  // The maps follow the output and the kernels the input: whichever is smaller bounds the work.
  const Size extent = {std::min(input->GetWidth(), output->GetWidth()),
                       std::min(input->GetHeight(), output->GetHeight())};

  using Kernels = MoravelFCRemoveAndMNRKernel;
  const Kernels::Maps maps = GetMaps();
  const Plane& quarter = *m_lumaQuarter->GetPlane();
  const Plane& filtered = *m_lumaFilteredQuarter->GetPlane();
  ZYL_TRY(Kernels::Detect(device, *input, maps, quarter, extent, falseContours));
  ZYL_TRY(Kernels::MapBlur(device, maps, m_strengthCoefficients.GetPlane(), mosquitoNoise));
  ZYL_TRY(Kernels::BLPF(device, quarter, filtered, maps));
  // The false contour slider is used twice, as an integer in Detect and as a fraction here: 50
  // becomes 0.5.
  return Kernels::UpscaleAndMNR(device, *input, filtered, *output, m_ditheringCoefficients.GetPlane(), maps, extent,
                                static_cast<float>(falseContours) / 100);
}

void MoravelFCRemoveAndMNRFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_fcMap, m_mnrMap, m_mnrAlphaMap, m_blurMap, m_mnrDeltaMap, m_lumaQuarter, m_lumaFilteredQuarter,
             m_ditheringCoefficients, m_strengthCoefficients);
  // Zero sizes make the next Execute allocate again. The quarter sizes may stay stale, as Execute
  // reaches GetMaps only after an allocation has set them anew.
  m_width = m_height = 0;
}

}  // namespace zyl
