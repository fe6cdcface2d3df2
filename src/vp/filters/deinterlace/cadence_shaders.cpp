/*
 * Draws pixel programs that turn three fields into a wave map and a difference map, and that
 * shrink such maps by four in both directions. The map job packs four samples into each element
 * and reads the fields as levels. The three reductions share one draw helper, where the number
 * type of the output view decides how the input is read. No state is kept between calls.
 */
#include "vp/filters/deinterlace/cadence_shaders.h"

#include "gpu/launch.h"
#include "vp/filters/base/draw_constants.h"
#include "zyl/bits.h"

namespace zyl::CadenceShaders {
namespace {

constexpr uint32_t kBlock = 4;
constexpr float kLeastWave = 60;  // in levels, summed over three samples
constexpr float kLeastDifference = 20.0f / 255;

Texture InLevels(const Plane& plane) { return Nearest(plane, kFourSamples).Numbered(NumberClass::Scaled); }

// An element already holds four samples of a row, so an output pixel covers one element across and
// four rows down. For a statistic of 720 by 240 samples in a plane of that size, both the
// rectangle and the texture size are 180 by 60, which spans the whole input. The vertex constants
// carry the height of one input row.
Status Reduce(Device& device, ShaderId id, const Target& output, const Plane& input, Size size,
              const ShaderConstants& constants = {}) {
  const bool inLevels = output.view.numberType == NumberType::Float;
  const RectF rect = RectF::Of({DivideRoundUp(size.width, kBlock), DivideRoundUp(size.height, kBlock)});
  return Draw(device, id,
              {.textures = {inLevels ? InLevels(input) : Nearest(input, kFourSamples)},
               .targets = {output},
               .source = rect,
               .dest = rect,
               .textureSize = Size{input.GetWidthInFormat(kFourSamples), input.GetHeight() / kBlock},
               .constants = constants,
               .vertexConstants = {ExtraRow(0, 1 / static_cast<float>(input.GetHeight()))},
               .jobTags = {job_tag::kCadenceDetection}});
}

Target Bytes(const Plane& plane) { return {plane, PlaneFormat::R8, ChannelOrder::Rgba, NumberType::Unorm}; }

}  // namespace

Status GenerateWaveAndDiffMap3x3(Device& device, const MapJob& job) {
  const Size size = {job.second.GetWidthInFormat(kFourSamples), job.second.GetHeight()};
  // With 180 elements the source runs from 1 to 179. At half width the target runs from 1 to 89,
  // so each written element stands for about two source elements.
  const auto inner = [&](uint32_t width) {
    return RectF{1, 0, static_cast<float>(width) - 1, static_cast<float>(size.height) - 2};
  };
  const PointF texel = {1 / static_cast<float>(size.width), 1 / static_cast<float>(size.height)};
  const PointF step = job.secondIsTop ? texel : PointF{};

  return Draw(device, ShaderId::CadenceWaveAndDiff,
              {.textures = {InLevels(job.first), InLevels(job.second), InLevels(job.third)},
               .targets = {{job.waveMap, kFourSamples}, {job.differenceMap, kFourSamples}},
               .source = inner(size.width),
               .dest = inner(job.halfWidth ? size.width / 2 : size.width),
               .textureSize = size,
               .constants = {Uniform(0, kLeastWave), {1, step.x, step.y}, Uniform(2, kLeastDifference)},
               .vertexConstants = {ExtraRow(texel.x, texel.y)},
               .jobTags = {job_tag::kCadenceDetection}});
}

Status SumPixels4x4(Device& device, const Plane& output, const Plane& input, Size size, PlaneFormat outputFormat) {
  const NumberType type = outputFormat == PlaneFormat::R32Float ? NumberType::Float : NumberType::Unorm;
  return Reduce(device, ShaderId::CadenceSum4x4, {output, outputFormat, ChannelOrder::Rgba, type}, input, size);
}

Status MaxPixels4x4(Device& device, const Plane& output, const Plane& input, Size size) {
  return Reduce(device, ShaderId::CadenceMax4x4, Bytes(output), input, size);
}

// A byte output makes the helper read normalised values, so the threshold is a fraction of 255 as
// well.
Status CountThresholdPixels4x4(Device& device, const Plane& output, const Plane& input, Size size) {
  return Reduce(device, ShaderId::CadenceCount4x4, Bytes(output), input, size, {Uniform(0, kLeastDifference)});
}

}  // namespace zyl::CadenceShaders
