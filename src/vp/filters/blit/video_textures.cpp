/*
 * Derives, from a pair of rectangles and the texture to be read, the constants, source rectangles
 * and limits that YUV draws need.
 */
#include "vp/filters/blit/video_textures.h"

namespace zyl {

ShaderConstant SampleStepRow(const Texture& texture, const BltRects& rects) {
  // An empty target has no step, and would divide by zero below.
  if (rects.dst.IsEmpty()) return ExtraRow(0);
  return ExtraRow(rects.src.Width() / rects.dst.Width() / static_cast<float>(texture.GetSize().width));
}

RectF ChromaCentres(const BltRects& rects, ChromaSiting source, ChromaSiting target) {
  const auto quarterIf = [](ChromaSiting siting) { return siting == ChromaSiting::Left ? 0.25f : 0.0f; };
  // With both sitings on the left and two source samples to a target sample, the shift is 0.25 -
  // 0.25 * 2 = -0.25; at a ratio of 1 the two quarters cancel.
  const float ratio = rects.dst.IsEmpty() ? 1 : rects.src.Width() / rects.dst.Width();
  return PixelCentres(rects.src, rects.dst).Moved(quarterIf(source) - quarterIf(target) * ratio, 0);
}

JobTagList TagsWithGamma(float gamma, JobTagList tags) {
  if (gamma != 1) tags.push_back(job_tag::kGamma);
  return tags;
}

ShaderConstant SourceRow(uint32_t index, const RectF& source, const Texture& first) {
  const Size size = first.GetSize();
  const auto width = static_cast<float>(size.width), height = static_cast<float>(size.height);
  return {index, source.left / width, source.top / height, source.right / width, source.bottom / height};
}

Texture EndingAt(const Texture& texture, const RectF& rect) {
  const RectF inPlane = InPlane(*texture.plane, rect);
  const Size limit = LimitIn(*texture.plane, inPlane.right, inPlane.bottom);
  return texture.Limited(limit.width, limit.height);
}

}  // namespace zyl
