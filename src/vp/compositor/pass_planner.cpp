/*
 * Matches the kinds of a rectangle's layers, from bottom to top, with the compositions that the
 * shader numbers describe, and stores the operation found in a pass with the surfaces to sample.
 * Planes that do not fit into one pass are blended by further passes that read the output back, so
 * passes must be drawn in the order in which they were added. The latest solid colour stays in the
 * planner and fills later first passes, so the order of the calls matters as well.
 */
#include "vp/compositor/pass_planner.h"

#include <algorithm>

namespace zyl {
namespace {

using Layer = Composition::Layer;
using Output = Composition::Output;

Composition::Layer LayerOf(const PcomQueueNode& node) {
  if (!node.surface) return Layer::Background;
  return node.IsVideo() ? Layer::Video : Layer::Graphics;
}

// Tries the shader numbers one by one and skips those that describe no composition. The layers
// must agree in number and order: graphics over video is another operation than video over
// graphics.
std::optional<ShaderId> OperationFor(const Composition& stack) {
  for (uint32_t code = Number(ShaderId::ComposeVideo); code <= Number(ShaderId::ComposeGraphicsPlus1ToNv12); ++code) {
    const std::optional<Composition> known = DescribeComposition(ShaderId{code});
    if (known && known->output == stack.output && known->overOutput == stack.overOutput &&
        std::ranges::equal(known->layers, stack.layers)) {
      return ShaderId{code};
    }
  }
  return std::nullopt;
}

void Stage(PcomPass& pass, const PcomBlock::Member& member) {
  const PcomQueueNode& node = *member.node;
  // An unkeyed video writes the default range, so the key of a video below it does not linger in
  // the pass.
  if (node.IsVideo()) pass.lumaKey = node.IsKeyed() ? *node.lumaKey : LumaKeyRange{};  // of two, the upper one's
  if (!node.surface) return;
  pass.inputs.push_back({node.surface, node.IsVideo(), node.field, member.source, ToRectF(node.srcRect), node.rotation,
                         node.alpha, &node.yuvMatrix, &node.colorConversion});
}

}  // namespace

std::optional<Output> OutputKindOf(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  if (format == Nv12) return Output::Nv12;
  if (format == Ayuv2101010) return Output::Ayuv;
  if (IsAnyOf(format, Xrgb8888, Argb8888, Rgb2101010, Argb8888Srgb, Abgr8888, Abgr8888Srgb, Rgb2101010XrBias,
              R16G16B16A16F)) {
    return Output::Rgb;
  }
  return std::nullopt;
}

Status PassPlanner::AddBlock(const PcomBlock& block) {
  const Members members = block.members;
  // A failed attempt leaves no trace, because AddFirstPass finds its operation before it adds a
  // pass or changes the fill colour.
  if (AddFirstPass(members, block.rect) == Status::Ok) {
    m_passes.back().ownsPixels = true;
    return Status::Ok;
  }
  // Four planes end up as three passes here: planes 0 and 1, then 2, then 3. They share one
  // rectangle, so `ownsPixels` stays false.
  ZYL_TRY(AddFirstPass(members.first(2), block.rect));
  for (const PcomBlock::Member& member : members.subspan(2)) ZYL_TRY(AddPassOverOutput(member, block.rect));
  return Status::Ok;
}

Status PassPlanner::AddPlane(const PcomBlock& plane) {
  const PcomBlock::Member& member = plane.members.front();
  if (m_passes.empty() || member.node->HidesWhatIsBelow()) return AddFirstPass(plane.members, plane.rect);
  return AddPassOverOutput(member, plane.rect);
}

std::optional<ShaderId> PassPlanner::FindOperation(Members members) const {
  Composition stack{.layers = {}, .output = m_kind};
  if (members.empty()) stack.layers = {Layer::Background};
  for (const PcomBlock::Member& member : members)
    if (!stack.layers.push_back(LayerOf(*member.node))) return std::nullopt;

  // Pairs skip this test, so two videos refused at the bottom of a taller stack can still be drawn
  // when AddBlock comes back with the lowest two.
  if (members.size() > 2) {
    const bool twoSubVideos = members[0].node->kind == PcomPlaneKind::SubVideo && members[1].node->IsVideo();
    if (twoSubVideos || !m_canDraw(stack)) return std::nullopt;
  }
  return OperationFor(stack);
}

Status PassPlanner::AddFirstPass(Members members, const RectF& dest) {
  const std::optional<ShaderId> operation = FindOperation(members);
  if (!operation) return Status::Fail;
  if (!members.empty() && !members[0].node->surface) m_fillColor = members[0].node->fillColor;

  PcomPass& pass = m_passes.emplace_back();
  pass.operation = *operation;
  pass.fillColor = m_fillColor;
  pass.dest = dest;
  for (const PcomBlock::Member& member : members) Stage(pass, member);
  return Status::Ok;
}

Status PassPlanner::AddPassOverOutput(const PcomBlock::Member& member, const RectF& dest) {
  const bool isVideo = m_kind == Output::Nv12;
  const std::optional<ShaderId> operation =
      OperationFor({.layers = {isVideo ? Layer::Video : Layer::Graphics, LayerOf(*member.node)},
                    .output = m_kind,
                    .overOutput = m_kind == Output::Ayuv});
  if (!operation) return Status::Fail;

  PcomPass& pass = m_passes.emplace_back();
  pass.operation = *operation;
  pass.dest = dest;
  // The output goes in before Stage appends the plane, since inputs run from bottom to top. Its
  // source equals `dest`, so each pixel is blended with what already lies at its own place.
  pass.inputs = {{.surface = &m_output.surface,
                  .isVideo = isVideo,
                  .source = dest,
                  .shown = m_output.surface.GetRect(),
                  .matrix = &m_output.colors.toRgb}};
  Stage(pass, member);
  return Status::Ok;
}

}  // namespace zyl
