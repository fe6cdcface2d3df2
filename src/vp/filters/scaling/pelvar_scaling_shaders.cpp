/*
 * Builds the draws that turn YUV planes into AYUV, YUY2 or split chroma. The AYUV variants differ
 * in the views they bind and go through ScaleToAyuv; those with four taps also pass the kernel
 * words that PelvarScalingShaderState works out and keeps for the last scale factors. The YUY2
 * draw and the chroma split describe their own targets, since one texel there holds several
 * samples.
 */
#include "vp/filters/scaling/pelvar_scaling_shaders.h"

#include <cmath>

#include "vp/filters/base/coefficients.h"
#include "vp/filters/blit/copy_shader.h"
#include "vp/filters/blit/video_textures.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum PlaneFormat;

// Sign and magnitude, with nine fraction bits.
uint32_t EncodeTap(float tap) { return Field(Truncate(std::fabs(tap) * 512), 0, 10) | Field(tap < 0, 10, 1); }

// A word holds two taps. The sampler is told the phases up to one half, and mirrors them for the rest.
void ComputeFourTapKernel(std::span<uint32_t> words, float factor, uint32_t axis) {
  constexpr uint32_t kPhases = 16;
  constexpr float kSharpness = 4;
  std::array<float, 4 * kPhases> taps;
  GenerateFourTapFilterTable(taps, factor, kSharpness);
  // The 18 words of an axis cover phases 0 to 8 of the 16, two words each. Word 5, for example,
  // carries entries 10 and 11 of the table and is marked as the second half of phase 2.
  for (uint32_t k = 0; k < words.size(); ++k) {
    // The odd entry goes into the low 11 bits and the even one above it. A tap of -0.25 is encoded
    // as 128 plus the sign bit, which makes 1152.
    words[k] = Field(EncodeTap(taps[2 * k + 1]), 0, 11) | Field(EncodeTap(taps[2 * k]), 11, 11) | Field(k % 2, 22, 1) |
               Field(k / 2, 23, 4) | Field(axis, 27, 1);
  }
}

Status ScaleToAyuv(Device& device, ShaderId id, const ScalingJob& job, std::initializer_list<Texture> textures,
                   std::span<const uint32_t> kernel = {}) {
  return Draw(device, id,
              {.textures = textures,
               .targets = {Reversed(job.dst, Rgba8)},
               .source = TexelCentres(job.rects.src),
               .dest = job.rects.dst,
               .rotation = job.rotation,
               .fourTapKernel = kernel});
}

Texture Single(const Plane& plane, TextureFilter filter = TextureFilter::Bilinear) {
  return Filtered(filter, plane, R8, select::kFirst);
}

Texture Pairs(const Plane& plane) { return Bilinear(plane, Rg8, select::kPair); }

}  // namespace

std::span<const uint32_t> PelvarScalingShaderState::WriteFourTapKernel(const BltRects& rects) {
  if (rects.src.Width() == 0 || rects.src.Height() == 0) return {};
  const PointF factors{rects.dst.Width() / rects.src.Width(), rects.dst.Height() / rects.src.Height()};
  // The words are worked out again only for new factors. The returned span points into this
  // object, so the object must outlive the span's use, and a call with other factors overwrites
  // the words.
  if (factors != m_factors) {
    ComputeFourTapKernel(std::span(m_words).first(kWordsPerAxis), factors.x, 0);
    ComputeFourTapKernel(std::span(m_words).last(kWordsPerAxis), factors.y, 1);
    m_factors = factors;
  }
  return m_words;
}

Status PelvarScalingShader42A::Run(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma) {
  return ScaleToAyuv(device, ShaderId::ScaleTwoViewsToAyuv, job, {Single(luma), Pairs(chroma)});
}

// Only the luma goes through the four-tap sampler; the chroma stays bilinear.
Status PelvarScalingShader42A::RunFourTap(Device& device, PelvarScalingShaderState& state, const ScalingJob& job,
                                          const Plane& luma, const Plane& chroma) {
  return ScaleToAyuv(device, ShaderId::ScaleTwoViewsToAyuv, job, {Single(luma, TextureFilter::FourTap), Pairs(chroma)},
                     state.WriteFourTapKernel(job.rects));
}

Status PelvarScalingShader42B::Run(Device& device, const ScalingJob& job, const Plane& yuy2) {
  // The one plane is bound twice: as byte pairs, with a luma sample for each pixel, and as
  // four-byte texels, whose chroma serves two pixels.
  return ScaleToAyuv(device, ShaderId::ScaleTwoViewsToAyuv, job,
                     {Pairs(yuy2), Bilinear(yuy2, Rgba8, select::kYuy2Chroma)});
}

Status PelvarScalingShader42C::Run(Device& device, const ScalingJob& job, const Plane& uyvy) {
  // In UYVY the luma is the second byte of each pair, so the channels are swapped to put it first.
  constexpr Swizzle kLumaFirst = {Channel::Y, Channel::X, Channel::Zero, Channel::Zero};
  return ScaleToAyuv(device, ShaderId::ScaleTwoViewsToAyuv, job,
                     {Bilinear(uyvy, Rg8, kLumaFirst), Bilinear(uyvy, Rgba8, select::kUyvyChroma)});
}

Status PelvarScalingShader43::Run(Device& device, const ScalingJob& job, const Plane& y, const Plane& v,
                                  const Plane& u) {
  // The planes arrive in YV12's order, V before U, but the textures are bound with U first. Mixing
  // them up would swap the colours.
  return ScaleToAyuv(device, ShaderId::ScaleThreePlanesToAyuv, job, {Single(y), Single(u), Single(v)});
}

Status PelvarScalingShader43::RunFourTap(Device& device, PelvarScalingShaderState& state, const ScalingJob& job,
                                         const Plane& y, const Plane& v, const Plane& u) {
  return ScaleToAyuv(device, ShaderId::ScaleThreePlanesToAyuv, job,
                     {Single(y, TextureFilter::FourTap), Single(u), Single(v)}, state.WriteFourTapKernel(job.rects));
}

Status PelvarScalingShader51::Run(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma) {
  // The target's Rgba8 texels hold two pixels each, so 720 pixels across become 360.
  return Draw(device, ShaderId::ScaleToYuy2,
              {.textures = {Single(luma), Pairs(chroma)},
               .targets = {{job.dst, Rgba8}},
               .source = TexelCentres(job.rects.src),
               .dest = job.rects.dst.Scaled(0.5f, 1),
               .rotation = job.rotation,
               .vertexConstants = {SampleStepRow(Single(luma), job.rects)}});
}

Status PelvarHQScalingShader50::Run(Device& device, const Plane& v, const Plane& u, const Plane& chroma,
                                    const BltRects& rects, uint32_t rotation) {
  // The program writes four samples at a time, which would spill over the edges of any other rectangle.
  if (!CoversWholeWords(v, rects.dst)) {
    constexpr Swizzle kSecond = {Channel::Y, Channel::Zero, Channel::Zero, Channel::Zero};
    // One copy for each plane: V is the second byte of a chroma pair and U the first.
    ZYL_TRY(PelvarCopyShader::CopySwizzled(device, {v}, {chroma}, rects, kSecond, rotation));
    return PelvarCopyShader::CopySwizzled(device, {u}, {chroma}, rects, select::kFirst, rotation);
  }
  // Both planes are written in one draw, four samples to a texel, so 64 samples across take 16
  // texels.
  return Draw(device, ShaderId::SplitChroma,
              {.textures = {Pairs(chroma)},
               .targets = {{v, Rgba8}, {u, Rgba8}},
               .source = PixelCentres(rects.src, rects.dst, rotation),
               .dest = InElements(v, Rgba8, rects.dst),
               .rotation = rotation,
               .vertexConstants = {SampleStepRow(Pairs(chroma), rects)}});
}

}  // namespace zyl
