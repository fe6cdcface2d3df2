#include "vp/filters/blit/video_textures.h"

#include "core/blt/csc_matrix.h"

namespace zyl {

ShaderConstant SampleStepRow(const Texture& texture, const BltRects& rects) {
  if (rects.dst.IsEmpty()) return ExtraRow(0);
  return ExtraRow(rects.src.Width() / rects.dst.Width() / static_cast<float>(texture.GetSize().width));
}

ShaderConstant SizeRow(uint32_t index, const Texture& texture) {
  const RectF extent = RectF::Of(texture.GetSize());
  return {index, extent.right, extent.bottom};
}

ShaderConstant TexelRow(uint32_t index, const Texture& texture) {
  const ShaderConstant size = SizeRow(index, texture);
  return {index, 1 / size.x, 1 / size.y};
}

ShaderConstants MatrixRows(const CscMatrix& matrix, std::initializer_list<ShaderConstant> more) {
  const auto m = matrix.GetShaderConstants();
  ShaderConstants rows = {{0, m[0], m[1], m[2], m[3]}, {1, m[4], m[5], m[6], m[7]}, {2, m[8], m[9], m[10], m[11]}};
  for (const ShaderConstant& row : more) rows.push_back(row);
  return rows;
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
