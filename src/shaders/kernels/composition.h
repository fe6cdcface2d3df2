// The compositor's kernels. Each draws one stack of layers, and takes a selection of the same values in an order and
// under names of its own. One table says which; the binaries, the launcher and the kernels' body follow from it.
#pragma once

#include <deque>
#include <span>
#include <string>
#include <vector>

#include "runtime/fixed_list.h"
#include "shaders/kernels/kernel_interface.h"

namespace zyl {

struct CompositionRoutine {
  static constexpr size_t kMaxLayers = 3;

  enum class Layer : uint8_t { Rgb, Nv12, Yuy2 };  // P010 counts as NV12
  enum class Output : uint8_t { Rgb, Nv12Direct, Nv12ThroughRgb };
  using Layers = FixedList<Layer, kMaxLayers>;

  size_t CountVideos() const;
  // These kernels count a YUY2 layer's width in pairs of pixels.
  bool MixesVideoLayouts() const { return CountVideos() == 2 && layers[0] != layers[1]; }

  const char* name = nullptr;
  bool background = false;  // a solid colour lies under the layers
  Layers layers;
  KernelId plainKernel = KernelId::None;
  KernelId hdrKernel = KernelId::None;
  KernelId gammaKernel = KernelId::None;  // without one the plain kernel serves every gamma
  Output output = Output::Rgb;
};

std::span<const CompositionRoutine> CompositionRoutines();

// All that any of the kernels is passed by value.
struct CompositionValues {
  using Rows = std::array<Float4, 3>;

  static constexpr int32_t kSrgbFlag = 0x1;
  static constexpr int32_t kSignedFlag = 0x10000;

  // Item (x, y) samples at offset + (x cos - y sin, x sin + y cos) * scaler.
  struct Layer {
    float alpha = 1;
    Float2 offset;
    Float2 scaler;
    Int2 turn;  // sine and cosine of the negative rotation
    Rows csc{};
    int32_t flag = 0;

    // High dynamic range only.
    Rows twist{};
    int32_t transfer = 0;
    float normFactor = 1;
    int32_t isP010 = 0;  // then `csc` has no offsets
  };

  // The kernels that write NV12 get the geometry in pieces.
  struct ToNv12 {
    Rows outCsc{};
    Int2 dstSize;
    Float2 turnedSize;  // the destination's, along the source's axes
    Float2 firstLuma;
    Float2 firstChroma;
    Int2 startCorner;  // 1 on an axis that runs backward
    int32_t sampleType = 0;
    Float2 srcPos;
    Float2 ratio;
    int32_t dstCositing = 0;
    int32_t dstIsP010 = 0;
  };

  std::array<Layer, CompositionRoutine::kMaxLayers> layers;
  Int2 dstPos;
  uint32_t background = 0;  // 0xAARRGGBB
  Rows backgroundTwist{};
  int32_t backgroundTransfer = 0;
  float gamma = 1;
  float approxGamma = 0;
  int32_t lumaFlag = 0;
  Float2 lumaKey;
  int32_t outputTransfer = 0;
  float outputNormFactor = 1;
  ToNv12 toNv12;
};

struct CompositionKernel {
  // What one argument stands for.
  struct Binding {
    enum class Kind : uint8_t { Value, Source, SourceChroma, Dest, DestChroma };

    Kind kind = Kind::Value;
    size_t layer = 0;   // of a source
    size_t offset = 0;  // of a value, in CompositionValues
    size_t size = 0;
  };

  const CompositionRoutine* routine = nullptr;
  bool isHdr = false;
  std::vector<KernelArgument> arguments;
  std::vector<Binding> bindings;  // one for each argument
  std::deque<std::string> names;
};

// Null for a kernel of no routine.
const CompositionKernel* FindCompositionKernel(KernelId id);

// Two kernels stand outside the table: the fill of one plane of a video surface, and the lone video's scaler.

ZYL_KERNEL_ARGUMENTS(PlaneFillArguments, (WriteImage, dst), (Float4, pixel_value), (int32_t, dstposX),
                     (int32_t, dstposY));

inline constexpr uint32_t kCompositionScalerTaps = 4;
inline constexpr uint32_t kCompositionScalerPhases = 128;

ZYL_KERNEL_ARGUMENTS(CompositionScalerArguments, (ReadImage, dataSrc), (ReadImage, dataSrcUV), (WriteImage, dataDst),
                     (GlobalBuffer<float>, pCoef), (GlobalBuffer<float>, pCSCMatrix), (Float4, rectSrc),
                     (Int4, rectDst), (Float2, scale), (float, gamma), (LocalMemory, pDataTemp), (int32_t, deltaDstY),
                     (float, deltaSrcY), (float, normFactor), (int32_t, isWidthGreater), (int32_t, isHeightGreater),
                     (int32_t, rtSrcRight), (int32_t, rtSrcBottom), (Float4, rotatedX), (Float4, rotatedY),
                     (Float4, mrrX), (Float4, mrrY), (Float4, rotateduvX), (Float4, rotateduvY), (Float4, mrruvX),
                     (Float4, mrruvY), (Float2, srcChromaCositing));

inline constexpr KernelInterface kCompositionKernels[] = {
    {KernelId::PcomBackgroundNv12, kArgumentsOf<PlaneFillArguments>},
    {KernelId::PcomHdrBackgroundNv12, kArgumentsOf<PlaneFillArguments>},
    {KernelId::RttP010PolyphaseCsc44, kArgumentsOf<CompositionScalerArguments>},
};

}  // namespace zyl
