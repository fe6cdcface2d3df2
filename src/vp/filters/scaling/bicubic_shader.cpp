#include "vp/filters/scaling/bicubic_shader.h"

#include "vp/filters/blit/video_textures.h"

namespace zyl::BicubicShader {
namespace {

Status ScalePlane(Device& device, ShaderId id, const Plane& dst, const Plane& src, const Plane& table,
                  const BltRects& rects) {
  const Texture source = Nearest(src);
  return Draw(device, id,
              {.textures = {source, Nearest(table, PlaneFormat::Rgba32Float)},
               .targets = {dst},
               .source = rects.src,
               .dest = rects.dst,
               .constants = {SizeRow(0, source), TexelRow(1, source)},
               .jobTags = {job_tag::kBicubicScaling}});
}

}  // namespace

Status RunPass41(Device& device, const Plane& dst, const Plane& src, const Plane& table, const BltRects& rects) {
  return ScalePlane(device, ShaderId::BicubicPlane, dst, src, table, rects);
}

Status RunPass47(Device& device, const Plane& dst, const Plane& src, const Plane& table, const BltRects& rects) {
  return ScalePlane(device, ShaderId::BicubicRgb, dst, src, table, rects);
}

// A copy lines up the first samples, but the luma lines up the edges of the rectangles. Chroma lies a quarter of a
// sample from the left edge, and half a sample from the top.
Status RunChromaPass(Device& device, const Plane& dst, const Plane& src, const BltRects& rects) {
  const float shiftX = (rects.src.Width() / rects.dst.Width() - 1) / 4;
  const float shiftY = (rects.src.Height() / rects.dst.Height() - 1) / 2;
  return Draw(device, ShaderId::Copy,
              {.textures = {Bilinear(src).Limited(0, LimitIn(src, rects.src.right, rects.src.bottom).height)},
               .targets = {dst},
               .source = TexelCentres(rects.src).Moved(shiftX, shiftY),
               .dest = rects.dst});
}

Status RunKernel(Device& device, const RgbConversion& job, const Plane& luma, const Plane& chroma, const Plane& table) {
  const Texture y = EndingAt(Nearest(luma), job.rects.src);
  const Texture uv = EndingAt(Bilinear(chroma, chroma.GetFormat(), select::kPair), job.rects.src);
  const ShaderConstant texel = TexelRow(4, y);
  return Draw(device, ShaderId::BicubicYuvToRgb,
              {.textures = {y, Nearest(table, PlaneFormat::Rgba32Float), uv},
               .targets = {Reversed(job.dst)},
               .source = job.rects.src,
               .dest = job.rects.dst,
               .rotation = job.rotation,
               .constants = MatrixRows(job.matrix, {SizeRow(3, y), texel, {5, job.gamma}}),
               .vertexConstants = {ExtraRow(texel.x, texel.y)},
               .jobTags = TagsWithGamma(job.gamma, {job_tag::kBicubicScaling})});
}

}  // namespace zyl::BicubicShader
