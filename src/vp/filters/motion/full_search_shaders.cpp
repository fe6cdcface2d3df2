/*
 * Launches the full-search, median and 16-to-8 scaling kernels over fields of motion vectors. An
 * `Execute` first checks that its surfaces have planes, since the helpers dereference those planes
 * without looking. It then reads the field's size from a vectors plane, turns the pixel region,
 * where there is one, into a range of blocks, and hands `LaunchKernel` the planes and a work size
 * cut to that range. A missing plane ends in `Fail`, and an empty range in `Ok` with nothing
 * launched. No state is kept here between calls, so results live in the surfaces passed in.
 */
#include "vp/filters/motion/full_search_shaders.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "shaders/kernels/motion.h"

namespace zyl {
namespace {

// The geometry of a field's vectors plane, in elements.
struct FieldGeometry {
  // The pitch counts elements, not bytes, so the element at (x, y) lies at y * pitch + x.
  uint32_t width = 0, height = 0, pitch = 0;

  // Width and pitch are both asked for as R32, so they share one unit whatever format the plane
  // itself has. The height needs no conversion.
  static FieldGeometry Of(const Plane& plane) {
    return {plane.GetWidthInFormat(PlaneFormat::R32), plane.GetHeight(), plane.GetPitchInFormat(PlaneFormat::R32)};
  }
};

// The blocks that a region touches, limited to the field. An inverted region or one beyond the field is empty.
struct Blocks {
  // The ranges are half-open: x1 and y1 are one past the last block, so {1, 0, 3, 2} holds columns
  // 1 and 2 of rows 0 and 1.
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // Must be asked before a work size is made, because `SearchWork` and `ScaleWork` subtract
  // unsigned values and an inverted range would wrap to a huge count.
  bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
};

Blocks WholeField(const FieldGeometry& field) { return {0, 0, field.width, field.height}; }

// A block of 16 is searched when the region reaches into it by a pixel, and the block before it too when the region's
// edge lies within 15 pixels of it.
Blocks SearchBlocks(const FieldGeometry& field, const std::optional<RectF>& region) {
  if (!region) return WholeField(field);
  // The cast drops the fraction, so an edge at 40.7 counts as 40.
  const auto edge = [](float value) { return static_cast<int32_t>(value); };
  // A left edge at 40 gives 25 / 16 = 1, so the search starts in block 1 although pixel 40 lies in
  // block 2. At 47 it gives 32 / 16 = 2 and no block is added. The clamp to zero comes before the
  // cast, as a negative number would turn into a very large unsigned one.
  const auto start = [](int32_t value) { return static_cast<uint32_t>(std::max(0, value - 15)) / 16; };
  const auto end = [](int32_t value, uint32_t limit) {
    // Rounds up to an exclusive end: a right edge at 40 gives 55 / 16 = 3, so block 2 is the last.
    // An edge at -20 is clamped to 0 and leaves the range empty.
    return std::min(limit, static_cast<uint32_t>(std::max(0, value + 15)) / 16);
  };
  // The ends are held to the field here, but the starts are not yet.
  const Blocks blocks{start(edge(region->left)), start(edge(region->top)), end(edge(region->right), field.width),
                      end(edge(region->bottom), field.height)};
  // Pulls a start beyond the end back onto it. In a field 10 blocks wide, a region from 400 to 500
  // gives a start of 24 and an end of 10, which becomes 10 to 10 and so reads as empty.
  return {std::min(blocks.x0, blocks.x1), std::min(blocks.y0, blocks.y1), blocks.x1, blocks.y1};
}

// Unlike `SearchBlocks`, this takes blocks of 8 pixels and adds no margin before the region.
Blocks ScaleBlocks(const FieldGeometry& field, const std::optional<RectF>& region) {
  if (!region) return WholeField(field);
  // Clamps while the value is still signed, so that the unsigned divisions below never see a
  // wrapped negative edge.
  const auto edge = [](float value) { return static_cast<uint32_t>(std::max(0, static_cast<int32_t>(value))); };
  // Starts round down and ends round up: a region from 20 to 33 gives 20 / 8 = 2 and 40 / 8 = 5,
  // so blocks 2, 3 and 4.
  const Blocks blocks{edge(region->left) / 8, edge(region->top) / 8,
                      std::min(field.width, (edge(region->right) + 7) / 8),
                      std::min(field.height, (edge(region->bottom) + 7) / 8)};
  // As in `SearchBlocks`, an inverted or outlying range collapses to an empty one.
  return {std::min(blocks.x0, blocks.x1), std::min(blocks.y0, blocks.y1), blocks.x1, blocks.y1};
}

// A null surface and a surface without a plane give the same null, so one test covers both.
const Plane* FieldPlaneOf(const Surface* pSurface) { return pSurface ? pSurface->GetPlane() : nullptr; }

// The guard for the helpers that dereference `FieldPlaneOf`: it has to pass before `LumaWords`,
// `WholePlane` or `FieldGeometry::Of` is used on these surfaces.
bool AllHavePlanes(std::initializer_list<const Surface*> surfaces) {
  return std::ranges::all_of(surfaces, [](const Surface* pSurface) { return FieldPlaneOf(pSurface) != nullptr; });
}

// The image is bound through a 32-bit unsigned view, not through the plane's own format.
ImageArgument LumaWords(const Surface* pSurface) { return {*FieldPlaneOf(pSurface), kR32Uint}; }
BufferArgument WholePlane(const Surface* pSurface) { return {*FieldPlaneOf(pSurface)}; }

// One group of 4 x 16 items to each block.
WorkSize SearchWork(const Blocks& blocks) {
  // Blocks {1, 0, 4, 2} give 12 x 32 items in six groups of 4 x 16, starting at (4, 0). The offset
  // is scaled like the size, so an item's place divided by the group size is the block's place in
  // the whole field.
  return {.dimensions = 2,
          .global = {4 * (blocks.x1 - blocks.x0), 16 * (blocks.y1 - blocks.y0), 1},
          .local = WorkSize::Extent{4, 16, 1},
          .offset = {4 * blocks.x0, 16 * blocks.y0, 0}};
}

// Four layers, of which the kernels use the first.
WorkSize ScaleWork(const Blocks& blocks, uint32_t localDepth) {
  // One item per output block in a layer, rounded up to full groups: 13 x 5 blocks become 16 x 8
  // items, so up to seven extra items a side run past the range. The depth of 4 must be divisible
  // by `localDepth`; the callers pass 1 and 4.
  return {.dimensions = 3,
          .global = {AlignUp(blocks.x1 - blocks.x0, 8u), AlignUp(blocks.y1 - blocks.y0, 8u), 4},
          .local = WorkSize::Extent{8, 8, localDepth},
          .offset = {blocks.x0, blocks.y0, 0}};
}

// The shared body of the two scale launches, which differ in their kernel and in the depth of a
// group.
Status Scale(Device& device, KernelId id, const std::optional<RectF>& region, Surface* pFirstImage,
             Surface* pSecondImage, const VectorsScaleFields& fields, uint32_t localDepth) {
  if (!AllHavePlanes(
          {pFirstImage, pSecondImage, fields.pInVectors, fields.pInAddInfo, fields.pOutVectors, fields.pOutAddInfo})) {
    return Status::Fail;
  }
  const FieldGeometry in = FieldGeometry::Of(*FieldPlaneOf(fields.pInVectors));
  const FieldGeometry out = FieldGeometry::Of(*FieldPlaneOf(fields.pOutVectors));
  // The region is laid over the output field, because that is the field being written and its
  // blocks are the ones counted in steps of 8 pixels.
  const Blocks blocks = ScaleBlocks(out, region);
  if (blocks.IsEmpty()) return Status::Ok;
  // The plain `vectorsField` values describe the output field and those ending in 16 the input
  // field. Exchanging them would give the kernel the wrong row length for both.
  return LaunchKernel<VectorsScaleArguments>(device, id,
                                             {.firstImage = LumaWords(pFirstImage),
                                              .secondImage = LumaWords(pSecondImage),
                                              .inMotionVectors = WholePlane(fields.pInVectors),
                                              .inVectorsAddInfo = WholePlane(fields.pInAddInfo),
                                              .outMotionVectors = WholePlane(fields.pOutVectors),
                                              .outVectorsAddInfo = WholePlane(fields.pOutAddInfo),
                                              .vectorsFieldWidth = out.width,
                                              .vectorsFieldHeight = out.height,
                                              .vectorsFieldPitch = out.pitch,
                                              .vectorsFieldWidth16 = in.width,
                                              .vectorsFieldHeight16 = in.height,
                                              .vectorsFieldPitch16 = in.pitch},
                                             ScaleWork(blocks, localDepth));
}

}  // namespace

Status MoravelMotionEstimationVectorsSearchShader::Execute(Device& device, const std::optional<RectF>& region,
                                                           Surface* pFirstImage, Surface* pSecondImage,
                                                           Surface* pVectors, Surface* pAddInfo) {
  if (!AllHavePlanes({pFirstImage, pSecondImage, pVectors, pAddInfo})) return Status::Fail;
  // The vectors plane alone supplies the geometry, and the kernel is told no separate size or
  // pitch for the additional info.
  const FieldGeometry field = FieldGeometry::Of(*FieldPlaneOf(pVectors));
  const Blocks blocks = SearchBlocks(field, region);
  // Nothing to search counts as success, and the vectors keep what they held.
  if (blocks.IsEmpty()) return Status::Ok;
  return LaunchKernel<FullSearchArguments>(device, KernelId::FullSearch16x16,
                                           {.firstImageY = LumaWords(pFirstImage),
                                            .secondImageY = LumaWords(pSecondImage),
                                            .inOutMotionVectors = WholePlane(pVectors),
                                            .inOutMotionVectorsAddInfo = WholePlane(pAddInfo),
                                            .vectorsFieldWidth = field.width,
                                            .vectorsFieldHeight = field.height,
                                            .vectorsFieldPitch = field.pitch},
                                           SearchWork(blocks));
}

Status MoravelMotionEstimationVectorsSearchAdvancedShader::Execute(Device& device, const std::optional<RectF>& region,
                                                                   Surface* pFirstImage, Surface* pSecondImage,
                                                                   const Fields& fields, bool isForward,
                                                                   Surface* pSceneChange) {
  // The scene change surface is as necessary as the fields: without its plane the launch fails.
  if (!AllHavePlanes({pFirstImage, pSecondImage, fields.pVectors, fields.pVectorsRev, fields.pVectorsFromTop,
                      fields.pVectorsHist, fields.pVectorsHistRev, fields.pAddInfo, pSceneChange})) {
    return Status::Fail;
  }
  const FieldGeometry field = FieldGeometry::Of(*FieldPlaneOf(fields.pVectors));
  // The field from the level above has its own size and pitch, so it is described separately. The
  // reverse and history fields get no geometry of their own.
  const FieldGeometry top = FieldGeometry::Of(*FieldPlaneOf(fields.pVectorsFromTop));
  // The range comes from the field being searched, not from the one above it.
  const Blocks blocks = SearchBlocks(field, region);
  if (blocks.IsEmpty()) return Status::Ok;
  return LaunchKernel<FullSearchWithHistoryArguments>(device, KernelId::FullSearch16x16AdvWithHistory,
                                                      {.firstImageY = LumaWords(pFirstImage),
                                                       .secondImageY = LumaWords(pSecondImage),
                                                       .inOutMotionVectors = WholePlane(fields.pVectors),
                                                       .inOutMotionVectorsRev = WholePlane(fields.pVectorsRev),
                                                       .inMotionVectorsFromTop = WholePlane(fields.pVectorsFromTop),
                                                       .inOutMotionVectorsHist = WholePlane(fields.pVectorsHist),
                                                       .inOutMotionVectorsHistRev = WholePlane(fields.pVectorsHistRev),
                                                       .inOutMotionVectorsAddInfo = WholePlane(fields.pAddInfo),
                                                       .vectorsFieldFromTopWidth = top.width,
                                                       .vectorsFieldFromTopHeight = top.height,
                                                       .vectorsFieldFromTopPitch = top.pitch,
                                                       .vectorsFieldWidth = field.width,
                                                       .vectorsFieldHeight = field.height,
                                                       .vectorsFieldPitch = field.pitch,
                                                       .isForward = isForward ? 1u : 0u,
                                                       .pSceneChangeBuffer = WholePlane(pSceneChange)},
                                                      SearchWork(blocks));
}

Status MoravelMotionEstimationVectorsFiltrationShader::Execute(Device& device, Surface* pInVectors, Surface* pInAddInfo,
                                                               Surface* pOutVectors, Surface* pOutAddInfo) {
  if (!AllHavePlanes({pInVectors, pInAddInfo, pOutVectors, pOutAddInfo})) return Status::Fail;
  // There is no region here, so the whole input field is filtered, and its geometry is the one the
  // kernel gets for input and output alike.
  const FieldGeometry field = FieldGeometry::Of(*FieldPlaneOf(pInVectors));
  return LaunchKernel<MedianFilterArguments>(device, KernelId::MedianFilter3x3,
                                             {.inMotionVectors = WholePlane(pInVectors),
                                              .inVectorsAddInfo = WholePlane(pInAddInfo),
                                              .outMotionVectors = WholePlane(pOutVectors),
                                              .outVectorsAddInfo = WholePlane(pOutAddInfo),
                                              .vectorsFieldWidth = field.width,
                                              .vectorsFieldHeight = field.height,
                                              .vectorsFieldPitch = field.pitch},
                                             Items(field.width, field.height).InGroupsOf(16, 4));
}

Status MoravelMotionEstimationVectorsScaleShader::Execute(Device& device, const std::optional<RectF>& region,
                                                          Surface* pFirstImage, Surface* pSecondImage,
                                                          const VectorsScaleFields& fields) {
  // With a depth of 1, the four layers over an 8 x 8 patch run as four separate groups of 64
  // items.
  return Scale(device, KernelId::VectorsScale16to8, region, pFirstImage, pSecondImage, fields, 1);
}

Status MoravelMotionEstimationVectorsScaleAdvancedShader::Execute(Device& device, const std::optional<RectF>& region,
                                                                  Surface* pFirstImage, Surface* pSecondImage,
                                                                  const VectorsScaleFields& fields) {
  // With a depth of 4, the four layers over an 8 x 8 patch form a single group of 256 items.
  return Scale(device, KernelId::VectorsScale16to8Adv, region, pFirstImage, pSecondImage, fields, 4);
}

}  // namespace zyl
