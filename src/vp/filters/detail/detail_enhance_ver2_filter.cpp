/*
 * Sharpens one plane of a frame in two compute passes: the first writes three measure images, the
 * second combines them with the source into the destination. Execute drives it all. It remakes the
 * work surfaces and weights when the source size changes, picks a mode, derives the parameters
 * from the detail level, the features that are on and the two rectangles, then launches one of
 * three measuring kernels and the enhancement kernel. Surfaces, weights, sigma and parameters
 * persist between frames, and ReleaseResources must have run before the filter is destroyed.
 */
#include "vp/filters/detail/detail_enhance_ver2_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compute/kernel_launch.h"
#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

// The response has a sign, so its image is signed normalised, from -1 to 1. The pass that writes
// it and the pass that reads it must both use this format, or negative values would be read as
// positive ones.
constexpr cl::ImageFormat kRgba8Snorm = {cl::ChannelOrder::Rgba, cl::ChannelType::SnormInt8};
// Input areas up to this many pixels get the standard-definition adjustments: 720 x 480 = 345,600
// does, 1280 x 720 = 921,600 does not.
constexpr uint32_t kLargestStandardArea = 442'368;
constexpr float kLargestRatio = 6;

float WidthOf(const RectF& rect) { return rect.right - rect.left; }
float HeightOf(const RectF& rect) { return rect.bottom - rect.top; }

// Four neighbouring 8-bit pixels share one RGBA texel, so a row of 1920 pixels takes 480 work
// items.
uint32_t TexelsAcross(const Plane& plane) { return plane.GetWidthInFormat(PlaneFormat::Rgba8); }

// Both 11 x 11 kernels take the same arguments and differ here only in the kernel id. Unlike the
// simple kernel they read the source as integers from 0 to 255 instead of 0 to 1, take the weight
// buffer and run in groups of 16 x 16.
Status LaunchRange11x11(Device& device, KernelId id, const Plane& source,
                        const MoravelKolmDetailEnhanceKernel::Measures& measures, const Plane& weights) {
  const uint32_t width = TexelsAcross(source), height = source.GetHeight();
  return LaunchKernel<DetailLogAndRange11x11Arguments>(device, id,
                                                       {.source = {source, kRgba8Uint},
                                                        .log = {measures.log, kRgba8Snorm},
                                                        .maximum = {measures.maximum, kRgba8Unorm},
                                                        .minimum = {measures.minimum, kRgba8Unorm},
                                                        .weights = {weights},
                                                        .width = width,
                                                        .height = height},
                                                       Items(width, height).InGroupsOf(16, 16));
}

}  // namespace

// Binds no weights, so the sigma setting has no effect on this pass.
Status MoravelKolmDetailEnhanceKernel::CalculateLoGandRange(Device& device, const Plane& source,
                                                            const Measures& measures) {
  const uint32_t width = TexelsAcross(source), height = source.GetHeight();
  return LaunchKernel<DetailLogAndRangeArguments>(device, KernelId::DeCalculateLogAndRange,
                                                  {.source = {source, kRgba8Unorm},
                                                   .log = {measures.log, kRgba8Snorm},
                                                   .maximum = {measures.maximum, kRgba8Unorm},
                                                   .minimum = {measures.minimum, kRgba8Unorm},
                                                   .width = width,
                                                   .height = height},
                                                  Items(width, height).InGroupsOf(8, 8));
}

Status MoravelKolmDetailEnhanceKernel::CalculateLoGandRange11x11(Device& device, const Plane& source,
                                                                 const Measures& measures, const Plane& weights) {
  return LaunchRange11x11(device, KernelId::DeCalculateLogAndRange11x11, source, measures, weights);
}

Status MoravelKolmDetailEnhanceKernel::CalculateLoGandRange11x11SD(Device& device, const Plane& source,
                                                                   const Measures& measures, const Plane& weights) {
  return LaunchRange11x11(device, KernelId::DeCalculateLogAndRange11x11Sd, source, measures, weights);
}

// Reads the three images of a measuring pass, so one must have been launched on the same source
// first. The work size comes from the source, not from the destination.
Status MoravelKolmDetailEnhanceKernel::Enhancement(Device& device, const Plane& source, const Measures& measures,
                                                   const Plane& dest, const DetailParameters& parameters) {
  const uint32_t width = TexelsAcross(source), height = source.GetHeight();
  return LaunchKernel<DetailEnhancementArguments>(device, KernelId::DeEnhancement,
                                                  {.source = {source, kRgba8Unorm},
                                                   .log = {measures.log, kRgba8Snorm},
                                                   .maximum = {measures.maximum, kRgba8Unorm},
                                                   .minimum = {measures.minimum, kRgba8Unorm},
                                                   .dest = {dest, kRgba8Unorm},
                                                   .parameters = parameters,
                                                   .width = width,
                                                   .height = height},
                                                  Items(width, height).InGroupsOf(8, 8));
}

// The destructor has no device to release with, so it only checks that ReleaseResources has
// already emptied the surfaces and the buffer.
MoravelDetailEnhanceVer2Filter::~MoravelDetailEnhanceVer2Filter() {
  for (const WorkSurface* pSurface : {&m_log, &m_maximum, &m_minimum}) ZYL_CHECK(!*pSurface);
  ZYL_CHECK(!m_kernel);
}

// The size is kept only once everything is made, so that a failure is tried again.
Status MoravelDetailEnhanceVer2Filter::AllocateResources(Device& device, const Surface& source) {
  const Size size = source.GetSize();
  const struct {
    WorkSurface& surface;
    const char* pMessage;
  } surfaces[] = {
      {m_log, "Surface Allocation for LoG Surface Failed!"},
      {m_maximum, "Surface Allocation for Source Maximum Failed!"},
      {m_minimum, "Surface Allocation for Source Minimum Failed!"},
  };
  for (const auto& row : surfaces) {
    if (!ZYL_CHECK(row.surface.Ensure(device, size, SurfaceFormatId::X8), row.pMessage)) return Status::Fail;
  }
  // The weights are made from the sigma now held, which UpdateParameters may have changed while
  // there was no buffer to write.
  const Status status = m_kernel.Write(device, GenerateDetailEnhanceKernel(m_sigma));
  if (!ZYL_CHECK(status == Status::Ok, "Surface Allocation for LoG Filter Buffer Failed!")) return status;
  m_size = size;
  return Status::Ok;
}

bool MoravelDetailEnhanceVer2Filter::UpdateParameters(Device& device, const RectF& outputRect, const RectF& inputRect) {
  const float ow = WidthOf(outputRect), oh = HeightOf(outputRect);
  const float iw = WidthOf(inputRect), ih = HeightOf(inputRect);
  // The comparisons are negated as a whole so that a NaN coordinate is refused too, and the test
  // comes before the divisions by the input size.
  if (!(ow > 0 && oh > 0 && iw > 0 && ih > 0)) return false;

  const float d = device.GetPavoManager().GetDetail();
  // k runs from -1 at a detail level of 0.1 to 0 at 1, taking each parameter from its low to its
  // high setting. With gains of 3 and 6, a level of 0.55 gives k = -0.5 and a gain of 6 - 0.5 x 3
  // = 4.5. Levels below 0.1 push the gain on past the low setting.
  const float k = (d - 1) / 0.9f;
  // The axis that is enlarged more decides: 720 x 480 shown at 3840 x 2160 gives the larger of 4.5
  // and 5.33.
  const float ratio = std::max(oh / ih, ow / iw);

  float gainLow = Tweak(device, "DetailGainLow", 3.0f);
  const float gainHigh = Tweak(device, "DetailGainHigh", 6.0f);
  const float zeroCrossingLow = Tweak(device, "DetailZeroCrossingLow", 10.0f / 255);
  const float zeroCrossingHigh = Tweak(device, "DetailZeroCrossingHigh", 25.0f / 255);
  const float edgeStrengthLow = Tweak(device, "DetailEdgeStrengthLow", 40.0f / 255);
  const float edgeStrengthHigh = Tweak(device, "DetailEdgeStrengthHigh", 1.0f / 3);
  const float overshootLow = Tweak(device, "DetailOvershootLow", 0.1f);
  const float overshootHigh = Tweak(device, "DetailOvershootHigh", 0.95f);
  if (d < 0.09f) gainLow /= 2;

  DetailParameters p;
  p.gain = gainHigh + k * (gainHigh - gainLow);
  p.zeroCrossing = zeroCrossingHigh + k * (zeroCrossingHigh - zeroCrossingLow);
  p.edgeStrength = edgeStrengthHigh + k * (edgeStrengthHigh - edgeStrengthLow);
  p.overshootGain = d > 0.1f ? overshootHigh + k * (overshootHigh - overshootLow) : overshootHigh * 0.5f;

  if (CurrentMode(device, Capability::Denoise) & (mode::kOn | mode::kDenoiseMotionCompensated))
    p.gain *= Tweak(device, "DetailDenoiseGain", 1.1f);
  if (HasMode(device, Capability::MosquitoNR)) p.gain *= Tweak(device, "DetailMosquitoGain", 1.05f);
  if (HasMode(device, Capability::Deblocking)) p.gain *= Tweak(device, "DetailDeblockingGain", 1.05f);
  if (HasMode(device, Capability::FalseContour)) p.gain *= Tweak(device, "DetailFalseContourGain", 1.05f);
  if (CurrentMode(device, Capability::DynamicContrast) != 0)
    p.overshootGain *= Tweak(device, "DetailContrastOvershoot", 0.75f);

  // Enlarged pictures are sharpened less, as the enlargement shows their noise too.
  const float enlargement = (std::max(ratio, 1.0f) - 1) / std::min(ratio, kLargestRatio);
  p.gain *= 1 - 0.6f * enlargement;
  p.overshootGain *= 1 - 0.55f * enlargement;

  // The input sides are cut to whole pixels, so a rectangle less than one pixel wide or high has
  // an area of 0 and skips the adjustment.
  const float inputArea = std::trunc(iw) * std::trunc(ih), outputArea = ow * oh;
  if (inputArea >= 1 && inputArea <= kLargestStandardArea) {
    p.gain *= Tweak(device, "DetailStandardGain", 0.65f);
    // An output of 1920 x 1080 = 2,073,600 stays under the lower bound, while 3840 x 2160 lies
    // inside. Coming from 720 x 480, the latter multiplies the edge strength by 5.33 by default.
    if (outputArea > 1920 * 1088 && outputArea <= 4096 * 4096)
      p.edgeStrength *= Tweak(device, "DetailStandardEdgeStrength", std::min(ratio, kLargestRatio));
  }

  // Each computed value is only the default for its own tuning entry, so an entry set there
  // replaces the whole result above, feature and size factors included.
  m_parameters = {.zeroCrossing = Tweak(device, "DetailZeroCrossing", p.zeroCrossing),
                  .edgeStrength = Tweak(device, "DetailEdgeStrength", p.edgeStrength),
                  .overshootGain = Tweak(device, "DetailOvershootGain", p.overshootGain),
                  .gain = Tweak(device, "DetailGain", p.gain)};

  // The kernel buffer compares what it is given with what it holds, so an unchanged sigma writes nothing.
  const float sigma = Tweak(device, "DetailSigma", m_sigma);
  // While there is no buffer yet, the new sigma is only stored, and AllocateResources makes the
  // weights from it later.
  if (m_kernel && !(sigma == m_sigma)) static_cast<void>(m_kernel.Write(device, GenerateDetailEnhanceKernel(sigma)));
  m_sigma = sigma;
  return true;
}

// The advanced setting wins when both bits are set, and the SD entry counts only together with it.
// With neither, the call is reported but still falls back to the simple kernel.
MoravelDetailEnhanceVer2Filter::Mode MoravelDetailEnhanceVer2Filter::ChooseMode(Device& device) const {
  constexpr uint32_t kSimpleBit = 0x2, kAdvancedBit = 0x4;
  const uint32_t detailMode = CurrentMode(device, Capability::DetailEnhance);
  const bool advanced = Tweak(device, "DetailAdvanced", (detailMode & kAdvancedBit) != 0);
  const bool standardDefinition = Tweak(device, "DetailAdvancedSd", false);
  if (!(detailMode & kSimpleBit) && !advanced) ZYL_REPORT("Incorrect Filter Invocation!");
  if (!advanced) return Mode::Simple;
  return standardDefinition ? Mode::AdvancedSd : Mode::Advanced;
}

// Call this only after AllocateResources has succeeded, since the planes are dereferenced here.
// The references are good until the surfaces are released or remade.
MoravelKolmDetailEnhanceKernel::Measures MoravelDetailEnhanceVer2Filter::GetMeasures() const {
  return {*m_log->GetPlane(), *m_maximum->GetPlane(), *m_minimum->GetPlane()};
}

Status MoravelDetailEnhanceVer2Filter::Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                               const RectF& srcRect) {
  const FilterScope scope(device, FilterId::DetailEnhanceVer2);
  Status status = Status::Ok;
  // The old surfaces go before the new ones are made, so the two sizes are not held at once, and
  // the stored size stays cleared until the new set is complete.
  if (src.GetSize() != m_size) {
    ReleaseResources(device);
    status = AllocateResources(device, src);
    ZYL_CHECK(status == Status::Ok, "Resource Allocation Failed!");
  }
  const Mode mode = ChooseMode(device);
  if (!UpdateParameters(device, dstRect, srcRect)) return Status::Fail;
  // An allocation failure is returned only here, after the parameters have been updated. The
  // return must come before GetMeasures, which needs the surfaces.
  if (status != Status::Ok) return status;

  const Plane* source = src.GetPlane();
  const Plane* dest = dst.GetPlane();
  if (!ZYL_CHECK(source && dest)) return Status::Fail;
  using Kernels = MoravelKolmDetailEnhanceKernel;
  const Kernels::Measures measures = GetMeasures();
  switch (mode) {
    case Mode::Simple: status = Kernels::CalculateLoGandRange(device, *source, measures); break;
    case Mode::Advanced:
      status = Kernels::CalculateLoGandRange11x11(device, *source, measures, m_kernel.GetPlane());
      break;
    case Mode::AdvancedSd:
      status = Kernels::CalculateLoGandRange11x11SD(device, *source, measures, m_kernel.GetPlane());
      break;
  }
  if (!ZYL_CHECK(status == Status::Ok, "Calculate LoG and Range Kernel Execution Failed!")) return status;
  status = Kernels::Enhancement(device, *source, measures, *dest, m_parameters);
  // A failure here is reported but does not return at once: the title is still drawn and the
  // status goes back at the end.
  ZYL_CHECK(status == Status::Ok, "Enhancement Kernel Execution Failed!");

  if (Tweak(device, "DetailPrintParameters", false)) PrintParameters(device, dst, src);
  // Indexed by the value of Mode, so the titles must keep the order of the enumerators.
  constexpr const char* kTitles[] = {"Detail Enhancement Ver2 Simple", "Detail Enhancement Ver2 Advanced",
                                     "Detail Enhancement Ver2 Advanced SD"};
  constexpr uint32_t kSalmon = 0xFA8072, kPowderBlue = 0xB0E0E6;
  static_cast<void>(
      QADVisualizer::PrintText(device, dst, kTitles[static_cast<int>(mode)], 10, 10, kSalmon, kPowderBlue));
  return status;
}

void MoravelDetailEnhanceVer2Filter::PrintParameters(Device& device, Surface& dst, const Surface& src) const {
  Plane* plane = dst.GetPlane();
  if (!plane) return;
  const std::pair<const char*, float> lines[] = {{"ZeroCrossing: ", m_parameters.zeroCrossing},
                                                 {"EdgeStrength: ", m_parameters.edgeStrength},
                                                 {"OvershootGain: ", m_parameters.overshootGain},
                                                 {"Gain: ", m_parameters.gain}};
  // The height is made signed before the subtraction, so a picture of fewer than 100 rows gives a
  // negative start rather than a huge one. At 1080 rows the four lines start at 980, 1005, 1030
  // and 1055.
  int32_t y = static_cast<int32_t>(src.GetHeight()) - 100;
  for (const auto& [label, value] : lines) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %f", label, value);
    static_cast<void>(QADVisualizer::PrintOnPlane(device, *plane, text, 10, y, 0, 255));
    y += 25;
  }
}

void MoravelDetailEnhanceVer2Filter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_log, m_maximum, m_minimum, m_kernel);
  // With the size cleared, the next Execute sees a change and allocates again.
  m_size = {};
}

}  // namespace zyl
