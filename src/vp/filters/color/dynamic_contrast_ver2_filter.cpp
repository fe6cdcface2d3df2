/*
 * Applies dynamic contrast to a picture with compute passes: one counts luma into a histogram, a
 * table is generated from a histogram, and two more passes apply the table to luma and a gain to
 * chroma. Two histograms alternate, so the table for a frame comes from the one that the frame
 * before it filled. The table can be made by a GPU pass, by a kernel or on the CPU, and each way
 * keeps a history of its own. The frame counter ties this together: its low bit picks the
 * histogram and its zero marks a fresh start. Resources must exist before grids and arguments are
 * written, and these before the passes run.
 */
#include "vp/filters/color/dynamic_contrast_ver2_filter.h"

#include <algorithm>
#include <cmath>

#include "compute/kernel_launch.h"
#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/job_tags.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "shaders/kernels/contrast.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/passes/compute_passes.h"
#include "zyl/settings.h"

namespace zyl {
namespace {

using namespace dynamic_contrast;

// Thread counts are divided by these to get group counts, so the 128 thread rows make 16 groups.
// The same two values go into the grid constants, and the two uses must agree.
constexpr uint32_t kGroupWidth = 32;
constexpr uint32_t kGroupHeight = 8;
constexpr uint32_t kThreadRows = 128;  // of the histogram and table passes, whatever the height
constexpr uint32_t kBufferTexels = 1024;
constexpr uint32_t kGainTexels = 4;
constexpr uint32_t kGenerationStateTexels = 2052;
constexpr uint32_t kKernelParameterTexels = 16;
// The base filter's levels, between which its curve equalises.
constexpr int32_t kLowLevel = 16;
constexpr int32_t kHighLevel = 240;

// Capability 7's bit that asks for the curve on the CPU.
constexpr uint32_t kCpuCurveMode = 0x2;

constexpr SurfaceControlData kBufferControl = kCpuVisible;

int32_t Truncated(float value) { return static_cast<int32_t>(value); }

Plane* LumaOf(Surface& surface) { return surface.GetPlane(0); }
Plane* ChromaOf(Surface& surface) { return surface.GetPlane(1); }

ArgumentRow Row(int32_t value) { return {static_cast<uint32_t>(value)}; }

}  // namespace

// Returns the filter to its state before the first allocation, apart from the size. The counter at
// 0 restarts the histories, and a gain of -1 tells WriteArguments that no gain has been computed
// yet.
void OldivarDynamicContrastVer2Filter::ReleaseResources(Device& device) {
  m_pCurveState.reset();
  for (ConstantBuffer* pBuffer : {&m_histogramGrid, &m_lutGrid, &m_chromaGrid, &m_generationGrid, &m_histogramArguments,
                                  &m_lutArguments, &m_chromaArguments, &m_generationArguments})
    pBuffer->ReleaseResources(device);
  for (WorkSurface* pSurface :
       {&m_histograms[0], &m_histograms[1], &m_lut, &m_gain, &m_generationState, &m_kernelState, &m_kernelParameters})
    pSurface->ReleaseResources(device);
  m_allocated = false;
  m_frameCounter = 0;
  m_currentGain = -1;
}

Status OldivarDynamicContrastVer2Filter::AllocateResources(Device& device, Size size) {
  // Runs on every frame, and returns here for as long as the size stays the same. A new size drops
  // everything, the histories included.
  if (m_allocated && size == m_size) return Status::Ok;
  if (m_allocated) ReleaseResources(device);
  m_size = size;
  m_frameCounter = 0;

  // The steps sit in a lambda so that a failure in the middle of them comes out at one place,
  // where whatever was already made is released.
  const auto made = [&]() -> Status {
    m_pCurveState = Make<DcCurveState>();
    if (!m_pCurveState) return Status::OutOfMemory;
    for (ConstantBuffer* pBuffer : {&m_histogramGrid, &m_histogramArguments, &m_lutGrid, &m_lutArguments, &m_chromaGrid,
                                    &m_chromaArguments, &m_generationGrid, &m_generationArguments})
      ZYL_TRY(pBuffer->Create(device));
    const std::pair<WorkSurface*, uint32_t> surfaces[] = {{&m_histograms[0], kBufferTexels},
                                                          {&m_histograms[1], kBufferTexels},
                                                          {&m_lut, kBufferTexels},
                                                          {&m_kernelParameters, kKernelParameterTexels},
                                                          {&m_kernelState, kBufferTexels},
                                                          {&m_gain, kGainTexels},
                                                          {&m_generationState, kGenerationStateTexels}};
    for (const auto& [pSurface, texels] : surfaces) {
      if (!pSurface->Ensure(device, {texels, 1}, SurfaceFormatId::Xrgb8888, kBufferControl)) return Status::OutOfMemory;
    }
    // Both histograms start empty: the first frame reads the one that nothing has counted into.
    BltSrv& blt = device.GetBltSrv();
    for (WorkSurface& histogram : m_histograms) ZYL_TRY(blt.FillSurface(device, *histogram, 0));
    ZYL_TRY(blt.FillSurface(device, *m_generationState, 0));
    m_kernelFirstRun = 1;  // its state holds nothing yet
    // The generation pass has one thread for each bin whatever the picture's size, so its grid is
    // filled here once and not on every frame as the others are.
    return FillBlockGridConstantBuffer(device, m_generationGrid, kBins, 1, 2, kBins, 1);
  };
  if (const Status status = made(); status != Status::Ok) {
    ReleaseResources(device);
    return status;
  }
  // Set only after every step has succeeded, so a failed attempt is made again on the next frame.
  m_allocated = true;
  return Status::Ok;
}

// Gives the size to callers that don't go through Execute: ApplyGainUV and the kernel read it from
// here. A different size also makes the next AllocateResources build everything anew.
void OldivarDynamicContrastVer2Filter::SetSize(Size size) {
  if (size != m_size) m_allocated = false;
  m_size = size;
}

Status OldivarDynamicContrastVer2Filter::Execute(Device& device, const Job& job) {
  const FilterScope scope(device, FilterId::DynamicContrastVer2);
  Surface& dst = job.dst;
  Surface& src = job.src;
  const RectF& rect = job.srcRect;
  // Without dynamic contrast the picture is only copied, and not even that when source and target
  // are the same surface. The counter and the histories stay as they are.
  if (!job.dynamicContrast) {
    if (&dst == &src) return Status::Ok;
    const RectF dstRect{job.dstOrigin.x, job.dstOrigin.y, job.dstOrigin.x + rect.Width(),
                        job.dstOrigin.y + rect.Height()};
    return device.GetBltSrv().Blt(device, dst, src, dstRect, rect);
  }

  // The comparison must come before the new origin is stored, or a moved region would go
  // unnoticed.
  bool setUp = rect.left != m_regionLeft || rect.top != m_regionTop;
  m_regionLeft = rect.left;
  m_regionTop = rect.top;
  m_regionHeight = rect.Height();
  // This has to precede what follows: it sets the size that the grids depend on, makes the curve
  // state used just below, and may set the frame counter back to 0.
  ZYL_TRY(AllocateResources(device, src.GetSize()));

  // A history built at another strength doesn't fit the new one, so the curve state forgets it.
  if (const float scale = Tweak(device, "DcVer2StrengthScale", 1.0f); scale != m_strengthScale) {
    m_strengthScale = scale;
    m_pCurveState->ClearHistory();
  }
  const float strength = job.strength * m_strengthScale;
  if (const bool ce3 = Tweak(device, "DcVer2ChromaFromLuma", false); ce3 != m_useCe3) {
    m_useCe3 = ce3;
    setUp = true;
  }

  // A new region starts its histogram afresh.
  const uint32_t ping = m_frameCounter & 1;
  Status status = setUp ? device.GetBltSrv().FillSurface(device, *m_histograms[0], 0) : Status::Ok;
  if (status == Status::Ok) status = WriteGrids(device);
  if (status == Status::Ok) status = WriteArguments(device, dst);
  const Plane* pSrcLuma = LumaOf(src);
  if (status == Status::Ok && !pSrcLuma) status = Status::Fail;
  if (status == Status::Ok) {
    // Frame 0 counts into histogram 0 while the table is made from histogram 1; frame 1 counts
    // into 1 and reads 0. Generation therefore never reads the histogram that this pass is
    // filling.
    status = RunComputePass(device, ShaderId::LumaHistogram,
                            {.gridConstants = m_histogramGrid.GetPlane(),
                             .constants = m_histogramArguments.GetPlane(),
                             .textures = {*pSrcLuma},
                             .buffers = {*m_histograms[ping]->GetPlane()},
                             .groups = {LumaGridWidth() / kGroupWidth, kThreadRows / kGroupHeight}});
  }
  float gain = 0;
  if (status == Status::Ok) {
    status = GenerateLUT(device,
                         {.histogram = *m_histograms[1 - ping],
                          .lut = *m_lut,
                          .strength = strength,
                          .left = Truncated(rect.left),
                          .top = Truncated(rect.top),
                          .external = false},
                         gain);
  }
  // WriteArguments has already written the chroma arguments with the gain of the last frame. They
  // are written again only if the gain or one of the chroma parameters has changed.
  if (status == Status::Ok && UpdateGainParameters(device, gain)) status = WriteChromaArguments(device, dst, gain);
  if (status == Status::Ok) status = RunPasses(device, dst, src);

  // The drawing is an aid only, so its failure doesn't fail the frame.
  if (Tweak(device, "DcVer2DebugCurve", false) && m_frameCounter != 0) static_cast<void>(DrawDebugCurve(device, dst));
  // A failed frame doesn't count, so the next one uses the same histograms in the same roles, and
  // a failed first frame is still followed by a first frame.
  if (status == Status::Ok) ++m_frameCounter;
  return status;
}

// The luma passes share one grid shape with a fixed number of rows, while the chroma grid takes
// both of its dimensions from the picture. The lambda gathers the early returns so that a single
// check reports them.
Status OldivarDynamicContrastVer2Filter::WriteGrids(Device& device) {
  const Status status = [&] {
    const auto lumaGrid = static_cast<int32_t>(LumaGridWidth());
    ZYL_TRY(FillBlockGridConstantBuffer(device, m_histogramGrid, lumaGrid, kThreadRows, 2, kGroupWidth, kGroupHeight));
    ZYL_TRY(FillBlockGridConstantBuffer(device, m_lutGrid, lumaGrid, kThreadRows, 2, kGroupWidth, kGroupHeight));
    return FillBlockGridConstantBuffer(device, m_chromaGrid, static_cast<int32_t>(ChromaGridWidth()),
                                       static_cast<int32_t>(ChromaGridHeight()), 2, kGroupWidth, kGroupHeight);
  }();
  ZYL_CHECK(status == Status::Ok, "Constant buffer 0 locking failed");
  return status;
}

// Written on every frame; a buffer that holds the same already is not locked again.
Status OldivarDynamicContrastVer2Filter::WriteArguments(Device& device, Surface& dst) {
  const Plane* pDstLuma = LumaOf(dst);
  if (!pDstLuma) return Status::Fail;
  const auto pitch = static_cast<int32_t>(pDstLuma->GetPitchInFormat(PlaneFormat::R32));
  // Horizontal positions count 32-bit words of four luma samples, to match the pitch in R32
  // texels: a left edge of 64 becomes word 16. Rows stay in pixels.
  const int32_t left = Truncated(m_regionLeft) >> 2, top = Truncated(m_regionTop);

  Status status = m_histogramArguments.Write(
      device,
      HistogramArguments{.size = ImageSizeRows::Of(LumaWords(), m_size.height), .left = Row(left), .top = Row(top)});
  if (!ZYL_CHECK(status == Status::Ok, "Histogram shader constant buffer locking failed")) return status;
  status = m_lutArguments.Write(device, LutArguments{.size = ImageSizeRows::Of(LumaWords(), m_size.height),
                                                     .pitch = Row(pitch),
                                                     .left = Row(left),
                                                     .top = Row(top)});
  if (!ZYL_CHECK(status == Status::Ok, "LUT shader constant buffer locking failed")) return status;
  // The gain is kept until it changes.
  return WriteChromaArguments(device, dst, m_currentGain < 0 ? 1.0f : m_currentGain);
}

Status OldivarDynamicContrastVer2Filter::WriteChromaArguments(Device& device, Surface& dst, float gain) {
  const Plane* pDstLuma = LumaOf(dst);
  if (!pDstLuma) return Status::Fail;
  const auto pitch = static_cast<int32_t>(pDstLuma->GetPitchInFormat(PlaneFormat::R32));
  // Chroma has half the rows of luma, so the top is halved as well: an origin of (64, 32) becomes
  // word 16 of row 16.
  const int32_t left = Truncated(m_regionLeft) >> 2, top = Truncated(m_regionTop) >> 1;
  const uint32_t words = ChromaWords();
  Status status = Status::Ok;
  if (m_useCe3) {
    // An odd height is rounded down so that there are exactly two luma rows for each chroma row:
    // 1081 gives 1080 and 540.
    ChromaFromLumaArguments arguments{.lumaSize = ImageSizeRows::Of(words, m_size.height & ~1u),
                                      .size = ImageSizeRows::Of(words, m_size.height >> 1),
                                      .pitch = Row(pitch),
                                      .gain = {gain},
                                      .left = Row(left),
                                      .top = Row(top),
                                      .parameters = m_ce3Parameters};
    status = m_chromaArguments.Write(device, arguments);
    ZYL_CHECK(status == Status::Ok, "GainUVce3 shader constant buffer locking failed");
  } else {
    // The region can be taller than the frame, so the smaller height counts: a region of 1088 rows
    // in a frame of 1080 gives 540 chroma rows.
    const auto rows = static_cast<uint32_t>(std::min(Truncated(m_regionHeight), static_cast<int32_t>(m_size.height)));
    status = m_chromaArguments.Write(device, ChromaArguments{.size = ImageSizeRows::Of(words, rows >> 1),
                                                             .pitch = Row(pitch),
                                                             .gain = {gain},
                                                             .left = Row(left),
                                                             .top = Row(top)});
    ZYL_CHECK(status == Status::Ok, "LUT shader constant buffer locking failed");
  }
  return status;
}

// Stores the gain and the eight parameters, and tells whether any of them differs from what was
// stored. The stored gain starts at -1, so the first computed gain counts as a change.
bool OldivarDynamicContrastVer2Filter::UpdateGainParameters(const Device& device, float gain) {
  static constexpr std::string_view kNames[] = {"DcVer2Ce3Parameter1", "DcVer2Ce3Parameter2", "DcVer2Ce3Parameter3",
                                                "DcVer2Ce3Parameter4", "DcVer2Ce3Parameter5", "DcVer2Ce3Parameter6",
                                                "DcVer2Ce3Parameter7", "DcVer2Ce3Parameter8"};
  bool changed = false;
  const float overridden = Tweak(device, "DcVer2GainOverride", gain);
  if (overridden != m_currentGain) {
    m_currentGain = overridden;
    changed = true;
  }
  // The loop doesn't stop at the first difference, since each changed value has to be stored
  // before the arguments are written again.
  for (size_t i = 0; i < std::size(kNames); ++i) {
    const float value = Tweak(device, kNames[i], m_ce3Parameters[i]);
    if (value != m_ce3Parameters[i]) {
      m_ce3Parameters[i] = value;
      changed = true;
    }
  }
  return changed;
}

// Must follow GenerateLUT, which fills the table used here. The histogram bound beside the table
// is the one that the table was made from, not the one being counted for the next frame.
Status OldivarDynamicContrastVer2Filter::RunPasses(Device& device, Surface& dst, Surface& src) {
  Plane* pSrcLuma = LumaOf(src);
  Plane* pDstLuma = LumaOf(dst);
  if (!pSrcLuma || !pDstLuma) return Status::Fail;
  const uint32_t ping = m_frameCounter & 1;
  ZYL_TRY(RunComputePass(device, ShaderId::ContrastApplyLut,
                         {.gridConstants = m_lutGrid.GetPlane(),
                          .constants = m_lutArguments.GetPlane(),
                          .textures = {*pSrcLuma},
                          .buffers = {*pDstLuma, *m_lut->GetPlane(), *m_histograms[1 - ping]->GetPlane()},
                          .groups = {LumaGridWidth() / kGroupWidth, kThreadRows / kGroupHeight}}));
  return RunChromaPass(device, dst, src);
}

Status OldivarDynamicContrastVer2Filter::RunChromaPass(Device& device, Surface& dst, Surface& src) {
  Plane* pSrcLuma = LumaOf(src);
  Plane* pSrcChroma = ChromaOf(src);
  Plane* pDstChroma = ChromaOf(dst);
  // The source luma is required in both modes, although only the one that derives chroma from luma
  // binds it.
  if (!pSrcLuma || !pSrcChroma || !pDstChroma) return Status::Fail;
  ComputePass pass{.gridConstants = m_chromaGrid.GetPlane(),
                   .constants = m_chromaArguments.GetPlane(),
                   .buffers = {*pDstChroma, *m_gain->GetPlane()},
                   .groups = {ChromaGridWidth() / kGroupWidth, ChromaGridHeight() / kGroupHeight}};
  // The two shaders take different argument layouts. WriteChromaArguments chooses by the same
  // flag, so the flag must not change between that call and this one.
  if (m_useCe3) {
    pass.textures = {*pSrcLuma, *pSrcChroma};
    return RunComputePass(device, ShaderId::ContrastGainUvFromLuma, pass);
  }
  pass.textures = {*pSrcChroma};
  return RunComputePass(device, ShaderId::ContrastGainUv, pass);
}

// Runs the chroma pass alone, with a gain that the caller already has. It makes just the buffers
// that this pass binds and takes the picture's size from SetSize, which must have been called
// before.
Status OldivarDynamicContrastVer2Filter::ApplyGainUV(Device& device, Surface& dst, Surface& src, PointF origin,
                                                     float gain) {
  for (ConstantBuffer* pBuffer : {&m_chromaGrid, &m_chromaArguments}) {
    if (!*pBuffer) ZYL_TRY(pBuffer->Create(device));
  }
  if (!m_gain && !m_gain.Ensure(device, {kGainTexels, 1}, SurfaceFormatId::Xrgb8888, kBufferControl))
    return Status::OutOfMemory;
  if (origin.x != m_regionLeft || origin.y != m_regionTop) {
    m_regionLeft = origin.x;
    m_regionTop = origin.y;
  }
  // The full height makes the row limit in WriteChromaArguments come out as the whole frame.
  m_regionHeight = static_cast<float>(m_size.height);
  // The plain gain shader is used here, so the arguments must be written in its layout.
  m_useCe3 = false;
  m_currentGain = gain;
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_chromaGrid, static_cast<int32_t>(ChromaGridWidth()),
                                      static_cast<int32_t>(ChromaGridHeight()), 2, kGroupWidth, kGroupHeight));
  const Status status = [&] {
    ZYL_TRY(WriteChromaArguments(device, dst, gain));
    return RunChromaPass(device, dst, src);
  }();
  m_allocated = true;  // the chroma pass is set up for this size
  return status;
}

// The GPU pass is the first choice, but not for an external histogram or when the CPU is asked
// for. Next comes the kernel, if the setting allows it. Otherwise an external histogram or a
// request for the CPU leads to the base filter's curve, and what is left, a GPU pass that has been
// turned off, leads to the curve state.
OldivarDynamicContrastVer2Filter::Way OldivarDynamicContrastVer2Filter::ChooseWay(const Device& device,
                                                                                  bool external) const {
  const bool cpu = Tweak(device, "DcVer2CpuCurve",
                         (device.GetCapManager().QueryCurrent(Capability::DynamicContrast) & kCpuCurveMode) != 0);
  const bool gpu = Tweak(device, "DcVer2GpuPass", true);
  if (gpu && !external && !cpu) return Way::GpuPass;
  if (device.GetRegistryValue(Setting::EnableOCLShaders) == 1) return Way::Kernel;
  return !cpu && !external ? Way::CpuCurve : Way::BaseCurve;
}

Status OldivarDynamicContrastVer2Filter::GenerateLUT(Device& device, const Generation& generation, float& gainOut) {
  switch (const Way way = ChooseWay(device, generation.external)) {
    // Neither the pass nor the kernel hands a gain back to the CPU, so fixed values stand in the
    // arguments: 0 for the pass, which has the gain buffer bound, and 1 for the kernel.
    case Way::GpuPass: gainOut = 0; return RunGpuGeneration(device, generation);
    case Way::Kernel: gainOut = 1; return RunGenerateDCLUTKernel(device, generation);
    case Way::CpuCurve:
    case Way::BaseCurve: return RunCpuGeneration(device, generation, way, gainOut);
  }
  return Status::Fail;
}

// A change of the curve's settings starts its history again.
void OldivarDynamicContrastVer2Filter::RefreshCurveSettings(const Device& device, bool& changed) {
  const float scale = Tweak(device, "DcVer2CurveScale", 0.5f);
  const bool rolloff = Tweak(device, "DcVer2Rolloff", true);
  // The comparison comes before the new values are stored. The caller clears its own history,
  // because each way of generating keeps it somewhere else.
  changed = scale != m_curveScale || rolloff != m_rolloff;
  m_curveScale = scale;
  m_rolloff = rolloff;
}

Status OldivarDynamicContrastVer2Filter::SetupOCLArgumentsAlgorithm(Device& device, uint32_t pixelCount,
                                                                    float strength) {
  return m_generationArguments.Write(device, GenerationArguments{.pixelCount = {pixelCount},
                                                                 .strength = {strength},
                                                                 .curveScale = {m_curveScale},
                                                                 .rolloff = {m_rolloff ? 1u : 0u}});
}

Status OldivarDynamicContrastVer2Filter::RunGpuGeneration(Device& device, const Generation& generation) {
  bool changed = false;
  RefreshCurveSettings(device, changed);
  // The state buffer holds the pass's history. The counter is also 0 after a reallocation, so a
  // new size starts from zeros too.
  if (changed || m_frameCounter == 0) ZYL_TRY(device.GetBltSrv().FillSurface(device, *m_generationState, 0));

  const Status status =
      SetupOCLArgumentsAlgorithm(device, RegionPixels(generation.left, generation.top), generation.strength);
  if (!ZYL_CHECK(status == Status::Ok, "Algorithm shader constant buffer locking failed")) return status;
  return RunComputePass(device, ShaderId::ContrastGenerateLut,
                        {.gridConstants = m_generationGrid.GetPlane(),
                         .constants = m_generationArguments.GetPlane(),
                         .buffers = {*generation.histogram.GetPlane(), *generation.lut.GetPlane(), *m_gain->GetPlane(),
                                     *m_generationState->GetPlane()}});
}

// The kernel keeps its history in a state of its own, which a filter that only generates tables makes here.
Status OldivarDynamicContrastVer2Filter::RunGenerateDCLUTKernel(Device& device, const Generation& generation) {
  // The kernel's commands go into the graphics command buffer; they are contrast work, as the passes are.
  device.GetGraphicsCmdBuf().SetJobTag(job_tag::kDynamicContrast);
  // Execute has made both surfaces already. A filter used only for tables arrives without them,
  // and a new state surface has no history, so the first-run flag is set again.
  if (!m_kernelState || !m_kernelParameters) {
    if (!m_kernelState.Ensure(device, {kBufferTexels, 1}, SurfaceFormatId::Xrgb8888, kBufferControl) ||
        !m_kernelParameters.Ensure(device, {kKernelParameterTexels, 1}, SurfaceFormatId::Xrgb8888, kBufferControl))
      return Status::OutOfMemory;
    m_kernelFirstRun = 1;
  }
  const uint32_t pixels = m_size.width * m_size.height;
  const auto level = [&](std::string_view name, int32_t computed) {
    // A level of -1 is let through to the kernel; the base curve's version of this turns it into
    // 0.
    return std::clamp(Tweak(device, name, computed), -1, 255);
  };
  const Status status = LaunchKernel<GenerateDcLutArguments>(
      device, KernelId::GenerateDcLut,
      {.histogram = {*generation.histogram.GetPlane(), kR32Uint},
       .lut = {*generation.lut.GetPlane(), kR32Float},
       .state = {*m_kernelState->GetPlane(), kR32Float},
       .statistics = {*m_kernelParameters->GetPlane(), kR32Uint},
       .pixelCount = pixels,
       .clipCount = static_cast<uint32_t>(static_cast<float>(pixels) * m_histogramParameters.clipFactor),
       .lowLevel = level("DcVer2LowLevel", kLowLevel),
       .highLevel = level("DcVer2HighLevel", kHighLevel),
       .firstRun = m_kernelFirstRun},
      {.dimensions = 3, .global = {kBins, 1, 1}, .local = WorkSize::Extent{kBins, 1, 1}});
  // Cleared only after a successful launch, so that a failed first run is still a first run the
  // next time.
  if (status == Status::Ok) m_kernelFirstRun = 0;
  return status;
}

// The pixels from the region's origin to the frame's far corner; none for an origin on or beyond the edge.
uint32_t OldivarDynamicContrastVer2Filter::RegionPixels(int32_t left, int32_t top) const {
  // Signed 64-bit arithmetic keeps an origin beyond the edge negative instead of wrapping to a
  // huge count. For 1920 by 1080, an origin of (1900, 1070) leaves 20 * 10 = 200 pixels.
  const int64_t width = int64_t{m_size.width} - left, height = int64_t{m_size.height} - top;
  return width > 0 && height > 0 ? static_cast<uint32_t>(width * height) : 0;
}

Status OldivarDynamicContrastVer2Filter::RunCpuGeneration(Device& device, const Generation& generation, Way way,
                                                          float& gainOut) {
  // The spans below point into the locked memory, so both locks must stay in scope until the table
  // is written.
  const SurfaceLock histogramLock(device, generation.histogram);
  if (!ZYL_CHECK(histogramLock, "Histogram data buffer locking failed")) return histogramLock.GetStatus();
  const SurfaceLock lutLock(device, generation.lut);
  if (!ZYL_CHECK(lutLock, "LUT data buffer locking failed")) return lutLock.GetStatus();
  const std::span<const uint32_t> histogram{histogramLock.Data<uint32_t>(), kBins};
  const std::span<float> lut{lutLock.Data<float>(), kBins};

  float gain = 1;
  // No earlier frame has been counted yet, so the table maps each level to itself and the gain
  // stays 1.
  if (m_frameCounter == 0) {
    for (uint32_t i = 0; i < kBins; ++i) lut[i] = static_cast<float>(i);
  } else {
    bool changed = false;
    RefreshCurveSettings(device, changed);
    // The curve state exists only after AllocateResources, which a filter given an external
    // histogram may not have called.
    if (changed && m_pCurveState) m_pCurveState->ClearHistory();
    if (way == Way::CpuCurve) {
      // This way is never chosen for an external histogram, so the call came through Execute,
      // which has made the state.
      DcCurveState& state = *m_pCurveState;
      // The three steps work on the state and not on arguments, so the histogram and the pixel
      // count must be in place before them, and the table and gain are read after the last.
      std::ranges::copy(histogram, state.histogram.begin());
      state.pixelCount = RegionPixels(generation.left, generation.top);
      state.BuildDeltaCurve(generation.strength, m_curveScale, m_rolloff);
      state.EstimateChromaGain();
      state.SmoothAndBuildLut();
      std::ranges::copy(state.lut, lut.begin());
      gain = state.gain;
    } else {
      gain = GenerateLUTFromBaseCurve(device, histogram, lut);
    }
    gain = LimitGain(gain, Tweak(device, "DcVer2GainWeight", 1.0f));
  }
  gainOut = gain;
  return Status::Ok;
}

// Borrows the base filter's histogram curve: widens the counts to floats, lets the base class
// build its ten-bit curve in a state kept for this purpose, then reduces that to one table entry
// for each bin. The gain comes from the reduced table, not from the base class's output.
float OldivarDynamicContrastVer2Filter::GenerateLUTFromBaseCurve(const Device& device,
                                                                 std::span<const uint32_t> histogram,
                                                                 std::span<float> lut) {
  m_histogramParameters.strength =
      Tweak(device, "DcVer2BaseStrength", device.GetPavoManager().GetDynamicContrastStrength());
  // The levels between which the curve equalises, as the kernel takes them; a level of -1 is the first.
  const auto level = [&](std::string_view name, int32_t computed) {
    // The base curve takes unsigned levels, so -1 has to become 0 before the cast, which would
    // otherwise turn it into a huge number.
    return static_cast<uint32_t>(std::max(std::clamp(Tweak(device, name, computed), -1, 255), 0));
  };
  m_histogramParameters.equalized = {level("DcVer2LowLevel", kLowLevel), level("DcVer2HighLevel", kHighLevel)};
  std::array<float, kBins> counts{};
  std::ranges::transform(histogram, counts.begin(), [](uint32_t count) { return static_cast<float>(count); });
  const uint32_t pixels = m_size.width * m_size.height;
  ComputeCurveFromHistogram(m_parameters, m_histogramParameters, {pixels, counts}, m_baseState);

  // Ten-bit levels to eight, through a 1-3-3-1 filter.
  const TransferCurve& curve = m_baseState.curve;
  for (uint32_t i = 0; i < kBins; ++i) {
    const auto at = [&](uint32_t k) { return static_cast<float>(curve[4 * i + k]); };
    // The weights add up to 8, which the 0.125 undoes, and the 0.25 drops two bits. An identity
    // curve has 40, 41, 42 and 43 for entry 10, which gives 332 / 8 / 4 = 10.375. Each entry uses
    // four curve points, so the 1024 points serve at most 256 bins.
    lut[i] = (at(0) + 3 * at(1) + 3 * at(2) + at(3)) * 0.125f * 0.25f;
  }

  return EstimateChromaGainFromLut(counts, lut, pixels);
}

// The gain from how unevenly the table moves the levels where the picture lies.
float OldivarDynamicContrastVer2Filter::EstimateChromaGainFromLut(std::span<float> counts, std::span<const float> lut,
                                                                  uint32_t pixels) {
  std::array<float, kBins> delta{};
  // Only the size of each shift counts, not its direction; an identity table gives zeros
  // throughout.
  for (uint32_t i = 0; i < kBins; ++i) delta[i] = std::abs(lut[i] - static_cast<float>(i));
  return EstimateGain(counts, std::span<const float>(delta),
                      static_cast<uint32_t>(static_cast<float>(pixels) * 0.00625f));
}

// Draws the base filter's curve as small boxes over a broken diagonal that stands for the
// identity. Vertical positions are taken from 256 because rows count downwards, so higher levels
// appear further up.
Status OldivarDynamicContrastVer2Filter::DrawDebugCurve(Device& device, Surface& target) const {
  const uint32_t shrink = target.GetHeight() < 720 ? 2 : 1;
  // Whole pixels of the shrunken target.
  const auto shrunk = [shrink](uint32_t v) {
    // The division is done on integers before the conversion, so box edges fall on whole pixels:
    // on a target under 720 rows, a box from 10 to 13 covers 5 to 6.
    const uint32_t pixel = v / shrink;
    return static_cast<float>(pixel);
  };
  const auto box = [&](uint32_t x, uint32_t y) { return RectF{shrunk(x), shrunk(y), shrunk(x + 3), shrunk(y + 3)}; };
  BltSrv& blt = device.GetBltSrv();
  for (uint32_t i = 0; i < kBins; ++i) {
    // Two neighbouring marks out of every eight are enough to show the diagonal.
    if (i % 8 == 0 || i % 8 == 7) ZYL_TRY(blt.Fill(device, target, box(i, 256 - i), 0xc08080));
    // The curve has four points for each bin and ten-bit values, hence the index of 4 * i and the
    // shift by 2: a value of 512 is drawn at level 128.
    const uint32_t level = std::min(m_baseState.curve[4 * i] >> 2, 256u);
    ZYL_TRY(blt.Fill(device, target, box(i, 256 - level), 0xff8080));
  }
  return Status::Ok;
}

}  // namespace zyl
