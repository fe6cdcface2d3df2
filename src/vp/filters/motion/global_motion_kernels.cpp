/*
 * Binds surfaces and sizes the work for the kernels of the global-motion estimator. A launch first
 * checks its surfaces for planes and returns `Fail` if one is missing, then reads the geometry of
 * the field it covers, if it has one, and rounds the item counts to whole groups. Fields are
 * processed whole, without a region. The launches pass data to each other through the surfaces
 * alone: the histogram build fills what the model search reads, and the model's coefficients feed
 * the block search. `ClearBuffer` differs in that it fills through the blit service.
 */
#include "vp/filters/motion/global_motion_kernels.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "shaders/kernels/motion.h"
#include "vp/filters/motion/kernel_planes.h"

namespace zyl {
namespace {

using namespace kernel_planes;

ImageArgument LumaOf(const Surface* pSurface) { return Seen(pSurface, kR32Uint); }

// A field's vectors plane, in elements.
struct ModelFieldGeometry {
  // The three values go to the kernels as they are, so the pitch has to be in 4-byte elements like
  // the width.
  uint32_t width = 0, height = 0, pitch = 0;

  static ModelFieldGeometry Of(const Surface* pSurface) {
    // Dereferenced without a test, so `SurfacesHavePlanes` must have accepted the surface before.
    const Plane& plane = *PlaneOf(pSurface);
    // The pitch arrives in bytes, so a row of 512 bytes becomes 128 elements.
    return {Words(plane), plane.GetHeight(), PitchBytes(plane) / 4};
  }
};

// Does no rounding itself: a caller must pass global sizes that are multiples of the local ones.
WorkSize ModelWork(WorkSize::Extent global, WorkSize::Extent local) {
  return {.dimensions = 3, .global = global, .local = local};
}

// The model search's items along a histogram side of n bins.
uint64_t ModelItems(uint64_t bins) { return AlignUp(bins + bins / 16, uint64_t{16}); }

}  // namespace

Status MoravelMotionEstimationVer2Kernel::FullSearchAdvWithHistory(Device& device, Surface* pFirstImage,
                                                                   Surface* pSecondImage, Surface* pVectors,
                                                                   Surface* pGlobalCoeffs, Surface* pVectorsHist,
                                                                   Surface* pAddInfo, uint32_t isForward,
                                                                   Surface* pSceneChange, uint32_t isHalfPelOutput,
                                                                   uint32_t useInitialPredictor) {
  // The history and the scene change record are required too, so there is no way to search without
  // them.
  if (!SurfacesHavePlanes({pFirstImage, pSecondImage, pVectors, pGlobalCoeffs, pVectorsHist, pAddInfo, pSceneChange}))
    return Status::Fail;
  // One geometry stands for the vectors, the history and the additional info, so the history has
  // to come from the same entry of an equally built pyramid, as `ProcessLevel` arranges.
  const ModelFieldGeometry field = ModelFieldGeometry::Of(pVectors);
  // A group of 4 x 16 items works on each block, so 120 x 68 blocks make 480 x 1,088 items. The
  // field sizes are widened to 64 bits before they are multiplied.
  return LaunchKernel<GlobalModelSearchArguments>(
      device, KernelId::FrcVer2FullSearch16x16AdvWithHistory,
      {.firstImageY = LumaOf(pFirstImage),
       .secondImageY = LumaOf(pSecondImage),
       .inOutMotionVectors = Whole(pVectors),
       .globalCoeffs = Whole(pGlobalCoeffs),
       .inOutMotionVectorsHist = Whole(pVectorsHist),
       .inOutMotionVectorsAddInfo = Whole(pAddInfo),
       .vectorsFieldWidth = field.width,
       .vectorsFieldHeight = field.height,
       .vectorsFieldPitch = field.pitch,
       .isForward = isForward,
       .pSceneChangeBuffer = Whole(pSceneChange),
       .isHalfPelOutput = isHalfPelOutput,
       .useInitialPredictor = useInitialPredictor},
      ModelWork({4 * uint64_t{field.width}, 16 * uint64_t{field.height}, 1}, {4, 16, 1}));
}

Status MoravelMotionEstimationVer2Kernel::MedianFilter(Device& device, Surface* pInVectors, Surface* pInAddInfo,
                                                       Surface* pOutVectors, Surface* pOutAddInfo) {
  if (!SurfacesHavePlanes({pInVectors, pInAddInfo, pOutVectors, pOutAddInfo})) return Status::Fail;
  // The output's geometry is used for the input as well. That holds because `ProcessLevel` pairs
  // the same entry of two pyramids created with the same arguments.
  const ModelFieldGeometry field = ModelFieldGeometry::Of(pOutVectors);
  // One item per block, rounded up to groups of 16 x 4: a field of 45 x 30 runs 48 x 32 items,
  // some of them outside the field. The kernel is given the true width and height.
  return LaunchKernel<MedianFilterArguments>(
      device, KernelId::FrcVer2MedianFilter3x3,
      {.inMotionVectors = Whole(pInVectors),
       .inVectorsAddInfo = Whole(pInAddInfo),
       .outMotionVectors = Whole(pOutVectors),
       .outVectorsAddInfo = Whole(pOutAddInfo),
       .vectorsFieldWidth = field.width,
       .vectorsFieldHeight = field.height,
       .vectorsFieldPitch = field.pitch},
      ModelWork({AlignUp(uint64_t{field.width}, uint64_t{16}), AlignUp(uint64_t{field.height}, uint64_t{4}), 1},
                {16, 4, 1}));
}

// `ProcessLevel` passes a gain of 2 for a level that was not searched and 1 otherwise.
Status MoravelMotionEstimationVer2Kernel::VectorsScaleAdv(Device& device, Surface* pFirstImage, Surface* pSecondImage,
                                                          Surface* pInVectors, Surface* pInAddInfo,
                                                          Surface* pOutVectors, Surface* pOutAddInfo,
                                                          uint32_t inputVectorsGain) {
  if (!SurfacesHavePlanes({pFirstImage, pSecondImage, pInVectors, pInAddInfo, pOutVectors, pOutAddInfo}))
    return Status::Fail;
  const ModelFieldGeometry in = ModelFieldGeometry::Of(pInVectors);
  // Both geometries are needed, because the input and output fields differ in block size and so in
  // width, height and pitch.
  const ModelFieldGeometry out = ModelFieldGeometry::Of(pOutVectors);
  // The work follows the output field: 90 x 45 blocks become 96 x 48 items in four layers, and a
  // group spans all four layers with 256 items.
  return LaunchKernel<VectorsScaleWithGainArguments>(
      device, KernelId::FrcVer2VectorsScale16to8Adv,
      {.firstImage = LumaOf(pFirstImage),
       .secondImage = LumaOf(pSecondImage),
       .pInMotionVectors = Whole(pInVectors),
       .pInVectorsAddInfo = Whole(pInAddInfo),
       .pOutMotionVectors = Whole(pOutVectors),
       .pOutVectorsAddInfo = Whole(pOutAddInfo),
       .vectorsFieldWidth = out.width,
       .vectorsFieldHeight = out.height,
       .vectorsFieldPitch = out.pitch,
       .vectorsFieldWidth16 = in.width,
       .vectorsFieldHeight16 = in.height,
       .vectorsFieldPitch16 = in.pitch,
       .inputVectorsGain = inputVectorsGain},
      ModelWork({AlignUp(uint64_t{out.width}, uint64_t{8}), AlignUp(uint64_t{out.height}, uint64_t{8}), 4}, {8, 8, 4}));
}

// `histogramPitch` is counted in bins, and the estimator passes 2 * `maxHorzVector` + 1, so rows
// follow each other without a gap. The histogram must have been cleared beforehand, as this launch
// does not do it.
Status MoravelMotionEstimationVer2Kernel::Build2DHistogram(Device& device, Surface* pVectors, Surface* pHistogram,
                                                           Surface* pSumWeight, uint32_t maxHorzVector,
                                                           uint32_t maxVertVector, uint32_t histogramPitch) {
  if (!SurfacesHavePlanes({pVectors, pHistogram, pSumWeight})) return Status::Fail;
  // The work covers the vectors, not the bins: 120 x 68 blocks round up to 128 x 72 items in
  // groups of 16 x 8.
  const ModelFieldGeometry field = ModelFieldGeometry::Of(pVectors);
  return LaunchKernel<Build2DHistogramArguments>(
      device, KernelId::Build2DHistogram,
      {.pInMotionVectors = Whole(pVectors),
       .pHistogram = Whole(pHistogram),
       .pSumWeightsGlobalBuf = Whole(pSumWeight),
       .maxHorzVector = maxHorzVector,
       .maxVertVector = maxVertVector,
       .histogramPitch = histogramPitch,
       .vectorsFieldWidth = field.width,
       .vectorsFieldHeight = field.height,
       .vectorsFieldPitch = field.pitch},
      ModelWork({AlignUp(uint64_t{field.width}, uint64_t{16}), AlignUp(uint64_t{field.height}, uint64_t{8}), 1},
                {16, 8, 1}));
}

Status MoravelMotionEstimationVer2Kernel::SearchGlobalMotionModelSimple(Device& device, Surface* pHistogram,
                                                                        Surface* pSumWeight, Surface* pGlobalCoeffs,
                                                                        Surface* pMaxGroups, Surface* pNumGroups,
                                                                        uint32_t maxHorzVector, uint32_t maxVertVector,
                                                                        uint32_t histogramPitch) {
  if (!SurfacesHavePlanes({pHistogram, pSumWeight, pGlobalCoeffs, pMaxGroups, pNumGroups})) return Status::Fail;
  // Derived from the same limits as in the build: a limit of 16 gives 33 bins, with the zero
  // vector in the middle.
  const uint32_t width = 2 * maxHorzVector + 1, height = 2 * maxVertVector + 1;
  // The bindings do not follow the order of the parameters: `pNumGroups` goes to `pCompleteBuffer`
  // and `pMaxGroups` to `pZeroBuffer`. For 33 x 33 bins there are 48 x 48 items, which is nine
  // groups.
  return LaunchKernel<SearchGlobalModelArguments>(device, KernelId::SearchGlobalMotionModelSimple,
                                                  {.pHistogram = Whole(pHistogram),
                                                   .pCompleteBuffer = Whole(pNumGroups),
                                                   .pZeroBuffer = Whole(pMaxGroups),
                                                   .pTrCoeffs = Whole(pGlobalCoeffs),
                                                   .pSumWeight = Whole(pSumWeight),
                                                   .histogramWidth = width,
                                                   .histogramHeight = height,
                                                   .histogramPitch = histogramPitch,
                                                   .maxHorzVector = maxHorzVector,
                                                   .maxVertVector = maxVertVector},
                                                  ModelWork({ModelItems(width), ModelItems(height), 1}, {16, 16, 1}));
}

// A single item is enough, as it handles one set of coefficients and not a field. `Execute` runs
// it once per direction before the levels and passes the number of searched levels as `level`.
Status MoravelMotionEstimationVer2Kernel::GlobalModelCoeffsLastLevel(Device& device, Surface* pGlobalCoeffs,
                                                                     Surface* pSceneChange, uint32_t level) {
  if (!SurfacesHavePlanes({pGlobalCoeffs, pSceneChange})) return Status::Fail;
  return LaunchKernel<GlobalModelLastLevelArguments>(
      device, KernelId::GlobalModelCoeffsLastLevel,
      {.globalCoeffs = Whole(pGlobalCoeffs), .pSceneChangeBuffer = Whole(pSceneChange), .level = level},
      ModelWork({1, 1, 1}, {1, 1, 1}));
}

Status MoravelMotionEstimationVer2Kernel::ClearBuffer(Device& device, Surface* pSurface) {
  // Checked here by hand, since this path uses the plane directly and not through the binding
  // helpers.
  Plane* pPlane = pSurface ? pSurface->GetPlane() : nullptr;
  if (!pPlane) return Status::Fail;
  // Fills the whole plane with zero, whatever part of it a kernel will use. The filter relies on
  // this for new buffers and for the histogram before each build.
  return device.GetBltSrv().FillPlane(device, *pPlane, 0);
}

}  // namespace zyl
