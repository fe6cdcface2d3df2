/*
 * Sharpens a plane of an NV12 picture, after an optional pre-pass that smooths mosquito noise and
 * block edges. Execute decides which halves of the pre-pass run; MosquitoNR builds a map for each
 * at reduced size and smooths the source into m_output, which then takes the source's place.
 * LegacyDetailEnhance sharpens that picture into the destination, or copies it when sharpening is
 * off. The work surfaces are kept between calls and must be given back through ReleaseResources
 * before destruction.
 */
#include "vp/filters/detail/detail_enhance_filter.h"

#include <cmath>
#include <string_view>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/passes/pixel_passes.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

constexpr float kStrongestLevel = 4;
constexpr uint32_t kLabelSalmon = 0xFA8072;

Status Sharpen(Device& device, const Plane& dst, const Plane& src, const RectF& rect, PointF origin, float level) {
  DrawCall call = FourSampleDraw(dst, src, rect, origin);
  call.textures = {Nearest(src, kFourSamples, kSwizzleZyxw)};
  call.targets = {{dst, kFourSamples, ChannelOrder::Bgra}};
  // The texel size is taken from the texture set above, so this must follow the replacement of
  // call.textures. The vertex constants turn it into offsets to the neighbours on the left, right,
  // top and bottom.
  const ShaderConstant texel = TexelRow(3, call.textures[0]);
  call.constants = {Uniform(0, 10.0f / 255), Uniform(1, level / kStrongestLevel), Uniform(2, 25.0f / 255), texel};
  call.vertexConstants = {ExtraRow(-texel.x, texel.x, -texel.y, texel.y)};
  call.jobTags = {job_tag::kDetailEnhance};
  return Draw(device, ShaderId::DetailEnhance, call);
}

}  // namespace

OldivarDetailEnchanceFilter::~OldivarDetailEnchanceFilter() {
  for (const WorkSurface* pSurface : {&m_half, &m_output, &m_eighth, &m_eighthNv12}) ZYL_CHECK(!*pSurface);
}

Status OldivarDetailEnchanceFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect,
                                            PointF dstOrigin) {
  const FilterScope scope(device, FilterId::OldivarDetailEnhance);
  if (!src.IsNv12Format() || !dst.IsNv12Format()) return Status::Fail;

  // Where the compression-artefact pipeline runs, it removes blocks and ringing itself, and the pre-pass runs only
  // when it is asked for as well.
  const bool otherPipeline = device.GetCapManager().IsPlatformSupported();
  // The mode is tested first, so a tweak alone cannot switch on a step that the device does not
  // offer.
  const auto wanted = [&](Capability capability, std::string_view name) {
    return HasMode(device, capability) && (!otherPipeline || Tweak(device, name, false));
  };
  m_deblocking = wanted(Capability::Deblocking, "PrePassDeblocking");
  m_mosquito = wanted(Capability::MosquitoNR, "PrePassMosquitoNR");
  Surface* pSource = &src;
  if (m_deblocking || m_mosquito) {
    ZYL_TRY(AllocatePrePass(device, src, dst));
    const PAVOManager& panel = device.GetPavoManager();
    const float mosquito = Tweak(device, "PrePassMosquitoDecay", panel.GetMosquitoNR());
    ZYL_TRY(MosquitoNR(device, *m_output, src, mosquito, panel.GetDeblocking()));
    pSource = m_output.Get();
  }
  return LegacyDetailEnhance(device, dst, *pSource, srcRect, dstOrigin);
}

// The output follows the destination, so that a larger one is not cut off.
Status OldivarDetailEnchanceFilter::AllocatePrePass(Device& device, const Surface& src, const Surface& dst) {
  const Size size = src.GetSize();
  const Size half = {size.width / 2, size.height / 2}, eighth = {size.width / 8, size.height / 8};
  // For a source of 1920 x 1080 the maps measure 960 x 540 and 240 x 135. The size of m_eighth
  // needs no test, because it is created together with m_eighthNv12 at the same size.
  const bool fits = m_half && m_half->GetSize() == half && m_eighthNv12 && m_eighthNv12->GetSize() == eighth &&
                    m_output && m_output->GetSize() == dst.GetSize() && m_eighth;
  if (fits) return Status::Ok;
  ReleaseResources(device);
  if (m_half.Ensure(device, half, SurfaceFormatId::Nv12) &&
      m_output.Ensure(device, dst.GetSize(), SurfaceFormatId::Nv12) &&
      m_eighth.Ensure(device, eighth, SurfaceFormatId::Xrgb8888) &&
      m_eighthNv12.Ensure(device, eighth, SurfaceFormatId::Nv12))
    return Status::Ok;
  // Giving everything back keeps a partial set from lingering until the next call.
  ReleaseResources(device);
  return Status::Fail;
}

Status OldivarDetailEnchanceFilter::MosquitoNR(Device& device, Surface& output, Surface& src, float mosquito,
                                               float deblocking) {
  namespace shader = OldivarMosquitoNRShader;
  struct {
    float decay, high, low, spread;
  } a{};
  // Two straight lines meet at 0.5, where both give 0.04, 0.21, 0.03 and 0. A setting of 0.25
  // makes t = 0.5 and gives 0.0225, 0.24, 0.02 and 1.5; a setting of 1 gives 0.09, 0.10, 0.05 and
  // 0. Within 0 to 1 the high edge limit stays above the low one.
  if (mosquito > 0.5f) {
    const float t = 2 * (mosquito - 0.5f);
    a = {0.04f + 0.05f * t, 0.21f - 0.11f * t, 0.03f + 0.02f * t, 0};
  } else {
    const float t = 2 * mosquito;
    a = {0.005f + 0.035f * t, 0.27f - 0.06f * t, 0.01f + 0.02f * t, 3.0f - 3.0f * t};
  }
  const float decay = Tweak(device, "PrePassMosquitoDecay", a.decay);
  const float high = Tweak(device, "PrePassEdgeHigh", a.high), low = Tweak(device, "PrePassEdgeLow", a.low);
  const float spread = Tweak(device, "PrePassEdgeSpread", a.spread);
  float mosquitoGain = Tweak(device, "PrePassMosquitoGain", 1.0f);
  const float mosquitoOffset = Tweak(device, "PrePassMosquitoOffset", 0.0f);
  const float edgeWeight = Tweak(device, "PrePassEdgeWeight", 0.67f);
  const float blockStrength = Tweak(device, "PrePassBlockStrength", 0.2f * deblocking);
  const float blockOffset = Tweak(device, "PrePassBlockOffset", 0.0f);
  float blockGain = Tweak(device, "PrePassBlockGain", 1.0f);
  // Smooth is given both maps even when the passes that fill them are skipped. The gain of a
  // skipped half is set to 0, and this comes after the tweaks so that none of them can bring it
  // back.
  if (!m_mosquito) mosquitoGain = 0;
  if (!m_deblocking) blockGain = 0;

  const Plane &source = *src.GetPlane(), &half = *m_half->GetPlane(), &eighth = *m_eighth->GetPlane(),
              &blocks = *m_eighthNv12->GetPlane();
  const auto check = [](Status status) {
    ZYL_CHECK(status == Status::Ok);
    return status;
  };
  if (m_mosquito) {
    // The edges are found at half size and then mapped in place, so the second pass depends on the
    // first. The first failure ends the chain, and Execute returns without sharpening.
    ZYL_TRY(check(shader::FindEdges(device, half, source, high, low)));
    ZYL_TRY(check(shader::MapEdges(device, half, half, spread, edgeWeight)));
  }
  if (m_deblocking) {
    // The measurements go to m_eighth and the map made from them to m_eighthNv12, which is the one
    // that Smooth reads.
    ZYL_TRY(check(shader::MeasureBlocks(device, eighth, source)));
    ZYL_TRY(check(shader::MapBlocks(device, blocks, eighth, blockStrength)));
  }
  return check(shader::Smooth(device, *output.GetPlane(), source, half, blocks,
                              {.threshold = 0.005f,
                               .decay = decay,
                               .mosquitoGain = mosquitoGain,
                               .mosquitoOffset = mosquitoOffset,
                               .bias = 0,
                               .blockGain = blockGain,
                               .blockOffset = blockOffset}));
}

void OldivarDetailEnchanceFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_half, m_output, m_eighth, m_eighthNv12);
}

Status OldivarDetailEnchanceFilter::LegacyDetailEnhance(Device& device, Surface& dst, Surface& src,
                                                        const RectF& srcRect, PointF dstOrigin) {
  const FilterScope scope(device, FilterId::DetailEnhance);
  Plane* to = dst.GetPlane();
  Plane* from = src.GetPlane();
  if (!to || !from) return Status::Fail;

  const RectF rect = to->ScaleRect(srcRect);
  const PointF origin = to->ScalePoint(dstOrigin);
  // Moves a part of the source rectangle by the distance between the two origins: with rect.left
  // at 16 and origin.x at 100, a part that starts at 1916 lands at 2000.
  const auto copy = [&](const RectF& part) {
    return device.GetBltSrv().BltPlane(device, *to, *from, part.Moved(origin.x - rect.left, origin.y - rect.top), part);
  };
  // Even with sharpening off the picture has to reach the destination, including what the pre-pass
  // made of it.
  if (!Tweak(device, "DetailEnhance", HasMode(device, Capability::DetailEnhance))) return copy(rect);

  const float strength = Tweak(device, "DetailStrength", device.GetPavoManager().GetDetail());
  // The strength is cut down to whole levels out of 4: 0.6 becomes 2.4, then 2, and reaches the
  // shader as 0.5. Anything from 0 up to just below 0.25 ends as level 0.
  ZYL_TRY(Sharpen(device, *to, *from, rect, origin, std::trunc(kStrongestLevel * strength)));
  // The label is drawn after the sharpening, which would otherwise cover it, and its status does
  // not affect the result.
  static_cast<void>(QADVisualizer::PrintText(device, dst, "Legacy Detail Enhancement", kLabelMargin, kLabelMargin,
                                             kLabelSalmon, kLabelWhite));

  // The program covers whole elements only; the columns right of the last stay as they are.
  const float covered = std::floor(rect.right / kSamplesPerWord) * kSamplesPerWord;
  // The leftover columns are copied without sharpening. With four samples to a word, a right edge
  // of 1366 gives 1364 covered columns and a copy of the last two. The maximum matters for a
  // rectangle that lies within one word: from 5 to 7, covered is 4, and the copy must still begin
  // at 5.
  return covered < rect.right ? copy({std::max(covered, rect.left), rect.top, rect.right, rect.bottom}) : Status::Ok;
}

}  // namespace zyl
