// Rectangles, blocks and the choice of operations, without a device.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string_view>

#include "shaders/kernels/composition.h"
#include "vp/compositor/pass_planner.h"
#include "vp/compositor/plane_queue.h"
#include "vp/compositor/rectangles.h"

namespace zyl {
namespace {

using enum PcomPlaneKind;
using testing::ElementsAreArray;

// Stands in wherever a plane or target needs a surface. Lock and Build return Fail, so a test that
// reached for a device through it would get no data; only its address, its 64x64 size and its Nv12
// format are of use.
struct BareSurface final : Surface {
  BareSurface() : Surface(64, 64, SurfaceFormatId::Nv12) {}
  Status Lock(Device&, uint32_t) override { return Status::Fail; }
  Status Build(Device&) override { return Status::Fail; }
};

// The crop keeps the left 50 of 100 destination columns, and the turn decides which part of the
// 200x100 source that is. Unturned it is the left 100 columns, two for each destination column. At
// 90 degrees clockwise the bottom of the picture lands on the left, so rows 50 to 100 remain; at
// 270 it is the top half.
TEST(CompositorRectangles, TheSourceFollowsACroppedDestination) {
  const Rect source{0, 0, 200, 100}, dest{0, 0, 100, 100}, leftHalf{0, 0, 50, 100};
  EXPECT_EQ(UpdateSrcRectangle(source, dest, leftHalf, 0), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(UpdateSrcRectangle(source, dest, leftHalf, 90), (Rect{0, 50, 200, 100}));
  EXPECT_EQ(UpdateSrcRectangle(source, dest, leftHalf, 180), (Rect{100, 0, 200, 100}));
  EXPECT_EQ(UpdateSrcRectangle(source, dest, leftHalf, 270), (Rect{0, 0, 200, 50}));
  // A destination of zero width gives no scale to divide by, so the source comes back whole.
  EXPECT_EQ(UpdateSrcRectangle(source, {5, 0, 5, 100}, leftHalf), source);

  // The width here is 2^32 - 1, which does not fit in an int32_t, so extents have to be taken in a
  // wider type. Mapping this rectangle onto itself is one to one and must return the crop exact to
  // the unit, finer than a float can hold at this magnitude.
  const Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_EQ(UpdateSrcRectangle(huge, huge, dest), dest);
  // Scaling by 2^32 - 1 would put the edges far outside int32_t; the expected result stops at its
  // limits.
  EXPECT_EQ(UpdateSrcRectangle(huge, {0, 0, 1, 1}, huge), huge);
}

// A turned display shows a rectangle of the picture where the turn takes it; clamps keep to the surface as the turn
// lays it, and a clamp to a rectangle truncates.
TEST(CompositorRectangles, TheDisplaysTurnMapsARectangle) {
  // The screen size is the one after the turn. At 90 degrees x becomes 1920 - y and y becomes the
  // old x, so rows 20 to 70 turn into columns 1850 to 1900. At 270 x becomes the old y and y
  // becomes 1080 - x, giving rows 970 to 1070.
  const Size screen{1920, 1080};
  const RectF rect{10, 20, 110, 70};
  EXPECT_EQ(RotatedRectangle(rect, screen, 0), rect);
  EXPECT_EQ(RotatedRectangle(rect, screen, 90), (RectF{1850, 10, 1900, 110}));
  EXPECT_EQ(RotatedRectangle(rect, screen, 180), (RectF{1810, 1010, 1910, 1060}));
  EXPECT_EQ(RotatedRectangle(rect, screen, 270), (RectF{20, 970, 70, 1070}));
  // An angle that is not a quarter turn leaves the rectangle as it was.
  EXPECT_EQ(RotatedRectangle(rect, screen, 45), rect);
  EXPECT_EQ(RotatedRectangle({0, 0, 100, 50}, screen, 180), (RectF{1820, 1030, 1920, 1080}));

  // This reaches past the screen on all four sides, so each result shows the full bounds used:
  // 1920x1080 at 0 and 180, with width and height swapped at 90 and 270.
  const RectF wide{-5, -5, 2000, 2000};
  EXPECT_EQ(ClampRectangle2Surface(wide, screen), (RectF{0, 0, 1920, 1080}));
  EXPECT_EQ(ClampRectangle2RotatedSurface(wide, screen, 0), (RectF{0, 0, 1920, 1080}));
  EXPECT_EQ(ClampRectangle2RotatedSurface(wide, screen, 90), (RectF{0, 0, 1080, 1920}));
  EXPECT_EQ(ClampRectangle2RotatedSurface(wide, screen, 180), (RectF{0, 0, 1920, 1080}));
  EXPECT_EQ(ClampRectangle2RotatedSurface(wide, screen, 270), (RectF{0, 0, 1080, 1920}));
  EXPECT_EQ(ClampRectangle2Rectangle({-5, 3, 50, 60}, {0.5f, 0.5f, 40.7f, 40.7f}), (Rect{0, 3, 40, 40}));
}

// Checks BuildBlocks against a plain per-pixel answer on a 16x16 grid, over 50 random queues of
// six planes. The fixed seed makes a failing round repeat.
TEST(CompositorBlocks, EachPixelIsInOneBlockWithThePlanesVisibleThere) {
  BareSurface surface;
  std::mt19937 random(1);
  const auto edge = [&] { return static_cast<int32_t>(random() % 17); };
  for (int round = 0; round < 50; ++round) {
    PcomPlaneQueue queue(6);
    for (PcomQueueNode& node : queue) {
      node.surface = &surface;
      // Left and top run from 0 to 8, right and bottom from 0 to 16. Braced initialisers are
      // evaluated left to right, so the seed yields the same rectangles on each run.
      node.dstRect = {edge() / 2, edge() / 2, edge(), edge()};  // some are empty or inverted
      node.opaque = random() % 3 == 0;
    }
    const std::vector<PcomBlock> blocks = BuildBlocks(queue);
    for (int32_t pixel = 0; pixel < 16 * 16; ++pixel) {
      const Rect cell = Rect{0, 0, 1, 1}.Moved(pixel % 16, pixel / 16);
      std::vector<const PcomQueueNode*> visible, listed;
      for (const PcomQueueNode& node : queue) {
        if (!node.dstRect.Contains(cell)) continue;
        // The queue runs from bottom to top, so an opaque plane hides what was gathered before it
        // but stays itself. With A, opaque B and C over one pixel, B and C are left.
        if (node.opaque) visible.clear();
        visible.push_back(&node);
      }
      // All blocks are searched without stopping at the first hit: a pixel held by two blocks
      // would list its planes twice and fail the comparison, which also checks the order from
      // bottom to top.
      for (const PcomBlock& block : blocks)
        for (const PcomBlock::Member& member : block.members)
          if (block.rect.Contains(ToRectF(cell))) listed.push_back(member.node);
      ASSERT_EQ(listed, visible);
    }
  }
}

// Blocks are cut for a target of fewer than 4,096 rows whose planes all lie above that row; anything taller, or more
// than 511 planes, is composed plane by plane.
TEST(CompositorBlocks, OnlyTargetsAndPlanesBelow4096RowsAreCutIntoBlocks) {
  BareSurface surface;
  PcomPlaneQueue queue(2);
  for (PcomQueueNode& node : queue) node.surface = &surface;
  queue[0].dstRect = {0, 0, 64, 4095};
  queue[1].dstRect = {0, 100, 64, 200};
  EXPECT_TRUE(CanBuildBlocks(queue, {0, 0, 64, 4095}));
  EXPECT_FALSE(CanBuildBlocks(queue, {0, 0, 64, 4096}));
  // The target is back at 4095 rows, so this refusal comes from the plane's bottom edge alone.
  queue[0].dstRect.bottom = 4096;
  EXPECT_FALSE(CanBuildBlocks(queue, {0, 0, 64, 4095}));

  PcomPlaneQueue many(511);
  for (PcomQueueNode& node : many) node = {.surface = &surface, .dstRect = {0, 0, 8, 8}};
  EXPECT_TRUE(CanBuildBlocks(many, {0, 0, 64, 64}));
  many.emplace_back(many.back());
  EXPECT_FALSE(CanBuildBlocks(many, {0, 0, 64, 64}));
}

// A frame with the same layout takes the blocks of the last, pointing into its own queue; a change to what the blocks
// depend on cuts them again.
TEST(CompositorBlocks, TheBlocksAreKeptUntilTheLayoutChanges) {
  BareSurface surface;
  PcomPlaneQueue last(3);
  for (size_t i = 0; i < last.size(); ++i) {
    last[i].surface = &surface;
    last[i].kind = i == 0 ? MainVideo : Graphics;
    last[i].srcRect = {0, 0, 64, 64};
    // Each plane is shifted by 8 and 4 from the one below, so all three overlap from (16, 8) to
    // (32, 32) and the blocks there have several members.
    last[i].dstRect = Rect{0, 0, 32, 32}.Moved(static_cast<int32_t>(i) * 8, static_cast<int32_t>(i) * 4);
  }
  // Nodes are compared by address, so cached blocks that still pointed into an earlier queue would
  // fail even with equal contents. The size assertions leave the lambda early and so guard the
  // indexing after them.
  const auto expectBlocksOf = [](std::span<const PcomBlock> blocks, const PcomPlaneQueue& queue) {
    const std::vector<PcomBlock> fresh = BuildBlocks(queue);
    ASSERT_EQ(blocks.size(), fresh.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].rect, fresh[i].rect);
      ASSERT_EQ(blocks[i].members.size(), fresh[i].members.size());
      for (size_t j = 0; j < blocks[i].members.size(); ++j) {
        EXPECT_EQ(blocks[i].members[j].node, fresh[i].members[j].node);
        EXPECT_EQ(blocks[i].members[j].source, fresh[i].members[j].source);
      }
    }
  };

  // Each entry alters one property of a node. The field is the one that must not cause a new
  // build; each of the others must.
  const std::pair<const char*, std::function<void(PcomQueueNode&)>> changes[] = {
      {"nothing", [](PcomQueueNode& node) { node.field = SampleIndex::TopField; }},
      {"picture", [](PcomQueueNode& node) { node.surface = nullptr; }},
      {"destination", [](PcomQueueNode& node) { node.dstRect.right += 1; }},
      {"source", [](PcomQueueNode& node) { node.srcRect.left += 2; }},
      {"kind", [](PcomQueueNode& node) { node.kind = SubVideo; }},
      {"alpha", [](PcomQueueNode& node) { node.alpha = 128; }},
      {"luma key", [](PcomQueueNode& node) { node.lumaKey = LumaKeyRange{}; }},
      {"opaque", [](PcomQueueNode& node) { node.opaque = true; }},
      {"fill", [](PcomQueueNode& node) { node.fillColor = 0xFF000000; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // A new cache for each change starts the build count afresh. For "alpha" the count runs 1, 1,
    // 2, 3, 4 over the five calls; for "nothing" it runs 1, 1, 1, 2, 3.
    BlockCache cache;
    expectBlocksOf(cache.BlocksOf(last), last);
    PcomPlaneQueue next = last;  // the next frame's queue, elsewhere in memory
    expectBlocksOf(cache.BlocksOf(next), next);
    EXPECT_EQ(cache.GetBuildCount(), 1u);

    change(next[1]);
    expectBlocksOf(cache.BlocksOf(next), next);
    // The name is a const char*, so it is wrapped in a string_view to compare text and not
    // pointers.
    const uint32_t builds = std::string_view(name) == "nothing" ? 1 : 2;
    EXPECT_EQ(cache.GetBuildCount(), builds);
    next.pop_back();
    expectBlocksOf(cache.BlocksOf(next), next);
    EXPECT_EQ(cache.GetBuildCount(), builds + 1);
    // Releasing drops the blocks but not the build count, which goes on rising.
    cache.Release();
    expectBlocksOf(cache.BlocksOf(next), next);
    EXPECT_EQ(cache.GetBuildCount(), builds + 2) << "released blocks are cut again";
  }
}

TEST(CompositorPasses, StacksGetTheirOperations) {
  // From the bottom: main video, sub-video, graphics, colour. No operation at all is a refusal.
  const struct {
    // One letter per plane, read from bottom to top. An operation may take several planes at once:
    // "msggg" needs the single pass 211, while "ssg" needs 208 followed by 225. The empty stack
    // still gets a pass.
    std::string stack;
    Composition::Output output;
    std::vector<uint32_t> operations;
  } kCases[] = {
      {"", Composition::Output::Rgb, {220}},
      {"sg", Composition::Output::Rgb, {205}},
      {"ss", Composition::Output::Rgb, {208}},
      {"ssg", Composition::Output::Rgb, {208, 225}},
      {"msggg", Composition::Output::Rgb, {211}},
      {"gsg", Composition::Output::Rgb, {213}},
      {"cgsggg", Composition::Output::Rgb, {221, 212, 225, 225, 225}},
      {"csgg", Composition::Output::Ayuv, {245}},
      {"ggsg", Composition::Output::Ayuv, {252, 228, 229}},
      {"csgs", Composition::Output::Nv12, {259, 256, 257}},
      {"mc", Composition::Output::Rgb, {}},
  };
  BareSurface surface;
  const PcomOutputColors colors;
  // The surface's format is Nv12 in each case; the output kind handed to the planner is what
  // varies.
  const PcomOutput output{surface, surface.GetFormat(), colors};
  for (const auto& [stack, kind, expected] : kCases) {
    // The queue gets its full size here because the block's members keep pointers to its elements,
    // which growth could move.
    PcomPlaneQueue queue(stack.size());
    PcomBlock block;
    for (size_t i = 0; i < stack.size(); ++i) {
      queue[i].kind = stack[i] == 'm' ? MainVideo : stack[i] == 's' ? SubVideo : Graphics;
      // A colour is a Graphics plane without a surface.
      queue[i].surface = stack[i] == 'c' ? nullptr : &surface;
      block.members.push_back({&queue[i], {}});
    }
    // The callback accepts every composition, so it rules out no operation in these cases.
    PassPlanner planner(output, kind, [](const Composition&) { return true; });
    EXPECT_EQ(planner.AddBlock(block), ToStatus(!expected.empty())) << stack;
    std::vector<uint32_t> operations;
    for (const PcomPass& pass : planner.GetPasses()) operations.push_back(Number(pass.operation));
    // For a refused stack this also checks that no passes are left behind.
    EXPECT_THAT(operations, ElementsAreArray(expected)) << stack;
  }
}

// The target's format picks the column of operations; a target of any other format is refused.
TEST(CompositorPasses, TargetFormatsPickTheirOutputOrAreRefused) {
  using enum SurfaceFormatId;
  using Output = Composition::Output;
  const std::pair<SurfaceFormatId, Output> kTaken[] = {
      {Xrgb8888, Output::Rgb},         {Argb8888, Output::Rgb},      {Rgb2101010, Output::Rgb},
      {Argb8888Srgb, Output::Rgb},     {Abgr8888, Output::Rgb},      {Abgr8888Srgb, Output::Rgb},
      {Rgb2101010XrBias, Output::Rgb}, {R16G16B16A16F, Output::Rgb}, {Nv12, Output::Nv12},
      {Ayuv2101010, Output::Ayuv},
  };
  // Walks the format numbers up to R32, so formats missing from the table are checked for refusal
  // too. A format numbered above R32 would need a new bound.
  for (uint32_t number = 0; number <= static_cast<uint32_t>(R32); ++number) {
    const auto format = static_cast<SurfaceFormatId>(number);
    const auto* taken = std::ranges::find(kTaken, format, &std::pair<SurfaceFormatId, Output>::first);
    const std::optional<Output> kind = OutputKindOf(format);
    if (taken == std::end(kTaken)) {
      EXPECT_FALSE(kind) << "format " << number;
    } else {
      // Comparing the optional itself means an empty one fails the check and is not dereferenced.
      EXPECT_EQ(kind, taken->second) << "format " << number;
    }
  }
}

TEST(CompositorKernels, ArgumentListsHaveTheLengthsOfTheBinaries) {
  const std::pair<uint32_t, size_t> kLengths[] = {
      {67, 12},  {68, 21},  {69, 4},   {70, 4},   {71, 13},  {72, 22},  {73, 17},  {76, 25},  {84, 33},  {85, 21},
      {88, 29},  {90, 32},  {95, 40},  {98, 33},  {99, 36},  {100, 34}, {101, 28}, {110, 24}, {111, 23}, {112, 18},
      {113, 29}, {114, 10}, {116, 23}, {117, 34}, {118, 35}, {119, 34}, {120, 46}, {121, 45}, {122, 32}, {123, 31},
      {124, 43}, {125, 42}, {126, 43}, {127, 41}, {128, 41}, {129, 40}, {130, 54}, {131, 52}, {132, 51}, {134, 35},
      {135, 52}, {136, 43}, {137, 40}, {138, 38}, {139, 37}, {169, 26},
  };
  // Only the number of arguments is compared, not their order or meaning, and only for the kernels
  // in the table.
  for (const auto& [number, length] : kLengths)
    EXPECT_EQ(InterfaceOf(static_cast<KernelId>(number)).arguments.size(), length) << "kernel " << number;
}

// Cadences 1 to 5 are the phases of 3:2 pulldown and 17 and 18 those of 2:2; the rest tell the deinterlacer nothing.
TEST(CompositorIntake, CadencesFallIntoTheirPulldownClasses) {
  using enum CadenceState;
  // The cases sit on both sides of each boundary: 0 and 6 around 1 to 5, and 16 and 19 around 17
  // and 18.
  const std::pair<uint32_t, CadenceState> cases[] = {{0, None},  {1, ThreeTwo}, {5, ThreeTwo}, {6, None},
                                                     {16, None}, {17, TwoTwo},  {18, TwoTwo},  {19, None}};
  for (const auto& [cadence, state] : cases) EXPECT_EQ(CadenceStateOf(cadence), state) << cadence;
}

}  // namespace
}  // namespace zyl
