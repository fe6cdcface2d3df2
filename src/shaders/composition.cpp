/*
 * Decodes a compositor program's id into the layers it stacks and the output it writes. The id's
 * distance from the start of its range picks the stack, by arithmetic for the RGB, AYUV and
 * gamma-free programs and straight from a table for NV12, so the stacks must stay in the order of
 * the ids. Ids outside these ranges are matched one by one.
 */
#include "shaders/composition.h"

namespace zyl {
namespace {

using enum Composition::Layer;
using Output = Composition::Output;
using Stack = decltype(Composition::layers);

// The RGB, AYUV and gamma-free ids run through these stacks, each with no, one, two and three graphics layers on top.
constexpr Stack kBaseStacks[] = {{Video},      {Video, Video}, {Graphics, Video}, {Background, Video},
                                 {Background}, {Graphics}};
constexpr uint32_t kIdsPerBaseStack = 4;

constexpr Stack kNv12Stacks[] = {
    {Video},      {Video, Graphics},      {Video, Video}, {Graphics, Video},    {Background, Video},
    {Background}, {Background, Graphics}, {Graphics},     {Graphics, Graphics},
};

// For n = 13, 13 / 4 picks {Background, Video} and 13 % 4 puts one graphics layer on top. Two base
// layers and three graphics layers just fill the list's five places.
Stack NthStack(uint32_t n) {
  Stack stack = kBaseStacks[n / kIdsPerBaseStack];
  for (uint32_t i = 0; i < n % kIdsPerBaseStack; ++i) stack.push_back(Graphics);
  return stack;
}

std::optional<uint32_t> PlaceIn(ShaderId id, ShaderId first, ShaderId last) {
  if (id < first || id > last) return std::nullopt;
  return Number(id) - Number(first);
}

}  // namespace

uint32_t Composition::TextureCount() const {
  uint32_t count = 0;
  for (Layer layer : layers) count += layer == Video ? 2 : layer == Graphics ? 1 : 0;
  return count;
}

std::optional<Composition> DescribeComposition(ShaderId id) {
  using enum ShaderId;
  if (auto n = PlaceIn(id, ComposeVideo, ComposeGraphicsPlus3)) return Composition{.layers = NthStack(*n)};
  // The range stops before the last two base stacks, which have no video layer.
  if (auto n = PlaceIn(id, ComposeVideoNoGamma, ComposeBackgroundVideoPlus3NoGamma))
    return Composition{.layers = NthStack(*n), .gammaFree = true};
  if (auto n = PlaceIn(id, ComposeVideoToAyuv, ComposeGraphicsPlus3ToAyuv))
    return Composition{.layers = NthStack(*n), .output = Output::Ayuv};
  if (auto n = PlaceIn(id, ComposeVideoToNv12, ComposeGraphicsPlus1ToNv12))
    return Composition{.layers = kNv12Stacks[*n], .output = Output::Nv12};

  switch (id) {
    case ComposeVideoStepToAyuv:
      // The bottom Graphics stands for the output so far, so TextureCount() counts it as one
      // texture.
      return Composition{.layers = {Graphics, Video}, .output = Output::Ayuv, .overOutput = true};
    case ComposeGraphicsStepToAyuv:
      return Composition{.layers = {Graphics, Graphics}, .output = Output::Ayuv, .overOutput = true};
    case ComposeVideoConvertedToAyuv:
      return Composition{.layers = {Video}, .output = Output::Ayuv, .convertsColorSpace = true};
    case ComposeVideoConvertedToNv12:
      return Composition{.layers = {Video}, .output = Output::Nv12, .convertsColorSpace = true};
    default: return std::nullopt;
  }
}

}  // namespace zyl
