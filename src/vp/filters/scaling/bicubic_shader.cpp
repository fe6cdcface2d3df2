/*
 * Builds the draws that scale planes, or convert YUV to RGB while scaling, with bicubic weights
 * read from a table texture. The one-component and four-component passes differ only in their
 * program and share ScalePlane. Chroma is sampled bilinearly, either in a pass of its own or
 * inside the conversion draw. The caller supplies the table, which must already hold its weights.
 */
#include "vp/filters/scaling/bicubic_shader.h"

#include "vp/filters/blit/video_textures.h"

namespace zyl::BicubicShader {
namespace {

Status ScalePlane(Device& device, ShaderId id, const Plane& dst, const Plane& src, const Plane& table,
                  const BltRects& rects) {
  // Nearest sampling hands the program unblended texels, since the weights of the table do the
  // blending. The size and texel step in the constants let it find the neighbours.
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

// The luma program lines up the centres of the pixels, and so does this copy; the chroma of both pictures is taken
// to be sited on the left luma sample of its pair.
Status RunChromaPass(Device& device, const Plane& dst, const Plane& src, const BltRects& rects) {
  return Draw(device, ShaderId::Copy,
              {.textures = {Bilinear(src).Limited(0, LimitIn(src, rects.src.right, rects.src.bottom).height)},
               .targets = {dst},
               .source = ChromaCentres(rects, ChromaSiting::Left, ChromaSiting::Left),
               .dest = rects.dst});
}

Status RunKernel(Device& device, const RgbConversion& job, const Plane& luma, const Plane& chroma, const Plane& table) {
  const Texture y = EndingAt(Nearest(luma), job.rects.src);
  // Only the luma goes through the table; the chroma is blended by the sampler, so it is bound as
  // bilinear.
  const Texture uv = EndingAt(Bilinear(chroma, chroma.GetFormat(), select::kPair), job.rects.src);
  // Kept in a variable because both the pixel constants and the vertex constants need the same
  // step.
  const ShaderConstant texel = TexelRow(4, y);
  return Draw(
      device, ShaderId::BicubicYuvToRgb,
      {.textures = {y, Nearest(table, PlaneFormat::Rgba32Float), uv},
       .targets = {Reversed(job.dst)},
       .source = job.rects.src,
       .dest = job.rects.dst,
       .rotation = job.rotation,
       .constants = MatrixRows(job.matrix, {SizeRow(3, y), texel, {5, job.gamma}, SourceRow(6, job.rects.src, y)}),
       .vertexConstants = {ExtraRow(texel.x, texel.y)},
       .jobTags = TagsWithGamma(job.gamma, {job_tag::kBicubicScaling})});
}

}  // namespace zyl::BicubicShader
