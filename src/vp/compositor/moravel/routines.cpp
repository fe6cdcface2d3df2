/*
 * Finds the table routine whose output, background and layers match a pass, computes its values
 * and launches one of its kernels. The kernel's binding list decides which value or image goes
 * into which argument, so one launcher serves the whole table. Background fills and single
 * graphics planes on NV12 skip the table and have launchers of their own. The image views made
 * here must agree with the channel order that the values were computed for.
 */
#include "vp/compositor/moravel/routines.h"

#include <algorithm>

#include "compute/object_manager.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "vp/compositor/moravel/routine_values.h"
#include "vp/compositor/pcom_interface.h"
#include "vp/filters/blit/blt_kernels.h"

namespace zyl {
namespace {

using cl::ChannelType;
using Binding = CompositionKernel::Binding;
using Layer = CompositionRoutine::Layer;
using Output = CompositionRoutine::Output;

// Video that is not packed counts as Nv12, P010 included. Compose has by then skipped passes with
// other video layouts.
Layer LayerOf(const PcomInput& input) {
  if (!input.isVideo) return Layer::Rgb;
  return input.IsPacked() ? Layer::Yuy2 : Layer::Nv12;
}

// Samples are copied from YUV to YUV only when the matrix would change nothing, not even by its ProcAmp values.
bool IsInOutputSpace(const PcomOutput& output, const PcomInput& video) {
  const CscMatrix& from = *video.matrix;
  const CscMatrix& to = output.colors.toRgb;
  return from.colorSpace == to.colorSpace && from.coefficients == to.coefficients && from.offsets == to.offsets;
}

// The kernels take a graphics plane's first channel as blue, so red-first planes are viewed in the other order.
cl::ImageFormat GraphicsFormatOf(const Surface& surface) {
  using enum SurfaceFormatId;
  // Formats not listed, half float among them, keep the plain order and take their channel type
  // from the plane.
  switch (surface.GetFormat()) {
    case R16G16B16A16: return {cl::ChannelOrder::Bgra, ChannelType::UnormInt16};
    case Abgr8888:
    // The view is plain unorm, so sampling does not undo the sRGB curve. LayerValuesOf sets
    // kSrgbFlag to tell the kernel about it.
    case Abgr8888Srgb: return kBgra8Unorm;
    case Abgr8888Uint: return {cl::ChannelOrder::Bgra, ChannelType::UnsignedInt8};
    case Abgr8888Sint: return {cl::ChannelOrder::Bgra, ChannelType::SignedInt8};
    case Abgr8888Snorm: return {cl::ChannelOrder::Bgra, ChannelType::SnormInt8};
    default: return {cl::ChannelOrder::Rgba, ChannelTypeForFormat(surface.GetPlane()->GetFormat())};
  }
}

ImageArgument ImageOf(const RoutineCall& call, const Binding& binding) {
  const bool chroma = IsAnyOf(binding.kind, Binding::Kind::SourceChroma, Binding::Kind::DestChroma);
  // Source bindings pick an input by layer number; the other image bindings refer to the output.
  if (IsAnyOf(binding.kind, Binding::Kind::Source, Binding::Kind::SourceChroma)) {
    const PcomInput& input = call.pass.inputs[binding.layer];
    return input.isVideo ? VideoImageOf(*input.surface, chroma)
                         : ImageArgument{*input.surface, GraphicsFormatOf(*input.surface)};
  }
  const Surface& target = call.output.surface;
  if (call.routine.output != Output::Rgb) return VideoImageOf(target, chroma);
  // The same DestOrder decides whether AddHdrValues reverses the matrix rows, so view and values
  // change together.
  return {target, {call.DestOrder(), ChannelTypeForFormat(GetFirstPlaneFormat(call.output.format))}};
}

KernelId ChooseKernel(const RoutineCall& call, GammaCurve gamma) {
  // Deep formats win over gamma: the gamma kernel is considered only for eight-bit work, and a
  // routine without one falls back to its plain kernel.
  if (call.IsHdr()) return call.routine.hdrKernel;
  return gamma.IsOff() || call.routine.gammaKernel == KernelId::None ? call.routine.plainKernel
                                                                     : call.routine.gammaKernel;
}

// A composition kernel that the chip's table gives no number is registered under the compositor's own, on first use.
void NumberKernel(Device& device, KernelId id) {
  MoravelKolmObjectManager& manager = MoravelKolmObjectManager::Of(device);
  const std::optional<KernelEntry> entry = DescribeUnnumberedKernel(manager.GetTable(), id);
  // The lookup by name keeps a kernel from being registered again on later passes. This must
  // happen before the launch, which refers to the kernel by its id.
  if (entry && manager.FindKernelNumber(entry->name) == KernelId::None) manager.RegisterExternalKernel(*entry);
}

Status FillPlane(Device& device, const Surface& target, bool chroma, const Rect& rect, Float4 value) {
  // Halving can leave no chroma at all: a rectangle from 0 to 1 becomes 0 to 0.
  if (rect.IsEmpty()) return Status::Ok;
  const bool deep = target.GetFormat() == SurfaceFormatId::P010;
  return LaunchKernel<PlaneFillArguments>(device, deep ? KernelId::PcomHdrBackgroundNv12 : KernelId::PcomBackgroundNv12,
                                          {VideoImageOf(target, chroma), value, rect.left, rect.top},
                                          Items(rect.Width(), rect.Height()));
}

}  // namespace

const CompositionRoutine* SelectRoutine(const PcomOutput& output, const PcomPass& pass) {
  // The description is dereferenced unchecked, so the operation must be a composition.
  const Composition stack = *DescribeComposition(pass.operation);
  if (stack.output == Composition::Output::Ayuv) return nullptr;
  Output kind = Output::Rgb;
  if (stack.output == Composition::Output::Nv12) {
    // Of the operations with NV12 output, the table serves only a single video. Compose sends
    // background and graphics elsewhere before calling this.
    if (pass.operation != ShaderId::ComposeVideoToNv12) return nullptr;
    const PcomInput& video = pass.inputs[0];
    // A packed source goes through RGB even when its colour space already matches.
    kind = !video.IsPacked() && IsInOutputSpace(output, video) ? Output::Nv12Direct : Output::Nv12ThroughRgb;
  }

  // Layers must agree in number and order. A background, an NV12 video and a graphics plane match
  // a routine with background set and the layers Nv12, Rgb. The first match is taken.
  for (const CompositionRoutine& routine : CompositionRoutines()) {
    if (routine.output == kind && routine.background == (stack.layers[0] == Composition::Layer::Background) &&
        std::ranges::equal(routine.layers, pass.inputs, {}, {}, LayerOf)) {
      return &routine;
    }
  }
  return nullptr;
}

Status RunRoutine(Device& device, const CompositionRoutine& routine, const PcomOutput& output, const PcomPass& pass,
                  GammaCurve gamma) {
  // Place dereferences each input's plane, so this has to be checked before the values are
  // computed.
  if (!std::ranges::all_of(pass.inputs, [](const PcomInput& input) { return input.surface->GetPlane(); }))
    return Status::Fail;
  const RoutineCall call{routine, output, pass};
  const std::optional<CompositionValues> values = call.Values(device.GetResourceCollector().GetFamilyId(), gamma);
  if (!values) return Status::NotSupported;

  const KernelId id = ChooseKernel(call, gamma);
  NumberKernel(device, id);
  FixedList<detail::LaunchArgument, 64> arguments;
  // Arguments are pushed in the order of the bindings, which is the kernel's argument order. Each
  // value is cut from the block by its offset and size.
  for (const Binding& binding : FindCompositionKernel(id)->bindings) {
    if (binding.kind == Binding::Kind::Value) {
      arguments.push_back(BytesOf(*values).subspan(binding.offset, binding.size));
    } else {
      arguments.push_back(ImageOf(call, binding));
    }
  }
  return detail::LaunchKernel(device, id, arguments, Items(Truncate(pass.dest.Width()), Truncate(pass.dest.Height())));
}

// A chroma sample belongs to the rectangle that holds its bottom right pixel.
Status ComposeBackgroundNV12(Device& device, const PcomOutput& output, const PcomPass& pass) {
  const std::array<float, 12> rows = RowsToYuv(output.colors.fromRgb);
  // The fill colour holds red from bit 16, green from bit 8 and blue from bit 0, matching the red,
  // green, blue columns of RowsToYuv.
  const auto channel = [&](unsigned shift) { return static_cast<float>(Bits(pass.fillColor, shift, 8)) / 255; };
  Float3 yuv;
  for (int i = 0; i < 3; ++i)
    yuv[i] = channel(16) * rows[4 * i] + channel(8) * rows[4 * i + 1] + channel(0) * rows[4 * i + 2] + rows[4 * i + 3];
  if (output.surface.GetFormat() == SurfaceFormatId::P010) yuv = (yuv * Float3{876, 896, 896} + 64.0f) / 65545.0f;

  const Rect rect = Truncate(pass.dest);
  ZYL_TRY(FillPlane(device, output.surface, /*chroma=*/false, rect, {yuv.x, 0, 0, 0}));
  // Shifting all four edges gives each sample to one rectangle. From 1 to 5 becomes 0 to 2: sample
  // 0 ends at pixel 1, which is inside, while sample 2 ends at pixel 5, which is outside.
  return FillPlane(device, output.surface, /*chroma=*/true,
                   {rect.left >> 1, rect.top >> 1, rect.right >> 1, rect.bottom >> 1}, {yuv.y, yuv.z, 0, 0});
}

Status KolmComposeRgb1ToNv12(Device& device, const PcomOutput& output, const PcomPass& pass) {
  const PcomInput& input = pass.inputs[0];
  const RectF& source = input.source;
  // A mirrored source has a negative extent. The mirroring moves into the flags and the edges are
  // sorted: 1920 to 0 becomes 0 to 1920 with a horizontal flip.
  const uint32_t flip = (source.Width() < 0 ? kMirrorHorizontal : 0) | (source.Height() < 0 ? kMirrorVertical : 0);
  // std::minmax returns references, so it must be given lasting objects, as these members are, and
  // not temporaries.
  const auto [left, right] = std::minmax(source.left, source.right);
  const auto [top, bottom] = std::minmax(source.top, source.bottom);
  return MoravelKolmRgbToNv12Kernel::Execute(device, {.dst = output.surface,
                                                      .src = *input.surface,
                                                      .rects = {pass.dest, {left, top, right, bottom}},
                                                      .toYuv = output.colors.fromRgb,
                                                      .alpha = input.alpha,
                                                      .orientation = {input.rotation, flip},
                                                      .sourceTransfer = input.matrix->transfer,
                                                      .primaries = *input.twist});
}

ImageArgument VideoImageOf(const Surface& surface, bool chroma) {
  // YUY2 stores Y, U, Y, V. Two-channel texels give one luma for each pixel in the first channel;
  // four-channel texels give the U and V that two pixels share.
  if (surface.GetFormat() == SurfaceFormatId::Yuy2) return {surface, chroma ? kRgba8Unorm : kRg8Unorm};
  const Plane& plane = *surface.GetPlane(chroma ? 1 : 0);
  return {plane, {chroma ? cl::ChannelOrder::Rg : cl::ChannelOrder::R, ChannelTypeForFormat(plane.GetFormat())}};
}

// Formats not named here fall through to eight-bit unorm, so a new deeper or float plane format
// needs its own case.
ChannelType ChannelTypeForFormat(PlaneFormat format) {
  using enum PlaneFormat;
  if (IsAnyOf(format, R16, Rg16, Rgba16)) return ChannelType::UnormInt16;
  if (IsAnyOf(format, R16Float, Rg16Float, Rgba16Float)) return ChannelType::HalfFloat;
  if (IsAnyOf(format, R32Float, Rgba32Float)) return ChannelType::Float;
  return format == Rgb10A2 ? ChannelType::UnormInt101010 : ChannelType::UnormInt8;
}

}  // namespace zyl
