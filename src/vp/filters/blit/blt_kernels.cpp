/*
 * Translates blit jobs into kernel launches: planes become image arguments with an explicit
 * channel format, rectangles become a mapping from destination pixels to source positions, and
 * colour matrices become rows. The launch functions then pick a kernel by format, field or gamma
 * and start one item for each destination pixel. The mapping and the item count truncate the
 * destination in the same way and have to stay in step, since the per-pixel steps are derived from
 * that truncated size. Nothing is kept between calls.
 */
#include "vp/filters/blit/blt_kernels.h"

#include <bit>

#include "compute/kernel_launch.h"
#include "shaders/kernels/conversion.h"
#include "vp/filters/scaling/scaler_job.h"

namespace zyl {
namespace {

Float2 ExtentOf(const Rect& rect) { return {static_cast<float>(rect.Width()), static_cast<float>(rect.Height())}; }

// Takes the source position of three corners of the quad and derives from them the step for one
// pixel to the right and one down. An unrotated source from 0 to 640 on a destination 320 wide
// steps by 2; flipped horizontally it starts at 640 and steps by -2. Rotation needs no case of its
// own, because it only changes which corner holds which position.
BlitMapping MappingOf(const BltRects& rects, Orientation orientation = {}) {
  RectF from = rects.src;
  if (orientation.flip & kFlipHorizontal) std::swap(from.left, from.right);
  if (orientation.flip & kFlipVertical) std::swap(from.top, from.bottom);

  const Rect to = Truncate(rects.dst);
  const auto quad = SetupQuad(from, rects.dst, {1, 1}, orientation.rotation);
  const auto corner = [&](size_t k) { return Float2{quad[k].z, quad[k].w}; };
  // An empty destination makes these divisions meaningless, but PixelsOf then asks for no items.
  // The bounds come from the unflipped rectangle, so that low does not end up above high when a
  // flip swaps the edges.
  return {.destOrigin = {to.left, to.top},
          .corner = corner(0),
          .across = (corner(1) - corner(0)) / ExtentOf(to).x,
          .down = (corner(3) - corner(0)) / ExtentOf(to).y,
          .low = {rects.src.left, rects.src.top},
          .high = {rects.src.right, rects.src.bottom}};
}

// An empty rectangle is mapped to zero items explicitly, since its width or height may be
// negative.
WorkSize PixelsOf(const BltRects& rects) {
  const Rect to = Truncate(rects.dst);
  return to.IsEmpty() ? Items(0, 0) : Items(to.Width(), to.Height());
}

// A field uses every second row of the frame: row 3 of the bottom field is row 1 + 2 * 3 = 7. A
// whole frame keeps the defaults of RowSelection.
RowSelection RowsOf(const Plane& plane) {
  if (plane.GetField() == SampleIndex::Frame) return {};
  return {.first = plane.GetField() == SampleIndex::BottomField, .step = 2};
}

cl::ImageFormat ImageFormatOf(PlaneFormat format) {
  using enum PlaneFormat;
  using Order = cl::ChannelOrder;
  using Type = cl::ChannelType;
  switch (format) {
    case R8:
    case R8Interleaved: return kR8Unorm;
    case Rg8:
    case Rg8Interleaved: return kRg8Unorm;
    case R16: return kR16Unorm;
    case Rg16: return kRg16Unorm;
    case Rgba8: return kRgba8Unorm;
    case Rgb10A2: return kRgb10Unorm;
    case Rgba16: return {Order::Rgba, Type::UnormInt16};
    case Rgba16Float: return kRgba16Float;
    case Rgba32Float: return {Order::Rgba, Type::Float};
    default: return {};  // which no launch accepts
  }
}

// A view other than None reinterprets the plane's elements, and the rectangles of the launch must
// then count in those elements.
ImageArgument ImageOf(const Plane& plane, PlaneFormat view = PlaneFormat::None) {
  return {plane, ImageFormatOf(view == PlaneFormat::None ? plane.GetFormat() : view)};
}

using KernelMatrix = std::array<Float4, 3>;

// The bit_cast compiles only if the shader constants are exactly as large as three rows of four
// floats.
KernelMatrix RowsToRgb(const CscMatrix& matrix) { return std::bit_cast<KernelMatrix>(matrix.GetShaderConstants()); }

// The coefficients lie in groups of three for B, G and R, so a row gathers every third one from
// the back: row 0 takes elements 6, 3 and 0, then offset 0. The rows come out as luma, blue chroma
// and red chroma.
KernelMatrix RowsToYuv(const CscMatrix& matrix) {
  const auto& columns = matrix.coefficients;  // of B, G and R
  const auto row = [&](size_t i) { return Float4{columns[6 + i], columns[3 + i], columns[i], matrix.offsets[i]}; };
  return {row(0), row(1), row(2)};
}

// How a kernel sees R, G and B of a surface, and what brings them to the range from 0 to 1.
struct RgbView {
  cl::ImageFormat format;
  float valueScale = 1;
};

// Integer formats are read as raw numbers and need the scale: 255 unsigned or 127 signed becomes
// 1. The sRGB formats share the plain view, so their stored values arrive without being
// linearised. Other formats take the view of their plane, which must exist.
RgbView RgbViewOf(const Surface& surface) {
  using enum SurfaceFormatId;
  using Type = cl::ChannelType;
  switch (surface.GetFormat()) {
    case Xrgb8888:
    case Argb8888:
    case Xrgb8888Srgb:
    case Argb8888Srgb: return {kBgra8Unorm};
    case Abgr8888Uint: return {{cl::ChannelOrder::Rgba, Type::UnsignedInt8}, 1.0f / UINT8_MAX};
    case Abgr8888Sint: return {{cl::ChannelOrder::Rgba, Type::SignedInt8}, 1.0f / INT8_MAX};
    case Abgr8888Snorm: return {{cl::ChannelOrder::Rgba, Type::SnormInt8}};
    default: return {ImageFormatOf(surface.GetPlane()->GetFormat())};
  }
}

}  // namespace

Status RunCopyKernel(Device& device, const Plane& dst, const Plane& src, const BltRects& rects, Orientation orientation,
                     PlaneFormat view) {
  return LaunchKernel<CopyBlitArguments>(device, KernelId::CopyBlit,
                                         {.dest = ImageOf(dst, view),
                                          .source = ImageOf(src, view),
                                          .mapping = MappingOf(rects, orientation),
                                          .destRows = RowsOf(dst),
                                          .sourceRows = RowsOf(src)},
                                         PixelsOf(rects));
}

// The packed plane is bound twice. Seen as Rg8, each element is one pixel with its luma first;
// seen as Rgba8, each is a pair of pixels with both chroma values together.
Status RunYuy2ToNv12Kernel(Device& device, const Plane& luma, const Plane& chroma, const Plane& packed,
                           const BltRects& rects, SampleIndex field) {
  const KernelId id = field == SampleIndex::TopField      ? KernelId::Yuy2ToNv12Even
                      : field == SampleIndex::BottomField ? KernelId::Yuy2ToNv12Odd
                                                          : KernelId::Yuy2ToNv12;
  return LaunchKernel<Yuy2ToNv12Arguments>(device, id,
                                           {.pixels = {packed, kRg8Unorm},
                                            .pairs = {packed, kRgba8Unorm},
                                            .luma = {luma, kR8Unorm},
                                            .chroma = {chroma, kRg8Unorm},
                                            .mapping = MappingOf(rects)},
                                           PixelsOf(rects));
}

Status MoravelKolmBltHelper::Execute(Device& device, const Job& job) {
  using enum KernelId;
  if (!job.src.GetSample()) return Status::Fail;
  const bool isP010 = job.src.GetFormat() == SurfaceFormatId::P010;
  // The comparison is exact: only a gamma of precisely 1 takes the kernels without a gamma step.
  const KernelId id = job.gamma == 1 ? (isP010 ? P010ToRgb : Nv12ToRgb) : (isP010 ? P010ToRgbGamma : Nv12ToRgbGamma);
  const auto [red, green, blue] = RowsToRgb(job.matrix);
  return LaunchKernel<TwoPlaneToRgbArguments>(device, id,
                                              {.dest = {job.dst, kBgra8Unorm},
                                               .luma = ImageOf(*job.src.GetPlane(0)),
                                               .chroma = ImageOf(*job.src.GetPlane(1)),
                                               .mapping = MappingOf(job.rects, job.orientation),
                                               .gamma = job.gamma,
                                               .red = red,
                                               .green = green,
                                               .blue = blue,
                                               .valueScale = isP010 ? kP010ValueScale : 1,
                                               .chromaOffset = ChromaOffsetOf(job.src)},
                                              PixelsOf(job.rects));
}

// Like Execute, but luma and chroma come from one packed plane through two views, so there is no
// second plane, value scale or chroma offset to pass.
Status MoravelKolmBltHelper::ExecuteYuy2(Device& device, const Job& job) {
  const auto [red, green, blue] = RowsToRgb(job.matrix);
  return LaunchKernel<Yuy2ToRgbArguments>(device, job.gamma == 1 ? KernelId::Yuy2ToRgb : KernelId::Yuy2ToRgbGamma,
                                          {.dest = {job.dst, kBgra8Unorm},
                                           .pixels = {job.src, kRg8Unorm},
                                           .pairs = {job.src, kRgba8Unorm},
                                           .mapping = MappingOf(job.rects, job.orientation),
                                           .gamma = job.gamma,
                                           .red = red,
                                           .green = green,
                                           .blue = blue},
                                          PixelsOf(job.rects));
}

Status MoravelKolmScalingKernel::Execute(Device& device, const Surface& dst, const Surface& src,
                                         const BltRects& rects) {
  const PixelArea dest = AreaOf(rects.dst);
  // The steps below divide by these sizes, so an empty destination has to end here.
  if (dest.size.x <= 0 || dest.size.y <= 0) return Status::Fail;

  const Float2 size = ExtentOf(Rect::Of(src.GetSize()));
  // Positions are fractions of the source size, taken at the centre of the first luma pixel: edge
  // 0 of a 1920 wide source gives 0.5 / 1920.
  const auto firstLuma = [](float edge, float extent) { return static_cast<float>((edge + 0.5) / extent); };
  // A chroma element spans two luma pixels, so its centre lies one whole luma pixel past the edge:
  // 1 / 1920 is the same point as 0.5 / 960.
  const auto firstChroma = [](float edge, float extent) { return static_cast<float>(edge / extent + 1.0 / extent); };
  // Distance between neighbouring destination pixels, as a fraction of the source size: 1920
  // source pixels on 960 give 1 / 960, which is two source pixels.
  const auto step = [](int32_t pixels, float span, float extent) {
    return 1 / static_cast<float>(pixels) * span / extent;
  };
  return LaunchKernel<Nv12ToYuy2Arguments>(device, KernelId::Nv12ToYuy2,
                                           {.luma = {*src.GetPlane(0), kR8Unorm},
                                            .chroma = {*src.GetPlane(1), kRg8Unorm},
                                            .dest = {dst, kRg8Unorm},
                                            .destX = dest.origin.x,
                                            .destY = dest.origin.y,
                                            .lumaX = firstLuma(rects.src.left, size.x),
                                            .lumaY = firstLuma(rects.src.top, size.y),
                                            .chromaX = firstChroma(rects.src.left, size.x),
                                            .chromaY = firstChroma(rects.src.top, size.y),
                                            .stepX = step(dest.size.x, rects.src.Width(), size.x),
                                            .stepY = step(dest.size.y, rects.src.Height(), size.y)},
                                           Items(dest.size.x, dest.size.y));
}

Status MoravelKolmRgbToNv12Kernel::Execute(Device& device, const Job& job) {
  // Both planes of the destination are dereferenced below, and RgbViewOf may dereference that of
  // the source, so this test must stay ahead of them.
  if (!job.dst.GetPlane(1) || !job.src.GetPlane()) return Status::Fail;
  const RgbView view = RgbViewOf(job.src);
  const KernelMatrix rows = RowsToYuv(job.toYuv);
  // Fills the fields that both argument structures have in common. It takes its argument by value
  // and returns it, so fields set beforehand, such as those for linear light, are kept.
  const auto withCommonArguments = [&](auto arguments) {
    arguments.luma = ImageOf(*job.dst.GetPlane(0));
    arguments.chroma = ImageOf(*job.dst.GetPlane(1));
    arguments.source = {job.src, view.format};
    arguments.mapping = MappingOf(job.rects, job.orientation);
    arguments.alpha = static_cast<float>(job.alpha) / UINT8_MAX;
    arguments.lumaRow = rows[0];
    arguments.blueRow = rows[1];
    arguments.redRow = rows[2];
    arguments.valueScale = view.valueScale;
    return arguments;
  };

  const bool isP010 = job.dst.GetFormat() == SurfaceFormatId::P010;
  // The direct kernel serves NV12 from any source but R16G16B16A16F. A P010 destination or that
  // floating-point source goes on to the kernel with transfer functions.
  if (!isP010 && job.src.GetFormat() != SurfaceFormatId::R16G16B16A16F) {
    return LaunchKernel(device, KernelId::PcomRgb1Nv12, withCommonArguments(RgbToNv12Arguments<OnHost>{}),
                        PixelsOf(job.rects));
  }
  // This limit holds only for the way through linear light: a source plane in Rgb10A2 is refused
  // for P010, yet the direct kernel above is launched with it for NV12.
  if (!IsAnyOf(job.src.GetPlane()->GetFormat(), PlaneFormat::Rgba8, PlaneFormat::Rgba16Float))
    return Status::NotSupported;

  // The matrix is read three elements at a time: primary(1) takes elements 3, 4 and 5.
  const auto primary = [&](size_t i) {
    return Float4{job.primaries[3 * i], job.primaries[3 * i + 1], job.primaries[3 * i + 2]};
  };
  // isP010 can be false here, when a floating-point source is written to NV12, so the kernel has
  // to be told the destination's kind.
  const HdrRgbToNv12Arguments<OnHost> arguments{.red = primary(0),
                                                .green = primary(1),
                                                .blue = primary(2),
                                                .sourceTransfer = ToUnderlying(job.sourceTransfer),
                                                .destTransfer = ToUnderlying(job.toYuv.transfer),
                                                .linearPeak = job.linearPeak,
                                                .isP010 = isP010};
  return LaunchKernel(device, KernelId::PcomHdrRgb1Nv12, withCommonArguments(arguments), PixelsOf(job.rects));
}

}  // namespace zyl
