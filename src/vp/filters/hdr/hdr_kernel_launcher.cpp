#include "vp/filters/hdr/hdr_kernel_launcher.h"

#include <span>

#include "compute/kernel_launch.h"
#include "shaders/kernels/conversion.h"
#include "shaders/kernels/hdr.h"
#include "vp/filters/hdr/scaler_change_check.h"

namespace zyl {
namespace {

using namespace hdr_flag;

// Left-sited chroma lies half a luma sample left of the middle of its pair.
float ChromaOffsetOf(const Surface& surface) {
  return surface.Traits().chromaSiting == ChromaSiting::Left ? -0.5f : 0.0f;
}

WorkSize WorkOf(const HdrLaunch& launch) {
  return {.dimensions = 2,
          .global = {launch.globalSize.x, launch.globalSize.y, 1},
          .local = WorkSize::Extent{launch.localSize.x, launch.localSize.y, 1}};
}

cl::ImageFormat RgbTargetFormat(const Plane& plane) {
  if (plane.GetFormat() == PlaneFormat::Rgba8) return kBgra8Unorm;
  if (plane.GetFormat() == PlaneFormat::Rgb10A2) return kRgb10Unorm;
  return kRgba16Float;
}

bool IsP010(const Surface& surface) { return surface.GetFormat() == SurfaceFormatId::P010; }

uint32_t CommonFlags(const HdrFlagInputs& f) {
  return (f.toneMap ? kToneMap : 0) | ((f.streamTransfer & 0x3) << kStreamTransferShift);
}

// Everything that a launch binds must exist.
struct Bindings {
  const HdrGpuTables& tables;
  const HdrLaunch& launch;

  bool Ready(std::span<const ConstantBuffer* const> buffers) const {
    for (const ConstantBuffer* pBuffer : buffers)
      if (!pBuffer->HasContent()) return false;
    return launch.src.GetPlane(0) && launch.dst.GetPlane(0);
  }
  bool Ready(std::initializer_list<const ConstantBuffer*> buffers) const {
    return Ready({buffers.begin(), buffers.size()});
  }
  ImageArgument Lut(HdrTable table) const { return {tables.Fixed(table).GetPlane(), kR32Float}; }
  ImageArgument ToneCurve() const { return {tables.toneCurve.GetPlane(), kR32Float}; }
  static BufferArgument Of(const ConstantBuffer& buffer) { return {buffer.GetPlane()}; }

  std::array<const ConstantBuffer*, 6> Curves() const {
    return {&tables.Fixed(HdrTable::PqEotf),
            &tables.Fixed(HdrTable::PqInverseEotf),
            &tables.toneCurve,
            &tables.lmsMatrix,
            &tables.gamutMatrix,
            &tables.sourceMatrix};
  }
};

// The luma and chroma planes of a two-plane source and destination.
const Plane& PlaneOf(const Surface& surface, uint32_t index) { return *surface.GetPlane(index); }

bool HasTwoPlanes(const Surface& surface) { return surface.GetPlane(0) && surface.GetPlane(1); }

}  // namespace

void HdrGpuTables::ReleaseResources(Device& device) {
  for (ConstantBuffer* pBuffer : {&coefficients, &chromaFilter, &sourceMatrix, &outputMatrixA, &outputMatrixB,
                                  &bt709To2020Matrix, &lmsMatrix, &gamutMatrix, &toneCurve}) {
    pBuffer->ReleaseResources(device);
  }
  for (ConstantBuffer& table : fixed) table.ReleaseResources(device);
}

namespace HdrKernelLauncher {

uint32_t CombinedFlags(const HdrFlagInputs& f, const Surface& dst) {
  const bool tenBit = dst.GetPlane() && dst.GetPlane()->GetFormat() == PlaneFormat::Rgb10A2;
  return (f.outputTransfer & kOutputTransferMask) | CommonFlags(f) | (f.mode ? kPerChannel : 0) |
         (tenBit ? kTenBitRgb : 0) | (f.gamut ? kGamut : 0) | (f.sourceStudio ? kSourceStudio : 0);
}

uint32_t P010ToYuvFlags(const HdrFlagInputs& f, const Surface& dst, bool bilinear) {
  return (bilinear ? 0 : f.outputTransfer & kOutputTransferMask) | CommonFlags(f) | (f.gamut ? kGamut : 0) |
         (IsP010(dst) ? 0 : kEightBit) | (f.sourceStudio ? kSourceStudio : 0) | (f.destStudio ? kDestStudio : 0);
}

uint32_t RgbToYuvFlags(const HdrFlagInputs& f, const Surface& dst) {
  return (f.outputTransfer & kOutputTransferMask) | CommonFlags(f) | (f.gamut ? kGamut : 0) |
         (IsP010(dst) ? 0 : kEightBit) | (f.destStudio ? kDestStudio : 0);
}

Status RunCombined(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) ||
      !b.Ready({&t.coefficients, &t.Fixed(HdrTable::Bt2020Oetf), &t.Fixed(HdrTable::Bt2020InverseOetf),
                &t.Fixed(HdrTable::HlgInverseOetf)}) ||
      !HasTwoPlanes(l.src)) {
    return Status::Fail;
  }
  const Plane& target = *l.dst.GetPlane();
  return LaunchKernel<HdrCombinedArguments>(device, KernelId::HdrCombinedKernelLut,
                                            {.luma = {PlaneOf(l.src, 0), kR16Uint},
                                             .chroma = {PlaneOf(l.src, 1), kRg16Unorm},
                                             .coefficients = Bindings::Of(t.coefficients),
                                             .sourceMatrix = Bindings::Of(t.sourceMatrix),
                                             .sourceRect = AsInt4(l.srcRect),
                                             .destRect = AsInt4(l.dstRect),
                                             .scale = l.scale,
                                             .localBytes = l.localBytes,
                                             .sourceSpan = l.sourceSpan,
                                             .rowsPerItem = l.rowsPerItem,
                                             .valueScale = kP010ValueScale,
                                             .reserved = 0,
                                             .destWidth = Truncate(l.dstRect.Width()),
                                             .destHeight = Truncate(l.dstRect.Height()),
                                             .flip = l.flip,
                                             .rows = {l.localBytesCopy},
                                             .dest = {target, RgbTargetFormat(target)},
                                             .pqEotf = b.Lut(HdrTable::PqEotf),
                                             .pqInverseEotf = b.Lut(HdrTable::PqInverseEotf),
                                             .toneCurve = b.ToneCurve(),
                                             .bt2020Oetf = b.Lut(HdrTable::Bt2020Oetf),
                                             .bt2020InverseOetf = b.Lut(HdrTable::Bt2020InverseOetf),
                                             .hlgInverseOetf = b.Lut(HdrTable::HlgInverseOetf),
                                             .lmsMatrix = Bindings::Of(t.lmsMatrix),
                                             .gamutMatrix = Bindings::Of(t.gamutMatrix),
                                             .displayMax = l.displayMax,
                                             .displayMin = l.displayMin,
                                             .flags = CombinedFlags(l.flags, l.dst),
                                             .chromaOffset = ChromaOffsetOf(l.src)},
                                            WorkOf(l));
}

Status RunCombinedMinify(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) ||
      !b.Ready({&t.Fixed(HdrTable::Bt2020Oetf), &t.Fixed(HdrTable::Bt2020InverseOetf),
                &t.Fixed(HdrTable::HlgInverseOetf)}) ||
      !HasTwoPlanes(l.src)) {
    return Status::Fail;
  }
  const Plane& target = *l.dst.GetPlane();
  return LaunchKernel<HdrCombinedMinifyArguments>(device, KernelId::HdrCombinedKernelLutBilinear,
                                                  {.luma = {PlaneOf(l.src, 0), kR16Unorm},
                                                   .chroma = {PlaneOf(l.src, 1), kRg16Unorm},
                                                   .sourceMatrix = Bindings::Of(t.sourceMatrix),
                                                   .sourceRect = AsInt4(l.srcRect),
                                                   .destRect = AsInt4(l.dstRect),
                                                   .scale = l.scale,
                                                   .dest = {target, RgbTargetFormat(target)},
                                                   .pqEotf = b.Lut(HdrTable::PqEotf),
                                                   .pqInverseEotf = b.Lut(HdrTable::PqInverseEotf),
                                                   .toneCurve = b.ToneCurve(),
                                                   .bt2020Oetf = b.Lut(HdrTable::Bt2020Oetf),
                                                   .bt2020InverseOetf = b.Lut(HdrTable::Bt2020InverseOetf),
                                                   .hlgInverseOetf = b.Lut(HdrTable::HlgInverseOetf),
                                                   .lmsMatrix = Bindings::Of(t.lmsMatrix),
                                                   .gamutMatrix = Bindings::Of(t.gamutMatrix),
                                                   .displayMax = l.displayMax,
                                                   .displayMin = l.displayMin,
                                                   .flags = CombinedFlags(l.flags, l.dst),
                                                   .chromaOffset = ChromaOffsetOf(l.src),
                                                   .valueScale = kP010ValueScale},
                                                  WorkOf(l));
}

namespace {

// The destination's planes: 16 bits for P010, else 8.
struct YuvTargets {
  explicit YuvTargets(const Surface& dst) : p010(IsP010(dst)) {}
  ImageArgument Luma(const Surface& dst) const { return {PlaneOf(dst, 0), p010 ? kR16Unorm : kR8Unorm}; }
  ImageArgument Chroma(const Surface& dst) const { return {PlaneOf(dst, 1), p010 ? kRg16Unorm : kRg8Unorm}; }
  bool p010;
};

std::array<const ConstantBuffer*, 5> YuvTables(const HdrGpuTables& t) {
  return {&t.Fixed(HdrTable::Bt2020Oetf), &t.Fixed(HdrTable::Bt2020InverseOetf), &t.Fixed(HdrTable::HlgOetf),
          &t.Fixed(HdrTable::HlgInverseOetf), &t.outputMatrixA};
}

}  // namespace

Status RunP010ToYuv(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) || !b.Ready(YuvTables(t)) || !b.Ready({&t.coefficients}) || !HasTwoPlanes(l.src) ||
      !HasTwoPlanes(l.dst)) {
    return Status::Fail;
  }
  const YuvTargets targets(l.dst);
  return LaunchKernel<HdrP010ToYuvArguments>(device, KernelId::HdrP010ToYuvLut,
                                             {.luma = {PlaneOf(l.src, 0), kR16Uint},
                                              .chroma = {PlaneOf(l.src, 1), kRg16Unorm},
                                              .destLuma = targets.Luma(l.dst),
                                              .destChroma = targets.Chroma(l.dst),
                                              .coefficients = Bindings::Of(t.coefficients),
                                              .sourceMatrix = Bindings::Of(t.sourceMatrix),
                                              .sourceRect = AsInt4(l.srcRect),
                                              .destRect = AsInt4(l.dstRect),
                                              .scale = l.scale,
                                              .reserved = 0,
                                              .localBytes = l.localBytes,
                                              .sourceSpan = l.sourceSpan,
                                              .rowsPerItem = l.rowsPerItem,
                                              .valueScale = kP010ValueScale,
                                              .rows = {l.localBytesCopy},
                                              .pqEotf = b.Lut(HdrTable::PqEotf),
                                              .pqInverseEotf = b.Lut(HdrTable::PqInverseEotf),
                                              .toneCurve = b.ToneCurve(),
                                              .bt2020InverseOetf = b.Lut(HdrTable::Bt2020InverseOetf),
                                              .bt2020Oetf = b.Lut(HdrTable::Bt2020Oetf),
                                              .hlgOetf = b.Lut(HdrTable::HlgOetf),
                                              .hlgInverseOetf = b.Lut(HdrTable::HlgInverseOetf),
                                              .lmsMatrix = Bindings::Of(t.lmsMatrix),
                                              .gamutMatrix = Bindings::Of(t.gamutMatrix),
                                              .destMatrix = Bindings::Of(t.outputMatrixA),
                                              .displayMax = l.displayMax,
                                              .displayMin = l.displayMin,
                                              .flags = P010ToYuvFlags(l.flags, l.dst, false),
                                              .destWidth = Truncate(l.dstRect.Width()),
                                              .destHeight = Truncate(l.dstRect.Height()),
                                              .flip = l.flip,
                                              .chromaOffset = ChromaOffsetOf(l.src),
                                              .destTransfer = l.destTransfer},
                                             WorkOf(l));
}

Status RunP010ToYuvBilinear(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) || !b.Ready(YuvTables(t)) || !HasTwoPlanes(l.src) || !HasTwoPlanes(l.dst)) {
    return Status::Fail;
  }
  const YuvTargets targets(l.dst);
  return LaunchKernel<HdrP010ToYuvBilinearArguments>(device, KernelId::HdrP010ToYuvLutBilinear,
                                                     {.luma = {PlaneOf(l.src, 0), kR16Unorm},
                                                      .chroma = {PlaneOf(l.src, 1), kRg16Unorm},
                                                      .destLuma = targets.Luma(l.dst),
                                                      .destChroma = targets.Chroma(l.dst),
                                                      .sourceMatrix = Bindings::Of(t.sourceMatrix),
                                                      .sourceRect = AsInt4(l.srcRect),
                                                      .destRect = AsInt4(l.dstRect),
                                                      .scale = l.scale,
                                                      .pqEotf = b.Lut(HdrTable::PqEotf),
                                                      .pqInverseEotf = b.Lut(HdrTable::PqInverseEotf),
                                                      .toneCurve = b.ToneCurve(),
                                                      .bt2020InverseOetf = b.Lut(HdrTable::Bt2020InverseOetf),
                                                      .bt2020Oetf = b.Lut(HdrTable::Bt2020Oetf),
                                                      .hlgOetf = b.Lut(HdrTable::HlgOetf),
                                                      .hlgInverseOetf = b.Lut(HdrTable::HlgInverseOetf),
                                                      .lmsMatrix = Bindings::Of(t.lmsMatrix),
                                                      .gamutMatrix = Bindings::Of(t.gamutMatrix),
                                                      .destMatrix = Bindings::Of(t.outputMatrixA),
                                                      .displayMax = l.displayMax,
                                                      .displayMin = l.displayMin,
                                                      .flags = P010ToYuvFlags(l.flags, l.dst, true),
                                                      .destWidth = Truncate(l.dstRect.Width()),
                                                      .destHeight = Truncate(l.dstRect.Height()),
                                                      .flip = l.flip,
                                                      .chromaOffset = ChromaOffsetOf(l.src),
                                                      .destTransfer = l.destTransfer,
                                                      .valueScale = kP010ValueScale},
                                                     WorkOf(l));
}

namespace {

std::array<const ConstantBuffer*, 6> RgbSourceTables(const HdrGpuTables& t) {
  return {&t.coefficients,
          &t.chromaFilter,
          &t.outputMatrixA,
          &t.outputMatrixB,
          &t.Fixed(HdrTable::Bt2020Oetf),
          &t.Fixed(HdrTable::HlgOetf)};
}

}  // namespace

Status RunRgbFp16ToYuv(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) || !b.Ready(RgbSourceTables(t)) || !b.Ready({&t.bt709To2020Matrix}) ||
      !HasTwoPlanes(l.dst)) {
    return Status::Fail;
  }
  const YuvTargets targets(l.dst);
  return LaunchKernel<HdrRgbFp16ToYuvArguments>(device, KernelId::HdrRgbFp16ToYuvLut,
                                                {.source = {PlaneOf(l.src, 0), kRgba16Float},
                                                 .destLuma = targets.Luma(l.dst),
                                                 .destChroma = targets.Chroma(l.dst),
                                                 .sourceMatrix = Bindings::Of(t.sourceMatrix),
                                                 .bt2020Matrix = Bindings::Of(t.outputMatrixA),
                                                 .toBt2020 = Bindings::Of(t.bt709To2020Matrix),
                                                 .coefficients = Bindings::Of(t.coefficients),
                                                 .chromaFilter = Bindings::Of(t.chromaFilter),
                                                 .lmsMatrix = Bindings::Of(t.lmsMatrix),
                                                 .pqEotf = b.Lut(HdrTable::PqEotf),
                                                 .pqInverseEotf = b.Lut(HdrTable::PqInverseEotf),
                                                 .toneCurve = b.ToneCurve(),
                                                 .bt2020Oetf = b.Lut(HdrTable::Bt2020Oetf),
                                                 .hlgOetf = b.Lut(HdrTable::HlgOetf),
                                                 .sourceRect = AsInt4(l.srcRect),
                                                 .destRect = AsInt4(l.dstRect),
                                                 .scale = l.scale,
                                                 .sourceSpan = l.sourceSpan,
                                                 .rowsPerItem = l.rowsPerItem,
                                                 .rows = {l.localBytes},
                                                 .columns = {l.localBytes},
                                                 .chromaRows = {l.localBytes},
                                                 .displayMax = l.displayMax,
                                                 .displayMin = l.displayMin,
                                                 .chromaOffset = ChromaOffsetOf(l.src),
                                                 .reserved = 0,
                                                 .flags = RgbToYuvFlags(l.flags, l.dst),
                                                 .destWidth = Truncate(l.dstRect.Width()),
                                                 .destHeight = Truncate(l.dstRect.Height()),
                                                 .flip = l.flip,
                                                 .destTransfer = l.destTransfer,
                                                 .destMatrix = Bindings::Of(t.outputMatrixB),
                                                 .gamutMatrix = Bindings::Of(t.gamutMatrix)},
                                                WorkOf(l));
}

Status RunRgb101010ToYuv(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) || !b.Ready(RgbSourceTables(t)) || !b.Ready({&t.Fixed(HdrTable::Bt2020InverseOetf)}) ||
      !HasTwoPlanes(l.dst)) {
    return Status::Fail;
  }
  const YuvTargets targets(l.dst);
  return LaunchKernel<HdrRgb101010ToYuvArguments>(device, KernelId::HdrRgb101010ToYuvLut,
                                                  {.source = {PlaneOf(l.src, 0), kRgb10Unorm},
                                                   .destLuma = targets.Luma(l.dst),
                                                   .destChroma = targets.Chroma(l.dst),
                                                   .sourceMatrix = Bindings::Of(t.sourceMatrix),
                                                   .bt2020Matrix = Bindings::Of(t.outputMatrixA),
                                                   .coefficients = Bindings::Of(t.coefficients),
                                                   .chromaFilter = Bindings::Of(t.chromaFilter),
                                                   .lmsMatrix = Bindings::Of(t.lmsMatrix),
                                                   .pqEotf = b.Lut(HdrTable::PqEotf),
                                                   .pqInverseEotf = b.Lut(HdrTable::PqInverseEotf),
                                                   .toneCurve = b.ToneCurve(),
                                                   .bt2020InverseOetf = b.Lut(HdrTable::Bt2020InverseOetf),
                                                   .bt2020Oetf = b.Lut(HdrTable::Bt2020Oetf),
                                                   .hlgOetf = b.Lut(HdrTable::HlgOetf),
                                                   .sourceRect = AsInt4(l.srcRect),
                                                   .destRect = AsInt4(l.dstRect),
                                                   .scale = l.scale,
                                                   .sourceSpan = l.sourceSpan,
                                                   .rowsPerItem = l.rowsPerItem,
                                                   .rows = {l.localBytes},
                                                   .columns = {l.localBytes},
                                                   .chromaRows = {l.localBytes},
                                                   .displayMax = l.displayMax,
                                                   .displayMin = l.displayMin,
                                                   .chromaOffset = ChromaOffsetOf(l.src),
                                                   .sourceTransfer = l.sourceTransfer,
                                                   .reserved = 0,
                                                   .flags = RgbToYuvFlags(l.flags, l.dst),
                                                   .destWidth = Truncate(l.dstRect.Width()),
                                                   .destHeight = Truncate(l.dstRect.Height()),
                                                   .flip = l.flip,
                                                   .destTransfer = l.destTransfer,
                                                   .gamutMatrix = Bindings::Of(t.gamutMatrix),
                                                   .destMatrix = Bindings::Of(t.outputMatrixB)},
                                                  WorkOf(l));
}

}  // namespace HdrKernelLauncher
}  // namespace zyl
