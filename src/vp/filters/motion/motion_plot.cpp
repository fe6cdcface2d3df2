/*
 * Draws a searched level's vectors into a plane of its own and copies that plane over the level's
 * luma. The plane and the layout of the vector grid are kept between calls and made again when the
 * level's size changes, while the tuning values are read on each call. The picture is handed to
 * the search as its reference after the drawing pass but before the copy, so the drawing never
 * reaches the next comparison.
 */
#include "vp/filters/motion/motion_plot.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "shaders/block_search_records.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/motion_search_filter.h"
#include "vp/filters/passes/compute_passes.h"

namespace zyl {
namespace {

constexpr int32_t kPlotGroupWidth = 8;
constexpr int32_t kPlotGroupHeight = 32;
// Both chroma bytes at 128, which is grey in NV12.
constexpr uint32_t kNeutralChroma = 0x8080;

// The data block: a value at the start of each of its registers.
struct PlotArgs {
  // A Uint4 takes 16 bytes, so these five put pitchWords at byte 80.
  Uint4 reserved0[5];
  Uint4 pitchWords;
  Uint4 reserved1[3];
  Uint4 columns;
  Uint4 vectorCount;
  Uint4 widthWords;
  Uint4 mode;
  Uint4 dim;
  Uint4 bright;
};
static_assert(offsetof(PlotArgs, pitchWords) == 80 && offsetof(PlotArgs, bright) == 224);

}  // namespace

OldivarMotionEstimationPlot::~OldivarMotionEstimationPlot() { ZYL_CHECK(!m_plot && !m_dispatch && !m_data); }

Status OldivarMotionEstimationPlot::AllocateResources(Device& device, uint32_t width, uint32_t height) {
  Status status = Status::Ok;
  // An existing plane is kept whatever its size, so a caller that wants another size has to
  // release it first, as Execute does.
  if (!m_plot) {
    status = ToStatus(m_plot.Ensure(device, {width, height}, SurfaceFormatId::Nv12, kSearchInputControl));
    if (status == Status::Ok) status = device.GetBltSrv().FillSurface(device, *m_plot, 0);
  }
  if (status == Status::Ok && !m_dispatch) status = m_dispatch.Create(device);
  if (status == Status::Ok && !m_data) status = m_data.Create(device);
  if (status != Status::Ok) ReleaseResources(device);
  return status;
}

void OldivarMotionEstimationPlot::ReleaseResources(Device& device) {
  m_plot.ReleaseResources(device);
  m_dispatch.ReleaseResources(device);
  m_data.ReleaseResources(device);
}

Status OldivarMotionEstimationPlot::Execute(Device& device, Surface& image, Surface& results,
                                            OldivarMotionSearchFilter* pSearch, const MotionLevelParams& level) {
  if (level.width != m_width || level.height != m_height || !m_plot) {
    m_columns = level.blocksX;
    m_rows = level.blocksY;
    // The coarsest level's grid has a row and a column more.
    if (level.blocksX > 0 && level.candidateCount / level.blocksX > level.blocksY) {
      // With 10 x 6 blocks, 77 candidates give 77 / 10 = 7, which is over 6, so the row is 11
      // long; 60 candidates give 6, and it stays at 10.
      ++m_columns;
      ++m_rows;
    }
    m_vectorCount = 2 * level.candidateCount;
    ReleaseResources(device);
    // A failure is answered and forgotten, so that the next frame allocates again.
    const Status allocated = AllocateResources(device, level.width, level.height);
    m_width = allocated == Status::Ok ? level.width : 0;
    m_height = allocated == Status::Ok ? level.height : 0;
    ZYL_TRY(allocated);
  }
  m_mode = static_cast<uint32_t>(Tweak(device, "MePlotMode", 2));
  m_dim = static_cast<uint32_t>(Tweak(device, "MePlotParam1", 25));
  m_bright = static_cast<uint32_t>(Tweak(device, "MePlotParam2", 40));
  // Mode 0 leaves both the picture and the search's reference untouched.
  if (m_mode == 0) return Status::Ok;

  Plane& plotLuma = *m_plot->GetPlane();
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_dispatch, 0, 0, GridHeader::kDimensions, kPlotGroupWidth,
                                      kPlotGroupHeight));
  // Luma has one byte a pixel, so a width of 1920 is 480 words. The default tuning values go in as
  // 25 * 32 = 800 and 40 * 32 = 1280.
  ZYL_TRY(m_data.Write(device, PlotArgs{.pitchWords = {plotLuma.GetPitchInFormat(PlaneFormat::R32)},
                                        .columns = {m_columns},
                                        .vectorCount = {m_vectorCount},
                                        .widthWords = {m_width >> 2},
                                        .mode = {m_mode},
                                        .dim = {m_dim * 32},
                                        .bright = {m_bright * 32}}));
  ZYL_TRY(RunComputePass(device, ShaderId::MotionPlot,
                         {.gridConstants = m_dispatch.GetPlane(),
                          .constants = m_data.GetPlane(),
                          .textures = {*image.GetPlane()},
                          .buffers = {*results.GetPlane(), plotLuma}}));
  // UpdateReference does not create the reference surface, so the search must have allocated it by
  // now.
  if (pSearch) ZYL_TRY(pSearch->UpdateReference(device, image));
  BltSrv& blt = device.GetBltSrv();
  const Status status = blt.BltPlaneFull(device, *image.GetPlane(), plotLuma);
  if (status != Status::Ok) return status;
  // A failed fill is ignored: the luma copy alone decides the status.
  if (m_mode == 2 || m_mode == 4) static_cast<void>(blt.FillPlane(device, *image.GetPlane(1), kNeutralChroma));
  return status;
}

}  // namespace zyl
