/*
 * Turns one composition pass into a single draw call: it picks a pixel program, binds textures and
 * targets, and lays out the constant registers that the program reads. RunShader drives the steps,
 * and most of them branch on the stack of layers that DescribeComposition gives for the operation.
 * It expects the vertices to be in the buffer already, as RunAlone arranges for the two blit
 * conversions. Inputs are walked in the same order for textures, constants and texture
 * coordinates, and that shared order ties them together.
 */
#include "vp/compositor/pelvar/pelvar_pcom_program.h"

#include <algorithm>

#include "gpu/launch.h"
#include "vp/compositor/pelvar/vertex_buffer.h"
#include "vp/compositor/rectangles.h"
#include "vp/filters/base/draw_constants.h"

namespace zyl::PelvarPcomProgram {
namespace {

using enum Channel;
using enum ShaderId;
using Layer = Composition::Layer;
using Output = Composition::Output;
namespace reg = composition_register;

constexpr Swizzle kLuma = {X, Zero, Zero, Zero};
constexpr Swizzle kPlanarCrCb = {Y, X, Zero, Zero};
// Read as four bytes, a packed texel spans two pixels, with Cb in its second byte and Cr in its
// fourth. Programs want Cr first, hence W before Y.
constexpr Swizzle kPackedCrCb = {W, Y, Zero, Zero};

// Takes the lowest byte only, so callers shift a packed colour down and need not mask it: 0x80
// gives 128 / 255, about 0.502.
float Unit(uint32_t byte) { return static_cast<float>(byte & 0xFF) / 255; }

ShaderId ChooseShader(const PcomOutput& output, const PcomPass& pass, const Composition& stack, GammaCurve gamma) {
  const auto* video = std::ranges::find_if(pass.inputs, &PcomInput::isVideo);
  if (video == pass.inputs.end()) return pass.operation;
  if (stack.output == Output::Rgb) {
    // The gamma-free variant is taken only while the curve is off, and never when packed video is
    // the bottom layer.
    const bool packedAtBottom = stack.layers[0] == Layer::Video && video->IsPacked();
    return gamma.IsOff() && !packedAtBottom ? GammaFreeVariant(pass.operation) : pass.operation;
  }
  // Only the first video is compared. When its colour space is already that of the output, its YUV
  // needs no conversion; otherwise the two operations below switch to a converting program, and
  // others keep their own.
  if (video->matrix->colorSpace == output.colors.toRgb.colorSpace) return pass.operation;
  if (pass.operation == ComposeVideoToAyuv) return ComposeVideoConvertedToAyuv;
  return pass.operation == ComposeVideoToNv12 ? ComposeVideoConvertedToNv12 : pass.operation;
}

JobTagList JobTagsOf(const PcomPass& pass) {
  if (pass.operation == ComposeVideo) return {job_tag::kComposeRgb};
  if (pass.operation == ComposeVideoToAyuv || (pass.operation == ComposeVideoToNv12 && pass.inputs[0].IsPacked()))
    return {job_tag::kComposeYuv};
  return {};
}

// Both video layouts show a program Y in one texture, and Cr and Cb in the next. Graphics are shown blue first. A
// ten-bit target read back holds ten-bit data, whatever the format of the surface it lies in (the ring's buffers are
// 8-bit AYUV surfaces).
Status AddTextures(const PcomInput& input, const PcomOutput& output, Output kind, DrawCall& call) {
  const Plane* first = input.surface->GetPlane(0, input.sample);
  if (!first) return Status::Fail;
  // This test must come before the others: a target read back is not video, and would otherwise be
  // bound in its surface's own format.
  if (kind == Output::Ayuv && input.surface == &output.surface) {
    call.textures.push_back(Bilinear(*first, PlaneFormat::Rgb10A2, kSwizzleXyzw));
  } else if (!input.isVideo) {
    const Swizzle swizzle = IsRedFirst(input.surface->GetFormat()) ? kSwizzleZyxw : kSwizzleXyzw;
    call.textures.push_back(Bilinear(*first, PlaneFormat::None, swizzle));
  } else if (input.IsPacked()) {
    // The same plane is bound twice. Two-byte texels give each pixel its own luma in the first
    // byte, while four-byte texels give the chroma that a pair of pixels shares.
    call.textures.push_back(Bilinear(*first, PlaneFormat::Rg8, kLuma));
    call.textures.push_back(Bilinear(*first, PlaneFormat::Rgba8, kPackedCrCb));
  } else {
    const Plane* chroma = input.surface->GetPlane(1, input.sample);
    if (!chroma) return Status::Fail;
    call.textures.push_back(Bilinear(*first, PlaneFormat::None, kLuma));
    call.textures.push_back(Bilinear(*chroma, PlaneFormat::None, kPlanarCrCb));
  }
  return Status::Ok;
}

Status AddTargets(const PcomOutput& output, Output kind, DrawCall& call) {
  const Surface& surface = output.surface;
  if (kind == Output::Nv12) {
    // One drawn pixel covers a block of two by two. Each luma target takes one row of the block,
    // since the fields hold alternate rows, and its two channels are two neighbouring pixels. The
    // third target takes the block's single chroma pair.
    for (const Plane* plane : {surface.GetPlane(0, SampleIndex::TopField),
                               surface.GetPlane(0, SampleIndex::BottomField), surface.GetPlane(1)}) {
      if (!plane) return Status::Fail;
      call.targets.push_back({*plane, PlaneFormat::Rg8, ChannelOrder::Rgba, NumberType::Unorm});
    }
  } else if (kind == Output::Ayuv) {
    call.targets = {{*surface.GetPlane(), PlaneFormat::Rgb10A2, ChannelOrder::Rgba, NumberType::Unorm}};
  } else {
    const ChannelOrder order = IsRedFirst(output.format) ? ChannelOrder::Bgra : ChannelOrder::Rgba;
    call.targets = {{*surface.GetPlane(), GetFirstPlaneFormat(output.format), order}};
  }
  return Status::Ok;
}

// From one pixel of the output to its neighbours, in an input's coordinates: du/dx, dv/dy, dv/dx and du/dy.
ShaderConstant StepOf(uint32_t index, const PcomInput& input, const RectF& dest) {
  // The scale follows the source's axes, so a turn only decides which slot and sign each step
  // gets. For a 1920-wide surface shown at half size, scale.x is 2 and a is 2 / 1920. After one
  // clockwise quarter turn, going right on the output goes up in the source (-b), and going down
  // goes right (a).
  const PointF scale = InputScale(input, dest);
  const float a = scale.x * static_cast<float>(1.0 / input.surface->GetWidth());
  const float b = scale.y * static_cast<float>(1.0 / input.surface->GetHeight());
  switch (QuarterTurns(input.rotation)) {
    case 1: return {index, 0, 0, -b, a};
    case 2: return {index, -a, -b, 0, 0};
    case 3: return {index, 0, 0, b, -a};
    default: return {index, a, b, 0, 0};
  }
}

// In the coordinates of the input's texture coordinate sets.
ShaderConstant SourceOf(uint32_t index, const PcomInput& input) {
  const RectF whole = input.surface->GetRect();
  const RectF& shown = input.shown;
  // Dividing by the surface's extent normalises the edges: 480 to 1440 of a 1920-wide surface
  // becomes 0.25 to 0.75.
  return {index, shown.left / whole.right, shown.top / whole.bottom, shown.right / whole.right,
          shown.bottom / whole.bottom};
}

// A video over another layer has a register of its own, with its key. The other opacities share one.
void AddLayerConstants(const PcomPass& pass, const Composition& stack, ShaderConstants& constants) {
  const bool hasBackground = stack.layers[0] == Layer::Background;
  if (const uint32_t color = pass.fillColor; hasBackground)
    constants.push_back({reg::kBackground, Unit(color), Unit(color >> 8), Unit(color >> 16), Unit(color >> 24)});

  FixedList<float, 4> opacities;
  uint32_t matrixRegister = reg::kVideoMatrices;
  for (const PcomInput& input : pass.inputs) {
    // A video at the very bottom has nothing to be keyed against, so its opacity joins the shared
    // list. For main video, sub-video and graphics without a background, the sub-video gets
    // kUpperVideo, and the list holds the main video's opacity, then that of the graphics.
    if (input.isVideo && (hasBackground || &input != pass.inputs.begin())) {
      constants.push_back({reg::kUpperVideo, 1, Unit(pass.lumaKey.low), Unit(pass.lumaKey.high), Unit(input.alpha)});
    } else {
      opacities.push_back(Unit(input.alpha));
    }
    if (!input.isVideo) continue;
    AppendMatrixRows(constants, matrixRegister, input.matrix->GetShaderConstants());
    // A matrix fills three registers, one for each row, so a second video's matrix starts three
    // further on.
    matrixRegister += 3;
  }
  if (!opacities.empty())
    constants.push_back({reg::kOpacities, opacities[0], opacities[1], opacities[2], opacities[3]});
}

Status RunAlone(Device& device, WorkSurface& vertexBuffer, const PcomOutput& output, const PcomPass& pass) {
  constexpr uint32_t kFirstVertices[] = {0};
  if (!output.surface.GetPlane()) return Status::Fail;
  ZYL_TRY(UpdateVertexBuffer(device, vertexBuffer, output.surface, {&pass, 1}));
  // The buffer was filled from this one pass, so its rectangle begins at vertex 0.
  return RunShader(device, output, pass,
                   {vertexBuffer.Get(), kVerticesPerRectangle, kPelvarVertexDwords, kFirstVertices});
}

PcomPass PassOf(ShaderId operation, const Conversion& conversion, bool isVideo) {
  PcomPass pass;
  pass.operation = operation;
  pass.dest = conversion.dstRect;
  // The pass keeps pointers into the conversion, which must therefore outlive the draw.
  pass.inputs = {{.surface = &conversion.src,
                  .isVideo = isVideo,
                  .source = conversion.srcRect,
                  .shown = conversion.srcRect,
                  .alpha = conversion.alpha,
                  .matrix = &conversion.matrix}};
  return pass;
}

}  // namespace

Status RunShader(Device& device, const PcomOutput& output, const PcomPass& pass, const RectangleList& rectangles) {
  // A pass with an unknown video layout is skipped and still reported as Ok, so it does not stop
  // the caller.
  if (!pass.HasKnownVideoLayouts()) return Status::Ok;
  const Composition stack = *DescribeComposition(pass.operation);
  const GammaCurve curve = GammaCurve::Of(device);
  const ShaderId id = ChooseShader(output, pass, stack, curve);

  DrawCall call{.jobTags = JobTagsOf(pass), .rectangles = rectangles};
  // Video adds two textures and graphics one, matching the coordinate sets that the vertex buffer
  // fills for each input. Changing the order here means changing it there too.
  for (const PcomInput& input : pass.inputs) ZYL_TRY(AddTextures(input, output, stack.output, call));
  ZYL_TRY(AddTargets(output, stack.output, call));

  AddLayerConstants(pass, stack, call.constants);
  const bool converts = DescribeComposition(id)->convertsColorSpace;
  // Numbers count from 1 at ComposeVideo. A converting program passes its own number, but a
  // gamma-free variant passes that of the operation it stands in for.
  const uint32_t number = Number(converts ? id : pass.operation) - Number(ComposeVideo) + 1;
  // Graphics alone, not blended over the output, get a zero curve whatever the device has set.
  const bool takesGamma = stack.overOutput || std::ranges::any_of(pass.inputs, &PcomInput::isVideo);
  const GammaCurve gamma = takesGamma ? curve : GammaCurve{0, 0};
  call.constants.push_back({reg::kProgram, static_cast<float>(number), gamma.exponent, gamma.toeSlope, 0});

  if (converts || stack.output == Output::Nv12)
    AppendMatrixRows(call.constants, reg::kOutputMatrix, RowsToYuv(output.colors.fromRgb));
  // Only NV12 programs need steps, because they work out several output pixels in one go. The
  // output test sits in the loop condition, so other outputs add none.
  for (uint32_t k = 0; stack.output == Output::Nv12 && k < pass.inputs.size(); ++k)
    call.constants.push_back(StepOf(reg::kSteps + k, pass.inputs[k], pass.dest));
  for (uint32_t k = 0; k < pass.inputs.size(); ++k)
    call.constants.push_back(SourceOf(reg::kSources + k, pass.inputs[k]));
  return Draw(device, id, call);
}

Status Run160(Device& device, WorkSurface& vertexBuffer, const Conversion& conversion) {
  // Default colours suffice here, since ChooseShader does not look at them for an RGB output. The
  // conversion's matrix travels with the video input instead.
  const PcomOutputColors colors;
  return RunAlone(device, vertexBuffer, {conversion.dst, SurfaceFormatId::Xrgb8888, colors},
                  PassOf(ComposeVideo, conversion, /*isVideo=*/true));
}

Status Run262(Device& device, WorkSurface& vertexBuffer, const Conversion& conversion) {
  // Here the matrix acts on the output. PassOf hands it to the input as well, but
  // AddLayerConstants ignores the matrix of an input that is not video.
  const PcomOutputColors colors{.fromRgb = conversion.matrix};
  return RunAlone(device, vertexBuffer, {conversion.dst, SurfaceFormatId::Nv12, colors},
                  PassOf(ComposeGraphicsToNv12, conversion, /*isVideo=*/false));
}

}  // namespace zyl::PelvarPcomProgram
