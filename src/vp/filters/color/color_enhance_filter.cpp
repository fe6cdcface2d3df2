/*
 * Recolours the chroma of an NV12 picture through a table that a worker thread computes, and takes
 * the luma from the denoised picture. Execute reads the modes, has PrepareLut bring the table up
 * to date, then draws the chroma plane and blits the luma. The table lives twice: the worker fills
 * the copy in memory, and a later frame uploads it to the surface that the draw reads. An atomic
 * flag says that the memory copy is complete and waits for upload.
 */
#include "vp/filters/color/color_enhance_filter.h"

#include <algorithm>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/memory.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/tuning.h"

namespace zyl {
namespace {

// The control centre's two sliders, unless the tuning tool overrides a parameter.
ChromaTableParameters RefreshParameters(Device& device, bool vibrance, bool fleshTone) {
  using P = ChromaTableParameters;
  static constexpr std::pair<std::string_view, float P::*> kTweaks[] = {
      {"Vibrance", &P::overall},
      {"VibranceRed", &P::red},
      {"VibranceBlue", &P::blue},
      {"VibranceGreen", &P::green},
      {"VibranceYellow", &P::yellow},
      {"VibranceInnerRadius", &P::innerRadius},
      {"VibranceOuterRadius", &P::outerRadius},
      {"SkinU", &P::skinU},
      {"SkinV", &P::skinV},
      {"SkinHueWidth", &P::hueWidth},
      {"SkinStrength", &P::strength},
      {"SkinWeight", &P::skinWeight},
      {"SkinFixedHueAbove", &P::fixedHueAbove},
      {"SkinFixedHueBelow", &P::fixedHueBelow},
      {"SkinRadiusCentre", &P::radiusCentre},
      {"SkinRadiusScale", &P::radiusScale},
      {"SkinFixedHues", &P::useFixedHues},
  };
  P p{.vibrance = vibrance, .fleshTone = fleshTone, .strength = device.GetPavoManager().GetFleshtone()};
  p.overall = p.red = p.blue = p.green = p.yellow = p.outerRadius = device.GetPavoManager().GetColorVibrance();
  // The present value of each member is passed as the default, so the sliders must be stored
  // before this loop.
  for (const auto& [name, member] : kTweaks) p.*member = Tweak(device, name, p.*member);
  return p;
}

ShaderConstants BlueStretchConstants(const Device& device) {
  return {{0, Tweak(device, "BlueStretchLumaStart", 0.5859375f), Tweak(device, "BlueStretchLumaFull", 0.75f),
           Tweak(device, "BlueStretchRadius", 0.2f), Tweak(device, "BlueStretchGainU", 0.6f)},
          {1, Tweak(device, "BlueStretchGainV", 0.7f)}};
}

bool HasNv12Frame(const Surface& surface) { return surface.IsNv12Format() && surface.GetSample(); }

}  // namespace

Status PelvarColorEnchanceFilter::AllocateResources(Device& device) {
  // The surface is made last, so its presence means that the table exists too. The first table is
  // built with both stages off, and so changes no colour until a later build is uploaded.
  if (m_lutSurface) return Status::Ok;
  m_pTable = Make<ChromaTable>();
  if (!m_pTable) return Status::OutOfMemory;
  BuildLut(*m_pTable, {}, [] { return false; });

  const auto side = static_cast<uint32_t>(m_pTable->size());
  if (m_lutSurface.Ensure(device, {side, side}, SurfaceFormatId::Xx88, {.pool = MemoryPool::PreferSystem}) &&
      UploadLutToSurface(device) == Status::Ok)
    return Status::Ok;
  // Drops whatever was made, so that the next call starts from the beginning.
  ReleaseResources(device);
  return Status::Fail;
}

void PelvarColorEnchanceFilter::ReleaseResources(Device& device) {
  // The worker writes the table and sets the flag, so it must be gone before either is reset.
  // Forgetting the parameters makes the next PrepareLut build again.
  m_worker.WaitForExit();
  m_readyToUpload = false;
  m_parameters.reset();
  m_pTable.reset();
  m_lutSurface.ReleaseResources(device);
}

Status PelvarColorEnchanceFilter::PrepareLut(Device& device, bool vibrance, bool fleshTone) {
  ZYL_TRY(AllocateResources(device));
  // A build is taken by the frame after the one that began it, whatever the scheduler gave the worker meanwhile: the
  // next frame lets it finish, and the frame that begins one leaves it alone. So the same frames give the same picture.
  static_cast<void>(m_worker.WaitForFinish());
  const ChromaTableParameters parameters = RefreshParameters(device, vibrance, fleshTone);
  // Must be read before UpdateLut, which stores the new parameters and so makes the two equal.
  const bool buildsNow = m_parameters != parameters;
  ZYL_TRY(UpdateLut(parameters));
  // After a failed upload the old table serves for one more frame.
  if (!buildsNow && m_readyToUpload && UploadLutToSurface(device) == Status::Ok) m_readyToUpload = false;
  return Status::Ok;
}

Status PelvarColorEnchanceFilter::UpdateLut(const ChromaTableParameters& parameters) {
  if (m_parameters == parameters) return Status::Ok;
  // An earlier build writes the same table and could still set the flag, so the worker exits
  // before the flag is cleared and the next build begins.
  m_worker.WaitForExit();
  m_readyToUpload = false;
  const bool started = m_worker.BeginThread([this, parameters] {
    // The flag is stored after BuildLut returns, and stays false if the build was stopped. The
    // parameters are captured by copy because the build can outlast this call.
    m_readyToUpload = BuildLut(*m_pTable, parameters, [this] { return m_worker.IsStopRequested(); });
  });
  // A worker that did not start leaves no parameters, so the next frame sees a difference and
  // tries again.
  m_parameters = started ? std::optional(parameters) : std::nullopt;
  return ToStatus(started);
}

Status PelvarColorEnchanceFilter::UploadLutToSurface(Device& device) {
  const SurfaceLock lock(device, *m_lutSurface);
  ZYL_TRY(lock.GetStatus());
  // U picks the row and V the column. Copying row by row lets the surface have a pitch of its own.
  for (uint32_t u = 0; u < m_pTable->size(); ++u) std::ranges::copy((*m_pTable)[u], GetLut().GetRow<ChromaPair>(u));
  return Status::Ok;
}

Status TamsikColorEnhanceFilter::Execute(Device& device, Surface& dst, Surface& src, Surface& denoised,
                                         const RectF& rect) {
  const FilterScope scope(device, FilterId::TamsikColorEnhance);
  if (!HasNv12Frame(dst) || !HasNv12Frame(src) || !HasNv12Frame(denoised)) return Status::Fail;

  const bool fleshTone = Tweak(device, "FleshTone", HasMode(device, Capability::Fleshtone) ? 1.0f : 0.0f) > 0.1f;
  const bool vibrance = HasMode(device, Capability::ColorVibrance);
  const bool blueStretch = HasMode(device, Capability::BlueStretch);
  const bool usesTable = vibrance || fleshTone;
  if (!usesTable && !blueStretch) return Status::Ok;
  // Blue stretch alone needs this too, since its draw also binds the table.
  ZYL_TRY(PrepareLut(device, vibrance, fleshTone));

  using enum Channel;
  Plane& luma = *denoised.GetPlane();
  const Texture table = Nearest(GetLut(), PlaneFormat::Rg8, {X, Y, X, Y});
  const RectF chromaRect = dst.GetPlane(1)->ScaleRect(rect);
  DrawCall call = FourSampleDraw(*dst.GetPlane(1), *src.GetPlane(1), chromaRect, {chromaRect.left, chromaRect.top});
  // The programs that use the table take it ahead of the luma; the one for blue stretch alone
  // takes the luma first.
  call.textures.push_back(usesTable ? table : Nearest(luma, kFourSamples));
  call.textures.push_back(usesTable ? Nearest(luma, kFourSamples) : table);
  call.constants = BlueStretchConstants(device);
  if (usesTable) call.jobTags.push_back(job_tag::kColorEnhance);
  if (blueStretch) call.jobTags.push_back(job_tag::kBlueStretch);

  const ShaderId withBlueStretch = usesTable ? ShaderId::BlueStretchAndChromaLut : ShaderId::BlueStretch;
  ZYL_TRY(Draw(device, blueStretch ? withBlueStretch : ShaderId::ChromaLut, call));
  // The luma comes from the denoised picture, while the chroma above was read from the source.
  return device.GetBltSrv().BltPlane(device, *dst.GetPlane(), luma, dst.GetPlane()->ScaleRect(rect),
                                     luma.ScaleRect(rect));
}

}  // namespace zyl
