/*
 * Sets up the draws for six-tap scaling and the luma boost. Describe fills in what they share: the
 * source bound as single bytes without filtering, the target, the rectangles and the rotation.
 * Each Run then adds its constants, and a second texture where it needs one, and submits the draw.
 */
#include "vp/filters/scaling/pelvar_hq_scaling_shaders.h"

#include "vp/filters/blit/video_textures.h"

namespace zyl {
namespace {

using enum PlaneFormat;

// Texture 0 is the source as single bytes.
DrawCall Describe(const ScalingJob& job, PlaneFormat targetFormat, const Plane& source, Texture second = {}) {
  // The source rectangle is converted to bytes to match the byte view, so 100 chroma pairs become
  // 200 elements.
  return {.textures = {Nearest(source, R8), second},
          .targets = {{job.dst, targetFormat}},
          .source = InElements(source, R8, job.rects.src),
          .dest = job.rects.dst,
          .rotation = job.rotation};
}

}  // namespace

Status PelvarHQScalingShader62::Run(Device& device, const ScalingJob& job, const Plane& luma,
                                    const Plane& coefficients) {
  DrawCall call = Describe(job, R8, luma, Nearest(coefficients, Rgba32Float));
  call.constants = {SizeRow(0, call.textures[0]), TexelRow(1, call.textures[0])};
  return Draw(device, ShaderId::HqScaleLuma, call);
}

Status PelvarHQScalingShader65::Run(Device& device, const ScalingJob& job, const Plane& chroma,
                                    const Plane& coefficients) {
  DrawCall call = Describe(job, Rg8, chroma, Nearest(coefficients, Rgba32Float));
  // The size is taken from a view of byte pairs, but the texel step from the byte view in texture
  // 0.
  call.constants = {SizeRow(0, Nearest(chroma, Rg8)), TexelRow(1, call.textures[0])};
  return Draw(device, ShaderId::HqScaleChroma, call);
}

Status PelvarHQScalingBoostYShader::Run(Device& device, const ScalingJob& job, const Plane& luma, PointF boost) {
  DrawCall call = Describe(job, R8, luma);
  call.constants = {TexelRow(0, call.textures[0]), {1, boost.x, boost.y}};
  return Draw(device, ShaderId::BoostLuma, call);
}

Status PelvarHQScalingBoostYuy2Shader::Run(Device& device, const ScalingJob& job, const Plane& luma,
                                           const Plane& chroma, PointF boost) {
  DrawCall call = Describe(job, Rgba8, luma, Bilinear(chroma, Rg8));
  // An Rgba8 texel of the target holds two YUY2 pixels, so a rectangle 720 pixels wide is drawn
  // 360 wide.
  call.dest = job.rects.dst.Scaled(0.5f, 1);
  call.constants = {TexelRow(0, call.textures[0]), {1, boost.x, boost.y}};
  call.vertexConstants = {SampleStepRow(call.textures[0], job.rects)};
  return Draw(device, ShaderId::BoostLumaToYuy2, call);
}

}  // namespace zyl
