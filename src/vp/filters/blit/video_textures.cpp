#include "vp/filters/blit/video_textures.h"

namespace zyl {

ShaderConstant SampleStepRow(const Texture& texture, const BltRects& rects) {
  if (rects.dst.IsEmpty()) return ExtraRow(0);
  return ExtraRow(rects.src.Width() / rects.dst.Width() / static_cast<float>(texture.GetSize().width));
}

JobTagList TagsWithGamma(float gamma, JobTagList tags) {
  if (gamma != 1) tags.push_back(job_tag::kGamma);
  return tags;
}

Texture EndingAt(const Texture& texture, const RectF& rect) {
  const RectF inPlane = InPlane(*texture.plane, rect);
  const Size limit = LimitIn(*texture.plane, inPlane.right, inPlane.bottom);
  return texture.Limited(limit.width, limit.height);
}

}  // namespace zyl
