#include "shaders/kernels/kernel_interface.h"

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

}  // namespace

KernelInterface InterfaceOf(KernelId id) {
  for (std::span<const KernelInterface> family : kFamilies) {
    for (const KernelInterface& kernel : family) {
      if (kernel.id == id) return kernel;
    }
  }
  if (const CompositionKernel* pKernel = FindCompositionKernel(id)) return {id, pKernel->arguments};
  return {.id = id};
}

}  // namespace zyl
