/*
 * Finds the interface of a kernel by its id. The compiler searches the families once for each id
 * below kKernelIdCount and stores the results in kRowOfId, so InterfaceOf mostly just reads an
 * array. What the families lack is looked up among the composition kernels.
 */
#include "shaders/kernels/kernel_interface.h"

#include <array>

#include "shaders/kernels/cadence.h"
#include "shaders/kernels/composition.h"
#include "shaders/kernels/contrast.h"
#include "shaders/kernels/conversion.h"
#include "shaders/kernels/deinterlace.h"
#include "shaders/kernels/denoise.h"
#include "shaders/kernels/detail.h"
#include "shaders/kernels/false_contour.h"
#include "shaders/kernels/gamma.h"
#include "shaders/kernels/hdr.h"
#include "shaders/kernels/motion.h"
#include "shaders/kernels/proc_amp.h"
#include "shaders/kernels/scaling.h"
#include "shaders/kernels/stereo.h"
#include "shaders/kernels/substream_blend.h"
#include "shaders/kernels/utility.h"
#include "shaders/kernels/warp_fuse.h"

namespace zyl {
namespace {

constexpr std::span<const KernelInterface> kFamilies[] = {
    kCompositionKernels, kUtilityKernels,  kConversionKernels,   kScalingKernels, kCadenceKernels,
    kDeinterlaceKernels, kDenoiseKernels,  kProcAmpKernels,      kStereoKernels,  kSubstreamBlendKernels,
    kDetailKernels,      kMotionKernels,   kFalseContourKernels, kHdrKernels,     kGammaKernels,
    kContrastKernels,    kWarpFuseKernels,
};

// Constexpr so that it can fill kRowOfId; InterfaceOf also calls it at run time for ids beyond
// that array. Where two families list an id, the earlier one wins.
constexpr const KernelInterface* FindInFamilies(KernelId id) {
  for (std::span<const KernelInterface> family : kFamilies) {
    for (const KernelInterface& kernel : family) {
      if (kernel.id == id) return &kernel;
    }
  }
  return nullptr;
}

// Each launch asks, so the rows of the ids below the count are found at once.
constexpr auto kRowOfId = [] {
  std::array<const KernelInterface*, kKernelIdCount> rows{};
  // An id without a row in the families leaves a null pointer, which InterfaceOf takes as a sign
  // to look further.
  for (uint32_t index = 0; index < rows.size(); ++index) rows[index] = FindInFamilies(static_cast<KernelId>(index));
  return rows;
}();

}  // namespace

KernelInterface InterfaceOf(KernelId id) {
  const auto index = static_cast<uint32_t>(id);
  if (const KernelInterface* pRow = index < kRowOfId.size() ? kRowOfId[index] : FindInFamilies(id)) return *pRow;
  if (const CompositionKernel* pKernel = FindCompositionKernel(id)) return {id, pKernel->arguments};
  // An unknown id is not reported as an error: the caller gets an interface with just the id set.
  return {.id = id};
}

}  // namespace zyl
