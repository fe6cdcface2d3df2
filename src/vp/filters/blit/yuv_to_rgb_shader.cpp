/*
 * Builds a draw for each YUV layout and hands it to a pixel program that writes 32-bit RGB. Each
 * conversion starts from a common description of target, rectangles, rotation, matrix and gamma,
 * then replaces the parts in which it differs. NV12 and the packed layouts share a program with
 * luma in the first texture and chroma in the second; planar pictures have a program that takes
 * three.
 */
#include "vp/filters/blit/yuv_to_rgb_shader.h"

#include "vp/filters/blit/video_textures.h"

namespace zyl::PelvarBltYuvToRgbShader {
namespace {

constexpr Swizzle kFirstAndOne = {Channel::X, Channel::One, Channel::Zero, Channel::Zero};
constexpr Swizzle kSecondAndOne = {Channel::Y, Channel::One, Channel::Zero, Channel::Zero};

DrawCall Describe(const RgbConversion& job, std::initializer_list<Texture> textures) {
  return {.textures = textures,
          .targets = {Reversed(job.dst)},
          .source = job.rects.src,
          .dest = job.rects.dst,
          .rotation = job.rotation,
          .constants = MatrixRows(job.matrix, {{3, job.gamma}}),
          .vertexConstants = {ExtraRow(0)},
          .jobTags = TagsWithGamma(job.gamma)};
}

// The two-texture program keeps its samples inside the source rectangle, whose corners it takes in register 4.
DrawCall DescribeTwoTextures(const RgbConversion& job, std::initializer_list<Texture> textures) {
  DrawCall call = Describe(job, textures);
  // The corners are divided by the size of the first texture, so luma must stay first in the list.
  call.constants.push_back(SourceRow(4, job.rects.src, call.textures[0]));
  return call;
}

TextureFilter FilterFor(const RgbConversion& job, TextureFilter scaling = TextureFilter::Bilinear) {
  return job.rects.IsUnscaled() ? TextureFilter::Nearest : scaling;
}

Status ConvertPacked(Device& device, const RgbConversion& job, const Plane& packed, Swizzle luma, Swizzle chroma) {
  // The same plane is bound twice: as two-byte elements, one for each pixel with its luma, and as
  // four-byte elements, one for each pair of pixels with both chroma values.
  return Draw(device, ShaderId::YuvToRgb,
              DescribeTwoTextures(job, {Filtered(FilterFor(job), packed, PlaneFormat::Rg8, luma),
                                        Filtered(FilterFor(job), packed, PlaneFormat::Rgba8, chroma)}));
}

}  // namespace

Status ConvertNv12(Device& device, const RgbConversion& job, const Plane& luma, const Plane& chroma) {
  DrawCall call =
      DescribeTwoTextures(job, {EndingAt(Bilinear(luma, luma.GetFormat(), kFirstAndOne), job.rects.src),
                                EndingAt(Bilinear(chroma, chroma.GetFormat(), select::kPair), job.rects.src)});
  call.source = TexelCentres(job.rects.src);
  // Half a luma texel in coordinates from 0 to 1: 0.5 / 1920 for a texture 1920 wide.
  call.vertexConstants = {ExtraRow(0.5f / static_cast<float>(call.textures[0].GetSize().width))};
  return Draw(device, ShaderId::YuvToRgb, call);
}

Status ConvertNv12FourTap(Device& device, const RgbConversion& job, const Plane& luma, const Plane& chroma) {
  DrawCall call = Describe(job, {Filtered(FilterFor(job, TextureFilter::FourTap), luma, luma.GetFormat(), kFirstAndOne),
                                 Bilinear(chroma, chroma.GetFormat(), select::kPair)});
  // Replaces the rows from Describe, so register 3 holds 1 whatever the job's gamma.
  call.constants =
      MatrixRows(job.matrix, {{3, 1}, SourceRow(4, job.rects.src, call.textures[0])});  // an exponent in any case
  // Assigned, not appended, so a gamma tag from Describe does not survive.
  call.jobTags = {job_tag::kBicubicScaling};
  return Draw(device, ShaderId::YuvToRgb, call);
}

Status ConvertYuy2(Device& device, const RgbConversion& job, const Plane& packed) {
  return ConvertPacked(device, job, packed, kFirstAndOne, select::kYuy2Chroma);
}

Status ConvertUyvy(Device& device, const RgbConversion& job, const Plane& packed) {
  return ConvertPacked(device, job, packed, kSecondAndOne, select::kUyvyChroma);
}

Status ConvertPlanar(Device& device, const RgbConversion& job, const Plane& y, const Plane& v, const Plane& u) {
  const auto texture = [&](const Plane& plane) {
    return Filtered(FilterFor(job), plane, PlaneFormat::R8, kFirstAndOne);
  };
  // The order is Y, V, U; swapping the last two would swap the colour differences in the picture.
  DrawCall call = Describe(job, {texture(y), texture(v), texture(u)});
  call.vertexConstants.clear();
  return Draw(device, ShaderId::PlanarYuvToRgb, call);
}

}  // namespace zyl::PelvarBltYuvToRgbShader
