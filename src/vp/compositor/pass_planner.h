// Turns blocks, or planes one by one, into the passes that draw them.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vp/compositor/blocks.h"
#include "vp/compositor/pass.h"

namespace zyl {

// Nothing for a format that cannot be composed into.
std::optional<Composition::Output> OutputKindOf(SurfaceFormatId format);

class PassPlanner {
 public:
  // Whether the back end draws this stack, of three or more layers, in one pass.
  using StackTest = bool (*)(const Composition& stack);

  PassPlanner(const PcomOutput& output, Composition::Output kind, StackTest canDraw)
      : m_output(output), m_kind(kind), m_canDraw(canDraw) {}

  // These fail at a translucent solid colour over another plane, for which there is no operation.
  // One pass where an operation takes all the block's planes; else the lowest two, and then one at a time.
  Status AddBlock(const PcomBlock& block);
  // `plane` has one member, which is blended over what the passes so far have left in its rectangle.
  Status AddPlane(const PcomBlock& plane);

  std::span<const PcomPass> GetPasses() const { return m_passes; }

 private:
  using Members = std::span<const PcomBlock::Member>;

  std::optional<ShaderId> FindOperation(Members members) const;
  Status AddFirstPass(Members members, const RectF& dest);
  Status AddPassOverOutput(const PcomBlock::Member& member, const RectF& dest);

  const PcomOutput& m_output;
  Composition::Output m_kind;
  StackTest m_canDraw;
  uint32_t m_fillColor = 0;  // the last one met, which also fills the gaps between planes
  std::vector<PcomPass> m_passes;
};

}  // namespace zyl
