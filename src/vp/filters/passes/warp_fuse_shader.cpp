/*
 * Builds and launches the passes that warp one plane for image stabilisation, either from a single
 * frame or from seven frames and a mask. A job first passes HasAllFrames, because the code after
 * it indexes its lists unchecked. Geometry then works out the picture size without decoder
 * padding, and FuseCall turns the job into textures and numbered constants for Draw. The border
 * fill can instead run on a compute kernel, which gets the same geometry as named arguments. The
 * only state is the chip's border-fill choice, fixed at construction, and it decides which program
 * or kernel runs.
 */
#include "vp/filters/passes/warp_fuse_shader.h"

#include <algorithm>
#include <bit>

#include "compute/kernel_launch.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "runtime/check.h"
#include "shaders/kernels/warp_fuse.h"
#include "vp/filters/base/tuning.h"

namespace zyl {
namespace {

using EdgeMode = WarpFuseShader::EdgeMode;
using FuseJob = WarpFuseShader::FuseJob;

constexpr float kLumaBlack = 16.0f / 255;
constexpr float kChromaGrey = 128.0f / 255;

// A plane as the passes see it: without the four or eight rows that a decoder adds.
struct Geometry {
  // The rectangle must be in pixels of this plane, since it is compared with the plane's own
  // height. Sizes stay in plane pixels too, while `scale` converts offsets and crops given in luma
  // pixels.
  Geometry(const Plane& plane, const RectF& rect)
      : format(plane.GetFormat()), size{plane.GetWidth(), plane.GetHeight()}, scale(IsLuma() ? 1 : 0.5f) {
    // The sum is signed so that a rectangle taller than the plane gives a negative padding. A
    // plane of 1088 rows with a rectangle of 1080 has a padding of 8 and is cut to 1080; a
    // difference of 20 leaves the height alone.
    const int64_t padding = int64_t{size.height} - Truncate(rect.Height());
    if (padding == 4 || padding == 8) size.height -= padding;
  }

  bool IsLuma() const { return format == PlaneFormat::R8; }
  float Width() const { return static_cast<float>(size.width); }
  float Height() const { return static_cast<float>(size.height); }
  PointF Scaled(PointF point) const { return {point.x * scale, point.y * scale}; }

  Texture View(const Plane& plane, AddressMode mode, const BorderColor& border) const {
    return Nearest(plane, format).Addressed(mode, border).Limited(size.width, size.height);
  }

  // How far the shifted picture lies from each edge of the plane.
  ShaderConstant Margins(uint32_t index, const RectF& rect, PointF lumaOffset) const {
    const PointF offset = Scaled(lumaOffset);
    // With a rectangle that fills a 1920-wide luma plane and an offset of 8, left and right both
    // come out as 8. The chroma plane, 960 wide, gets 4 and 4.
    return {index, rect.left + offset.x, rect.top + offset.y, Width() + offset.x - rect.right,
            Height() + offset.y - rect.bottom};
  }

  PlaneFormat format;
  Size size;
  float scale;
};

// The caller names the two modes that its pass heeds. FuseMirror given to the single-frame warp
// therefore matches neither and ends as ClampToEdge.
AddressMode AddressingOf(EdgeMode mode, EdgeMode mirror, EdgeMode border) {
  if (mode == mirror) return AddressMode::Mirror;
  return mode == border ? AddressMode::ClampToBorder : AddressMode::ClampToEdge;
}

// Zoom multiplies only the first two terms of each row and leaves the last two as they are. Each
// transform takes two constants, so the seven frames of a fusion fill 0 to 13, just below the
// sizes at 14.
void AppendWarpRows(ShaderConstants& constants, uint32_t first, const WarpFuseShader::Coefficients& c, float zoom = 1) {
  constants.push_back({first, zoom * c[0], zoom * c[1], c[2], c[3]});
  constants.push_back({first + 1, zoom * c[4], zoom * c[5], c[6], c[7]});
}

// The length of `order` is tested before its maximum is taken, since first() needs that many
// entries. The largest index must lie below the shorter of the two lists, because it picks both a
// frame and its transform.
bool HasAllFrames(const FuseJob& job) {
  const size_t sources = std::min(job.sources.size(), job.coefficients.size());
  return sources >= WarpFuseShader::kFusedFrames && job.order.size() >= WarpFuseShader::kFusedFrames &&
         std::ranges::max(job.order.first(WarpFuseShader::kFusedFrames)) < sources;
}

struct FuseOptions {
  // How many frames are bound as textures. The transforms of all seven are written whatever this
  // says.
  uint32_t textures = WarpFuseShader::kFusedFrames;
  float zoom = 1;
  bool compensateX = false;
  bool extendSmallPictures = false;
};

// The lowest rows often hold subtitles or noise, and are left out of the fusion.
float BottomLimit(const FuseJob& job, const Geometry& geometry, const FuseOptions& options) {
  constexpr float kSmallPicture = 86;
  const bool extended = options.extendSmallPictures && job.rect.bottom < kSmallPicture;
  // The eight rows are luma rows: a luma rectangle ending at 1080 gives 1072, and its chroma
  // ending at 540 gives 536. An extended luma picture ending at 80 gives 82 instead.
  return job.rect.bottom + (extended ? 2.0f : -8.0f) * geometry.scale;
}

// Needs a job that has passed HasAllFrames. Constants 0 to 19 are taken here, so a caller that
// adds its own must start at 20, as the demo does.
DrawCall FuseCall(ShaderId id, const FuseJob& job, const FuseOptions& options) {
  const Geometry geometry(*job.sources[0], job.rect);
  const RectF& rect = job.rect;
  DrawCall call{.targets = {{job.target, geometry.format}},
                .source = rect,
                .dest = rect,
                .textureSize = geometry.size,
                .jobTags = {job_tag::kWarpFuse}};

  const AddressMode addressing = AddressingOf(job.edgeMode, EdgeMode::FuseMirror, EdgeMode::FuseBorder);
  // The colour shows only under ClampToBorder; the other addressing modes never reach it.
  const BorderColor border = {geometry.IsLuma() ? kLumaBlack : 0.5f, 0.5f, 0.5f, 0.5f};
  for (uint32_t source : job.order.first(options.textures))
    call.textures.push_back(geometry.View(*job.sources[source], addressing, border));
  // The mask follows the frames, so its slot moves with their number: 7 after seven frames, 1
  // after a single one.
  call.textures.push_back(Nearest(job.mask, PlaneFormat::Rgba32Float));

  for (uint32_t k = 0; k < WarpFuseShader::kFusedFrames; ++k)
    AppendWarpRows(call.constants, 2 * k, job.coefficients[job.order[k]], options.zoom);
  for (uint32_t index : {14, 15})
    call.constants.push_back({index, geometry.Width(), geometry.Height(), rect.left, rect.top});

  // The fill colour follows the program and not the plane's format, so `id` must already be the
  // program that will be drawn.
  const bool chroma =
      IsAnyOf(id, ShaderId::WarpFuseChroma, ShaderId::WarpFuseDemoChroma, ShaderId::WarpBorderFillChroma);
  const float fill = chroma ? kChromaGrey : kLumaBlack;
  call.constants.push_back({16, fill, fill, fill});
  call.constants.push_back({17, 1, (geometry.Height() - rect.bottom) * (chroma ? 0.5f : 1)});

  ShaderConstant margins = geometry.Margins(18, rect, job.offset);
  if (options.compensateX) margins.x -= job.crop.x;
  call.constants.push_back(margins);
  // Where the frames are fused: inside the crop, whose sides stay put where the margins above already move left.
  PointF crop = job.cropped ? geometry.Scaled(job.crop) : PointF();
  if (options.compensateX) crop.x = 0;
  // For an uncompensated luma job with a rectangle of 1920 x 1080 and a crop of 16 x 8, this gives
  // 16, 8, 1904 and 1064, the last being 1072 less the crop.
  call.constants.push_back(
      {19, rect.left + crop.x, rect.top + crop.y, rect.right - crop.x, BottomLimit(job, geometry, options) - crop.y});
  return call;
}

}  // namespace

Status WarpFuseShader::WarpSingleFrame(Device& device, ShaderId id, const WarpJob& job) {
  const Geometry geometry(job.source, job.rect);
  const BorderColor& border = job.borderColor;
  DrawCall call{.textures = {geometry.View(
                    job.source, AddressingOf(job.edgeMode, EdgeMode::WarpMirror, EdgeMode::WarpBorder), border)},
                .targets = {job.target},
                .source = job.rect,
                .dest = job.rect,
                .constants = {{2, geometry.Width(), geometry.Height()},
                              {3, geometry.Width(), geometry.Height()},
                              geometry.Margins(4, job.rect, job.offset),
                              {5, border[0], border[1], border[2], border[3]},
                              {6, job.extra[0], job.extra[1]}},
                .jobTags = {job_tag::kWarpFuse}};
  // These rows go in last although they are constants 0 and 1; each entry carries its own index.
  AppendWarpRows(call.constants, 0, job.coefficients);
  return Draw(device, id, call);
}

Status WarpFuseShader::SelectWarpFusePath(Device& device, ShaderId& id, const FuseJob& job, bool compensateX,
                                          bool useKernels) const {
  // The kernels need both the caller's wish and a chip that has them. Only the path by the
  // programs can change `id`; the kernels leave it as it came.
  if (!useKernels || !m_borderFill.byKernel) return WarpFuseWithBorderFill(device, id, job, compensateX);
  if (!ZYL_CHECK(HasAllFrames(job))) return Status::Fail;
  const bool chroma = IsAnyOf(id, ShaderId::WarpFuseChroma, ShaderId::WarpBorderFillChroma);
  return chroma ? RunWarpFuseUVKernel(device, job) : RunWarpFuseYKernel(device, job);
}

Status WarpFuseShader::WarpFuseWithBorderFill(Device& device, ShaderId& id, const FuseJob& job,
                                              bool compensateX) const {
  if (!ZYL_CHECK(HasAllFrames(job))) return Status::Fail;
  FuseOptions options{.compensateX = compensateX, .extendSmallPictures = true};
  // The id is swapped before FuseCall, which picks the fill colour by it, and the caller gets the
  // swapped id back. On such a chip a program outside these pairs fails before anything is drawn.
  if (m_borderFill.singleFrame) {
    if (id == ShaderId::WarpFuseLuma) id = ShaderId::WarpBorderFillLuma;
    if (id == ShaderId::WarpFuseChroma) id = ShaderId::WarpBorderFillChroma;
    if (!IsAnyOf(id, ShaderId::WarpBorderFillLuma, ShaderId::WarpBorderFillChroma)) return Status::Fail;
    options.textures = 1;
  }
  return Draw(device, id, FuseCall(id, job, options));
}

WorkSize WarpFuseShader::KernelWorkSize(const RectF& rect) {
  // Negative lengths become 0 before the cast, which would otherwise turn them into huge counts.
  // The rest is rounded up to whole groups: 1366 becomes 1368 and 540 becomes 544.
  const auto extent = [](float length) { return AlignUp(static_cast<uint64_t>(std::max(Truncate(length), 0)), 8ull); };
  return {.dimensions = 3,
          .global = {extent(rect.right - rect.left), extent(rect.bottom - rect.top), 1},
          .local = WorkSize::Extent{8, 8, 1}};
}

Status WarpFuseShader::RunBorderFillKernel(Device& device, bool chroma, const FuseJob& job) {
  // The frame and the transform are the first in their lists; `order` is not consulted here.
  const Plane& input = *job.sources[0];
  const Coefficients& c = job.coefficients[0];
  const Geometry geometry(input, job.rect);
  const RectF& rect = job.rect;
  const float scale = chroma ? 0.5f : 1;
  const PointF border = {job.offset.x * scale, job.offset.y * scale};
  // LaunchKernel is handed no tags, so the tag is set on the command buffer before the launch,
  // where a draw carries it in its call.
  device.GetGraphicsCmdBuf().SetJobTag(job_tag::kWarpFuse);
  return LaunchKernel<WarpFuseArguments>(
      device, chroma ? KernelId::WarpFuseUv : KernelId::WarpFuseY,
      {.input = {input, chroma ? kRg8Unorm : kR8Unorm},
       .output = {job.target, chroma ? kRg8Unorm : kR8Unorm},
       .matrix = {c[0], c[1], c[4], c[5]},
       .translation = {c[3], c[7]},
       .size = {geometry.Width(), geometry.Height()},
       .filterTable = {job.mask, kRgba32Float},
       .rect = {rect.left, rect.top, rect.right, rect.bottom},
       .inner = {rect.left + border.x, rect.top + border.y, rect.right - border.x, rect.bottom - border.y},
       .left = rect.left},
      KernelWorkSize(rect));
}

Status WarpFuseShader::RunWarpFuseYKernel(Device& device, const FuseJob& job) {
  return RunBorderFillKernel(device, false, job);
}

Status WarpFuseShader::RunWarpFuseUVKernel(Device& device, const FuseJob& job) {
  return RunBorderFillKernel(device, true, job);
}

Status WarpFuseShader::WarpFuseDemo(Device& device, ShaderId id, const FuseJob& job, uint32_t split, float zoom) {
  if (!ZYL_CHECK(HasAllFrames(job))) return Status::Fail;
  // A job that is not cropped keeps a zoom of 1. For a cropped one the default of 0.9 scales the
  // transforms, and a `zoom` of 0.95 then makes constant 21 equal to 0.855.
  const float cropZoom = job.cropped ? Tweak(device, "StabilizationDemoZoom", 0.9f) : 1;
  DrawCall call = FuseCall(id, job, {.zoom = cropZoom});
  call.constants.push_back(
      {20, Geometry(*job.sources[0], job.rect).IsLuma() ? 0.0f : 1.0f, std::bit_cast<float>(split)});
  call.constants.push_back({21, cropZoom * zoom});
  return Draw(device, id, call);
}

}  // namespace zyl
