/*
 * Starts the HDR kernels that turn two-plane 16-bit or RGB frames into RGB or YUV. Each launch
 * wraps the tables and the request in a Bindings and fails before starting anything when a
 * required buffer or plane is missing. It then takes the common arguments from Shared, adds its
 * own images, local memory and flags, and runs over the given work size. Nothing here fills the
 * tables, so the caller must have done that first. Flags and bound formats both follow the
 * destination's format and have to change together.
 */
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

// An Rgba8 plane is bound in BGRA order, unlike its name. Any format but the two tested is bound
// as half-float RGBA.
cl::ImageFormat RgbTargetFormat(const Plane& plane) {
  if (plane.GetFormat() == PlaneFormat::Rgba8) return kBgra8Unorm;
  if (plane.GetFormat() == PlaneFormat::Rgb10A2) return kRgb10Unorm;
  return kRgba16Float;
}

bool IsP010(const Surface& surface) { return surface.GetFormat() == SurfaceFormatId::P010; }

// Only the low two bits of the transfer go in, so a value of 5 would arrive as 1 instead of
// spilling into the bits above.
uint32_t CommonFlags(const HdrFlagInputs& f) {
  return (f.toneMap ? kToneMap : 0) | ((f.streamTransfer & 0x3) << kStreamTransferShift);
}

// The luma and chroma planes of a two-plane source and destination.
const Plane& PlaneOf(const Surface& surface, uint32_t index) { return *surface.GetPlane(index); }

// PlaneOf dereferences what GetPlane returns, so the launches call this before they bind a second
// plane.
bool HasTwoPlanes(const Surface& surface) { return surface.GetPlane(0) && surface.GetPlane(1); }

// The destination's planes: 16 bits for P010, else 8.
struct YuvTargets {
  // The same test decides kEightBit in the flag words, so the kernel is told the depth that is
  // bound here.
  explicit YuvTargets(const Surface& dst) : p010(IsP010(dst)) {}
  ImageArgument Luma(const Surface& dst) const { return {PlaneOf(dst, 0), p010 ? kR16Unorm : kR8Unorm}; }
  ImageArgument Chroma(const Surface& dst) const { return {PlaneOf(dst, 1), p010 ? kRg16Unorm : kRg8Unorm}; }
  bool p010;
};

// Everything that a launch binds must exist.
struct Bindings {
  const HdrGpuTables& tables;
  const HdrLaunch& launch;

  // Covers only the first plane of each surface; a launch that binds a chroma plane must ask
  // HasTwoPlanes as well.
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

  // Shared binds these six for every kernel. It also always binds Bt2020Oetf, which is not in this
  // list, so each launch names that table in its own check and a new launch must do the same.
  std::array<const ConstantBuffer*, 6> Curves() const {
    return {&tables.Fixed(HdrTable::PqEotf),
            &tables.Fixed(HdrTable::PqInverseEotf),
            &tables.toneCurve,
            &tables.lmsMatrix,
            &tables.gamutMatrix,
            &tables.sourceMatrix};
  }

  // The arguments that mean the same in every HDR kernel that takes them, bound by name; the caller adds the
  // source's formats, the flags and whatever else is the kernel's own.
  template <template <class> class Kernel>
  Kernel<OnHost> Shared() const {
    // Call this only after Ready, since it reads the planes. The requires tests leave out, at
    // compile time, members that a kernel lacks. A member whose name differs from the one tested
    // is therefore skipped without an error and has to be set by the caller.
    Kernel<OnHost> a;
    a.sourceMatrix = Of(tables.sourceMatrix);
    a.lmsMatrix = Of(tables.lmsMatrix);
    a.gamutMatrix = Of(tables.gamutMatrix);
    a.pqEotf = Lut(HdrTable::PqEotf);
    a.pqInverseEotf = Lut(HdrTable::PqInverseEotf);
    a.toneCurve = ToneCurve();
    a.bt2020Oetf = Lut(HdrTable::Bt2020Oetf);
    if constexpr (requires { a.bt2020InverseOetf; }) a.bt2020InverseOetf = Lut(HdrTable::Bt2020InverseOetf);
    if constexpr (requires { a.hlgOetf; }) a.hlgOetf = Lut(HdrTable::HlgOetf);
    if constexpr (requires { a.hlgInverseOetf; }) a.hlgInverseOetf = Lut(HdrTable::HlgInverseOetf);
    if constexpr (requires { a.coefficients; }) a.coefficients = Of(tables.coefficients);
    if constexpr (requires { a.chromaFilter; }) a.chromaFilter = Of(tables.chromaFilter);
    a.sourceRect = AsInt4(launch.srcRect);
    a.destRect = AsInt4(launch.dstRect);
    a.scale = launch.scale;
    a.displayMax = launch.displayMax;
    a.displayMin = launch.displayMin;
    a.chromaOffset = ChromaOffsetOf(launch.src);
    if constexpr (requires { a.valueScale; }) a.valueScale = kP010ValueScale;
    if constexpr (requires { a.localBytes; }) a.localBytes = launch.localBytes;
    // One test stands for the pair: a kernel with sourceSpan must have rowsPerItem too, or this
    // does not compile.
    if constexpr (requires { a.sourceSpan; }) {
      a.sourceSpan = launch.sourceSpan;
      a.rowsPerItem = launch.rowsPerItem;
    }
    // A kernel that writes RGB has one dest, while one that writes YUV has destLuma and
    // destChroma, which need the second destination plane.
    if constexpr (requires { a.dest; }) a.dest = {PlaneOf(launch.dst, 0), RgbTargetFormat(PlaneOf(launch.dst, 0))};
    if constexpr (requires { a.destLuma; }) {
      const YuvTargets targets(launch.dst);
      a.destLuma = targets.Luma(launch.dst);
      a.destChroma = targets.Chroma(launch.dst);
    }
    if constexpr (requires { a.destWidth; }) {
      a.destWidth = Truncate(launch.dstRect.Width());
      a.destHeight = Truncate(launch.dstRect.Height());
      a.flip = launch.flip;
    }
    if constexpr (requires { a.destTransfer; }) a.destTransfer = launch.destTransfer;
    return a;
  }
};

}  // namespace

void HdrGpuTables::ReleaseResources(Device& device) {
  // The members are listed by hand, so a buffer added to the struct must be added here too.
  for (ConstantBuffer* pBuffer : {&coefficients, &chromaFilter, &sourceMatrix, &outputMatrixA, &outputMatrixB,
                                  &bt709To2020Matrix, &lmsMatrix, &gamutMatrix, &toneCurve}) {
    pBuffer->ReleaseResources(device);
  }
  for (ConstantBuffer& table : fixed) table.ReleaseResources(device);
}

namespace HdrKernelLauncher {

// Any non-zero mode sets kPerChannel. The destination's plane is tested for null first, so the
// word can also be built for a surface without one.
uint32_t CombinedFlags(const HdrFlagInputs& f, const Surface& dst) {
  const bool tenBit = dst.GetPlane() && dst.GetPlane()->GetFormat() == PlaneFormat::Rgb10A2;
  return (f.outputTransfer & kOutputTransferMask) | CommonFlags(f) | (f.mode ? kPerChannel : 0) |
         (tenBit ? kTenBitRgb : 0) | (f.gamut ? kGamut : 0) | (f.sourceStudio ? kSourceStudio : 0);
}

// The bilinear kernel gets zeros in the output transfer bits, whatever the inputs say. The mode
// has no bit in this word.
uint32_t P010ToYuvFlags(const HdrFlagInputs& f, const Surface& dst, bool bilinear) {
  return (bilinear ? 0 : f.outputTransfer & kOutputTransferMask) | CommonFlags(f) | (f.gamut ? kGamut : 0) |
         (IsP010(dst) ? 0 : kEightBit) | (f.sourceStudio ? kSourceStudio : 0) | (f.destStudio ? kDestStudio : 0);
}

// Leaves out sourceStudio and mode, so setting them changes nothing in the flags of the RGB
// sources.
uint32_t RgbToYuvFlags(const HdrFlagInputs& f, const Surface& dst) {
  return (f.outputTransfer & kOutputTransferMask) | CommonFlags(f) | (f.gamut ? kGamut : 0) |
         (IsP010(dst) ? 0 : kEightBit) | (f.destStudio ? kDestStudio : 0);
}

// Two planes are asked of the source only, as the destination is a single RGB image.
Status RunCombined(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) ||
      !b.Ready({&t.coefficients, &t.Fixed(HdrTable::Bt2020Oetf), &t.Fixed(HdrTable::Bt2020InverseOetf),
                &t.Fixed(HdrTable::HlgInverseOetf)}) ||
      !HasTwoPlanes(l.src)) {
    return Status::Fail;
  }
  auto arguments = b.Shared<HdrCombinedArguments>();
  arguments.luma = {PlaneOf(l.src, 0), kR16Uint};
  arguments.chroma = {PlaneOf(l.src, 1), kRg16Unorm};
  arguments.rows = {l.localBytesCopy};
  arguments.flags = CombinedFlags(l.flags, l.dst);
  return LaunchKernel(device, KernelId::HdrCombinedKernelLut, arguments, WorkOf(l));
}

Status RunCombinedMinify(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) ||
      !b.Ready({&t.Fixed(HdrTable::Bt2020Oetf), &t.Fixed(HdrTable::Bt2020InverseOetf),
                &t.Fixed(HdrTable::HlgInverseOetf)}) ||
      !HasTwoPlanes(l.src)) {
    return Status::Fail;
  }
  auto arguments = b.Shared<HdrCombinedMinifyArguments>();
  // Luma is normalised here, where RunCombined binds integers: an OpenCL sampler can filter
  // linearly only images that are read as floating point.
  arguments.luma = {PlaneOf(l.src, 0), kR16Unorm};
  arguments.chroma = {PlaneOf(l.src, 1), kRg16Unorm};
  arguments.flags = CombinedFlags(l.flags, l.dst);
  return LaunchKernel(device, KernelId::HdrCombinedKernelLutBilinear, arguments, WorkOf(l));
}

namespace {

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
  auto arguments = b.Shared<HdrP010ToYuvArguments>();
  arguments.luma = {PlaneOf(l.src, 0), kR16Uint};
  arguments.chroma = {PlaneOf(l.src, 1), kRg16Unorm};
  arguments.rows = {l.localBytesCopy};
  arguments.destMatrix = Bindings::Of(t.outputMatrixA);
  arguments.flags = P010ToYuvFlags(l.flags, l.dst, false);
  return LaunchKernel(device, KernelId::HdrP010ToYuvLut, arguments, WorkOf(l));
}

Status RunP010ToYuvBilinear(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  // Unlike RunP010ToYuv, this check does not ask for the four-tap weights.
  if (!b.Ready(b.Curves()) || !b.Ready(YuvTables(t)) || !HasTwoPlanes(l.src) || !HasTwoPlanes(l.dst)) {
    return Status::Fail;
  }
  auto arguments = b.Shared<HdrP010ToYuvBilinearArguments>();
  arguments.luma = {PlaneOf(l.src, 0), kR16Unorm};
  arguments.chroma = {PlaneOf(l.src, 1), kRg16Unorm};
  arguments.destMatrix = Bindings::Of(t.outputMatrixA);
  arguments.flags = P010ToYuvFlags(l.flags, l.dst, true);
  return LaunchKernel(device, KernelId::HdrP010ToYuvLutBilinear, arguments, WorkOf(l));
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

// What the two RGB-to-YUV kernels take alike: an RGB source and local rows, columns and chroma rows of one size.
template <template <class> class Arguments>
Arguments<OnHost> RgbToYuvArguments(const Bindings& b, cl::ImageFormat sourceFormat) {
  const HdrLaunch& l = b.launch;
  auto arguments = b.Shared<Arguments>();
  arguments.source = {PlaneOf(l.src, 0), sourceFormat};
  // The matrices change roles by path. Here A is bound as bt2020Matrix and B as destMatrix, while
  // the launches from P010 to YUV bind A as destMatrix and do not use B, so A must be filled to
  // suit the path.
  arguments.bt2020Matrix = Bindings::Of(b.tables.outputMatrixA);
  arguments.destMatrix = Bindings::Of(b.tables.outputMatrixB);
  // These are three separate areas of work-group memory of the same size. The localBytesCopy that
  // RunCombined and RunP010ToYuv use for their rows is not read here.
  arguments.rows = {l.localBytes};
  arguments.columns = {l.localBytes};
  arguments.chromaRows = {l.localBytes};
  arguments.flags = RgbToYuvFlags(l.flags, l.dst);
  return arguments;
}

}  // namespace

Status RunRgbFp16ToYuv(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  // Ready already covers the single source plane, so only the destination is asked for two. The
  // BT.709 to BT.2020 matrix must be filled as well, for the argument that only this launch sets.
  if (!b.Ready(b.Curves()) || !b.Ready(RgbSourceTables(t)) || !b.Ready({&t.bt709To2020Matrix}) ||
      !HasTwoPlanes(l.dst)) {
    return Status::Fail;
  }
  auto arguments = RgbToYuvArguments<HdrRgbFp16ToYuvArguments>(b, kRgba16Float);
  arguments.toBt2020 = Bindings::Of(t.bt709To2020Matrix);
  return LaunchKernel(device, KernelId::HdrRgbFp16ToYuvLut, arguments, WorkOf(l));
}

Status RunRgb101010ToYuv(Device& device, const HdrGpuTables& t, const HdrLaunch& l) {
  const Bindings b{t, l};
  if (!b.Ready(b.Curves()) || !b.Ready(RgbSourceTables(t)) || !b.Ready({&t.Fixed(HdrTable::Bt2020InverseOetf)}) ||
      !HasTwoPlanes(l.dst)) {
    return Status::Fail;
  }
  auto arguments = RgbToYuvArguments<HdrRgb101010ToYuvArguments>(b, kRgb10Unorm);
  // Unlike the stream transfer, which is packed into the flag word, the source's own transfer goes
  // in as a separate argument.
  arguments.sourceTransfer = l.sourceTransfer;
  return LaunchKernel(device, KernelId::HdrRgb101010ToYuvLut, arguments, WorkOf(l));
}

}  // namespace HdrKernelLauncher
}  // namespace zyl
