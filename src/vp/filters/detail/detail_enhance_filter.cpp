#include "vp/filters/detail/detail_enhance_filter.h"

#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/tuning.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

constexpr float kStrongestLevel = 4;
constexpr uint32_t kLabelSalmon = 0xFA8072;

Status Sharpen(Device& device, const Plane& dst, const Plane& src, const RectF& rect, PointF origin, float level) {
  DrawCall call = FourSampleDraw(dst, src, rect, origin);
  call.textures = {Nearest(src, kFourSamples, kSwizzleZyxw)};
  call.targets = {{dst, kFourSamples, ChannelOrder::Bgra}};
  const ShaderConstant texel = TexelRow(3, call.textures[0]);
  call.constants = {Uniform(0, 10.0f / 255), Uniform(1, level / kStrongestLevel), Uniform(2, 25.0f / 255), texel};
  call.vertexConstants = {ExtraRow(-texel.x, texel.x, -texel.y, texel.y)};
  call.jobTags = {job_tag::kDetailEnhance};
  return Draw(device, ShaderId::DetailEnhance, call);
}

}  // namespace

Status OldivarDetailEnchanceFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect,
                                            PointF dstOrigin) {
  const FilterScope scope(device, FilterId::OldivarDetailEnhance);
  if (!src.IsNv12Format() || !dst.IsNv12Format()) return Status::Fail;
  return LegacyDetailEnhance(device, dst, src, srcRect, dstOrigin);
}

Status OldivarDetailEnchanceFilter::LegacyDetailEnhance(Device& device, Surface& dst, Surface& src,
                                                        const RectF& srcRect, PointF dstOrigin) {
  const FilterScope scope(device, FilterId::DetailEnhance);
  Plane* to = dst.GetPlane();
  Plane* from = src.GetPlane();
  if (!to || !from) return Status::Fail;

  const RectF rect = to->ScaleRect(srcRect);
  const PointF origin = to->ScalePoint(dstOrigin);
  const auto copy = [&](const RectF& part) {
    return device.GetBltSrv().BltPlane(device, *to, *from, part.Moved(origin.x - rect.left, origin.y - rect.top), part);
  };
  if (!Tweak(device, "DetailEnhance", HasMode(device, Capability::DetailEnhance))) return copy(rect);

  const float strength = Tweak(device, "DetailStrength", device.GetPavoManager().GetDetail());
  ZYL_TRY(Sharpen(device, *to, *from, rect, origin, std::trunc(kStrongestLevel * strength)));
  static_cast<void>(QADVisualizer::PrintText(device, dst, "Legacy Detail Enhancement", kLabelMargin, kLabelMargin,
                                             kLabelSalmon, kLabelWhite));

  // The program covers whole elements only; the columns right of the last stay as they are.
  const float covered = std::floor(rect.right / kSamplesPerWord) * kSamplesPerWord;
  return covered < rect.right ? copy({std::max(covered, rect.left), rect.top, rect.right, rect.bottom}) : Status::Ok;
}

}  // namespace zyl
