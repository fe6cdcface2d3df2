/*
 * Builds the draw calls of single-draw pixel passes and returns the status of Draw to the caller.
 * The mosquito-noise passes start from one skeleton, a whole texture with its texel size in
 * register 0, and add their own parameters from register 1 on; Smooth then reads the picture
 * beside two such maps. The logo, colour and detail passes draw a caller's rectangle instead.
 */
#include "vp/filters/passes/pixel_passes.h"

#include <cmath>

#include "vp/filters/base/draw_constants.h"

namespace zyl {
namespace {

// A draw of a whole texture, with its texel size in register 0.
DrawCall WholePlane(const Target& target, const Texture& source, const Plane& area, JobTagList jobTags) {
  // The destination comes from `area`, which need not be the target: MapEdges and Smooth pass
  // their source.
  return {.textures = {source},
          .targets = {target},
          .source = RectF::Of(source.GetSize()),
          .dest = area.GetRect(),
          .constants = {TexelRow(0, source)},
          .jobTags = jobTags};
}

Status DrawWith(Device& device, ShaderId id, DrawCall call, float first, float second = 0) {
  call.constants.push_back({1, first, second});
  return Draw(device, id, call);
}

}  // namespace

namespace OldivarMosquitoNRShader {

void AppendDecayRows(ShaderConstants& constants, uint32_t first, const Smoothing& smoothing) {
  constexpr uint32_t kDifferences = 32;
  constexpr double kLargestDifference = 0.12156863;  // 31 / 255
  const auto falloff = [&](double difference) { return static_cast<float>(std::exp(-difference / smoothing.decay)); };
  // Subtracting the value at 31 levels and dividing by what remains makes the curve end at 0. With
  // a decay of 0.05 the floor is about 0.088, so 10 levels give (0.456 - 0.088) / 0.912, about
  // 0.40. When threshold and decay are both 0, the comparison fails and the quotient is not
  // evaluated.
  const float floor = falloff(kLargestDifference);
  for (uint32_t i = 0; i < kDifferences; ++i)
    constants.push_back(
        {first + i, smoothing.threshold < smoothing.decay ? (falloff(i / 255.0) - floor) / (1 - floor) : 0});
}

using job_tag::kMosquitoBlockPasses;
using job_tag::kMosquitoPasses;

Status FindEdges(Device& device, const Plane& target, const Plane& source, float high, float low) {
  return DrawWith(device, ShaderId::MosquitoEdges, WholePlane(target, Nearest(source), target, {kMosquitoPasses}), high,
                  low);
}

Status MapEdges(Device& device, const Plane& target, const Plane& source, float spread, float weight) {
  return DrawWith(device, ShaderId::MosquitoMap, WholePlane(target, Nearest(source), source, {kMosquitoPasses}), spread,
                  weight);
}

Status MeasureBlocks(Device& device, const Plane& target, const Plane& source) {
  const Target floats(target, PlaneFormat::R32Float, ChannelOrder::Rgba, NumberType::Float);
  return Draw(device, ShaderId::MosquitoBlockMeasure,
              WholePlane(floats, Nearest(source), target, {kMosquitoBlockPasses}));
}

Status MapBlocks(Device& device, const Plane& target, const Plane& source, float strength) {
  return DrawWith(device, ShaderId::MosquitoBlockMap,
                  WholePlane(target, Nearest(source, PlaneFormat::R32Float), target, {kMosquitoBlockPasses}), strength);
}

Status Smooth(Device& device, const Plane& target, const Plane& source, const Plane& mosquitoMap, const Plane& blockMap,
              const Smoothing& smoothing) {
  DrawCall call = WholePlane(target, Nearest(source), source, {});
  // A gain of 0 leaves out its job tag, but both maps and both rows of gains are still passed.
  if (smoothing.mosquitoGain != 0) call.jobTags.push_back(kMosquitoPasses);
  if (smoothing.blockGain != 0) call.jobTags.push_back(kMosquitoBlockPasses);
  call.textures.push_back(Nearest(mosquitoMap));
  call.textures.push_back(Nearest(blockMap));
  call.constants.push_back({1, smoothing.mosquitoGain, smoothing.mosquitoOffset, 1});
  call.constants.push_back({2, smoothing.blockGain, smoothing.blockOffset, smoothing.bias});
  // The 32 weights take registers 3 to 34, after the texel size and the two rows of gains.
  AppendDecayRows(call.constants, 3, smoothing);
  return Draw(device, ShaderId::MosquitoSmooth, call);
}

}  // namespace OldivarMosquitoNRShader

Status OldivarLogoShader::Run(Device& device, const Job& job) {
  using enum Channel;
  DrawCall call{.textures = {Nearest(job.luma, PlaneFormat::None, {X, Zero, Zero, Zero}),
                             Nearest(job.chroma, PlaneFormat::None, {Y, X, Zero, Zero}), Nearest(job.logo)},
                .source = job.rect,
                .dest = job.rect.Scaled(0.5f, 0.5f),
                .constants = {{0, 1, job.fade}}};
  // Seen as Rg8, a target pixel holds two luma samples or one chroma pair, hence the halved
  // destination: 1920 by 1080 becomes 960 by 540, with even and odd luma rows in separate targets.
  for (const Plane* target : job.targets) call.targets.push_back({*target, PlaneFormat::Rg8});

  AppendMatrixRows(call.constants, 3, job.colorMatrix.GetShaderConstants());
  const auto& m = job.logoMatrix;
  // Register 10 + c gets column c, last row first: elements 9, 6, 3 and 0 for c = 0.
  for (uint32_t c = 0; c < 3; ++c) call.constants.push_back({10 + c, m[9 + c], m[6 + c], m[3 + c], m[c]});
  call.constants.push_back(TexelRow(13, call.textures[0]));
  call.constants.push_back(TexelRow(14, call.textures[2]));
  call.constants.push_back({9, 0, 1});
  return Draw(device, ShaderId::BlendLogo, call);
}

Status PelvarColorEnhanceShader::Run(Device& device, const Plane& dst, const Plane& src, const Plane& table,
                                     const RectF& rect, PointF origin) {
  using enum Channel;
  DrawCall call = FourSampleDraw(dst, src, rect, origin);
  // A target word holds two chroma pairs, so the swizzle repeats the table's pair in both halves.
  call.textures.push_back(Nearest(table, PlaneFormat::Rg8, {X, Y, X, Y}));
  call.jobTags = {job_tag::kColorEnhance};
  return Draw(device, ShaderId::ChromaLut, call);
}

Status PelvarUtilityShaderA::Run(Device& device, const Plane& dst, const Plane& src, const RectF& rect, PointF origin,
                                 float strength) {
  DrawCall call = FourSampleDraw(dst, src, rect, origin);
  // The source swizzle and the target's Bgra order both exchange the first and third sample, so
  // samples keep their places.
  call.textures = {Nearest(src, kFourSamples, kSwizzleZyxw)};
  call.targets = {{dst, kFourSamples, ChannelOrder::Bgra}};
  const ShaderConstant texel = TexelRow(0, call.textures[0]);
  // A strength of 4 becomes a gain of 1. DetailedTaps in the self-test repeats both limits, so
  // they must change together.
  call.constants = {Uniform(0, 10.0f / 255), Uniform(1, strength * 0.25f), Uniform(2, 25.0f / 255)};
  call.vertexConstants = {ExtraRow(-texel.x, texel.x, -texel.y, texel.y)};
  call.jobTags = {job_tag::kDetailEnhance};
  return Draw(device, ShaderId::DetailEnhanceTaps, call);
}

}  // namespace zyl
