/*
 * Turns a pass into the block of values that its kernel's arguments are cut from. Values fills the
 * fields common to the pass, then places each layer, and only then adds the NV12 or the
 * high-dynamic-range part. That order matters, because both later parts amend the layer values
 * already written. Placement is worked out on the processor as a start point and a step, in
 * fractions of the source plane, along the source's own axes.
 */
#include "vp/compositor/moravel/routine_values.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/adapter/chip_family.h"
#include "vp/compositor/rectangles.h"

namespace zyl {
namespace {

using enum SurfaceFormatId;
using Output = CompositionRoutine::Output;
using Rows = CompositionValues::Rows;

// 10,000 cd/m², the top of the PQ curve, in the floating-point formats' unit of 80 cd/m².
constexpr float kHdrScale = 125;
constexpr auto kLinear = static_cast<int32_t>(TransferFunction::Linear);

// The twelve floats are three rows of four, so the bits can be taken over unchanged. The fourth of
// each row is its offset.
Rows ToRows(const std::array<float, 12>& constants) { return std::bit_cast<Rows>(constants); }
Rows ToRows(const Matrix3x3& m) { return {{{m[0], m[1], m[2], 0}, {m[3], m[4], m[5], 0}, {m[6], m[7], m[8], 0}}}; }

// Clears the constant that each row adds and leaves the nine coefficients alone.
void DropOffsets(Rows& rows) {
  for (Float4& row : rows) row.w = 0;
}

bool IsP010(const Surface& surface) { return surface.GetFormat() == P010; }

// Placement

struct Placement {
  Float2 turnedSize;  // the destination's, along the source's axes
  Float2 planeSize;
  Float2 first;  // the centre of the first source pixel
  // The source step for one destination pixel, as a fraction of the plane. It is negative on an
  // axis where the source is mirrored.
  Float2 scaler;
  Int2 turn;
  Int2 startCorner;
};

Placement Place(const PcomInput& input, const RectF& dest, bool widthInPairs) {
  // Indexed by quarter turns. The pairs equal the sine and cosine of minus 0, 90, 180 and 270
  // degrees.
  constexpr Int2 kTurns[] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  // A 1 means that the walk along that source axis starts from the far end, so a half turn has it
  // on both axes.
  constexpr Int2 kStartCorners[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const Plane& plane = *input.surface->GetPlane();
  // A packed plane's width counts pairs of pixels. It is doubled to count single pixels unless the
  // caller wants pairs: a plane 960 wide becomes 1920.
  const uint32_t width = plane.GetWidth() * (input.IsPacked() && !widthInPairs ? 2 : 1);
  const Float2 planeSize{static_cast<float>(width), static_cast<float>(plane.GetHeight())};

  const Float2 size{static_cast<float>(Truncate(dest.Width())), static_cast<float>(Truncate(dest.Height()))};
  // After a quarter or three-quarter turn, the destination's height runs along the source's width.
  const Float2 turnedSize = SwapsAxes(input.rotation) ? size.yx() : size;
  const RectF& source = input.source;
  // Half a pixel towards the inside of the source. The sign follows the extent, so a source
  // mirrored from 1920 to 0 starts at 1919.5 and not outside the plane at 1920.5.
  const Float2 inward{std::copysign(0.5f, source.Width()), std::copysign(0.5f, source.Height())};
  // For a full source 1920 wide drawn 960 wide, first.x is 0.5 / 1920 and scaler.x is 1 / 960,
  // which is two source pixels for each step.
  return {.turnedSize = turnedSize,
          .planeSize = planeSize,
          .first = (Float2{source.left, source.top} + inward) / planeSize,
          .scaler = 1.0f / turnedSize * Float2{source.Width(), source.Height()} / planeSize,
          .turn = kTurns[QuarterTurns(input.rotation)],
          .startCorner = kStartCorners[QuarterTurns(input.rotation)]};
}

CompositionValues::Layer LayerValuesOf(const PcomInput& input, const Placement& place, uint32_t chipFamily) {
  // The starting step on each axis: 0, or the last pixel when walking backward. With a turned
  // width of 960 that is 959, and the offset becomes 959 steps past the first pixel's centre.
  const Float2 start =
      Map([](int32_t backward, float size) { return backward ? size - 1 : 0; }, place.startCorner, place.turnedSize);
  const SurfaceFormatId format = input.surface->GetFormat();
  CompositionValues::Layer layer{.alpha = static_cast<float>(input.alpha) / 255,
                                 .offset = start * place.scaler + place.first,
                                 .scaler = place.scaler,
                                 .turn = place.turn,
                                 .csc = ToRows(input.matrix->GetShaderConstants()),
                                 .twist = ToRows(*input.twist),
                                 .transfer = static_cast<int32_t>(input.matrix->transfer),
                                 .isP010 = IsP010(*input.surface)};
  // The two flag cases name different formats, so neither can overwrite the other. The signed one
  // applies to a single chip family.
  if (IsAnyOf(format, Argb8888Srgb, Xrgb8888Srgb, Abgr8888Srgb)) layer.flag = CompositionValues::kSrgbFlag;
  if (format == Abgr8888Sint && chipFamily == family::kLussen) layer.flag = CompositionValues::kSignedFlag;
  return layer;
}

// Needs the layer values to be in place, since it amends layer 0. Only the first input is used,
// because SelectRoutine gives NV12 routines to single-video passes alone.
void AddNv12Values(const RoutineCall& call, CompositionValues& values) {
  const PcomInput& input = call.pass.inputs[0];
  const RectF& dest = call.pass.dest;
  const Placement place = Place(input, dest, /*widthInPairs=*/false);
  const Float2 origin{input.source.left, input.source.top};
  const CscMatrix& fromRgb = call.output.colors.fromRgb;
  const bool direct = call.routine.output == Output::Nv12Direct;

  CompositionValues::ToNv12& out = values.toNv12;
  // Here ratio is in source pixels for each destination pixel, not in fractions of the plane: 1920
  // onto 960 gives 2. The chroma start lies one luma pixel past the origin, the middle of a sample
  // two luma pixels wide.
  out = {.outCsc = ToRows(direct ? fromRgb.GetShaderConstants() : RowsToYuv(fromRgb)),
         .dstSize = {Truncate(dest.Width()), Truncate(dest.Height())},
         .turnedSize = place.turnedSize,
         .firstLuma = place.first,
         .firstChroma = origin / place.planeSize + 1.0f / place.planeSize,
         .startCorner = place.startCorner,
         .sampleType = static_cast<int32_t>(input.sample),
         .srcPos = origin,
         .ratio = Float2{input.source.Width(), input.source.Height()} / place.turnedSize,
         .dstCositing = static_cast<int32_t>(call.output.surface.Traits().chromaSiting),
         .dstIsP010 = IsP010(call.output.surface)};

  CompositionValues::Layer& video = values.layers[0];
  if (direct && video.isP010 && out.dstIsP010) video.isP010 = out.dstIsP010 = 0;  // nothing to convert
  // On the way through RGB, a P010 side keeps its isP010 flag but hands over its matrix without
  // offsets. Each side is decided on its own.
  if (!direct && video.isP010) DropOffsets(video.csc);
  if (!direct && out.dstIsP010) DropOffsets(out.outCsc);
}

// High dynamic range

// The element formats of a pass's planes, by which the kernels accept it and scale its light.
struct HdrFormats {
  // Video planes are left out of the graphics list, so graphics[0] is the lowest graphics plane
  // even when a video lies under it.
  explicit HdrFormats(const RoutineCall& call) : output(call.output.surface.GetPlane()->GetFormat()) {
    for (const PcomInput& input : call.pass.inputs) {
      if (!input.isVideo) graphics.push_back(input.surface->GetPlane()->GetFormat());
      hasPqVideo |= IsPq(input);
    }
  }

  static bool IsPq(const PcomInput& input) {
    return IsP010(*input.surface) && input.matrix->transfer == TransferFunction::Pq;
  }
  static bool IsKnown(PlaneFormat format) { return IsAnyOf(format, PlaneFormat::Rgba8, PlaneFormat::Rgba16Float); }

  PlaneFormat output;
  FixedList<PlaneFormat, 2> graphics;
  bool hasPqVideo = false;
};

bool Accepts(const CompositionRoutine& routine, const HdrFormats& formats) {
  const bool knownOutput = HdrFormats::IsKnown(formats.output);
  // Without graphics, only a PQ video needs an output format that the kernels know.
  if (formats.graphics.empty()) return knownOutput || !formats.hasPqVideo;

  const bool knownFirst = HdrFormats::IsKnown(formats.graphics[0]);
  if (formats.graphics.size() == 1)
    return knownOutput && (knownFirst || routine.hdrKernel == KernelId::PcomHdrMainNv12SvNv12Rgb1);

  // With two graphics planes the first must be known. An unknown output is then refused only if
  // both planes are float and the routine has a video, but no PQ one.
  const bool bothFloat = std::ranges::count(formats.graphics, PlaneFormat::Rgba16Float) == 2;
  return knownFirst && (knownOutput || !bothFloat || routine.CountVideos() == 0 || formats.hasPqVideo);
}

float NormFactorOf(const CompositionRoutine& routine, const HdrFormats& formats, const PcomInput& input) {
  const auto& graphics = formats.graphics;
  if (!input.isVideo) {
    // Graphics are scaled only from half float down to an eight-bit output, and only if the last
    // graphics plane has a known format.
    const bool narrows =
        input.surface->GetPlane()->GetFormat() == PlaneFormat::Rgba16Float && formats.output == PlaneFormat::Rgba8;
    return narrows && HdrFormats::IsKnown(graphics.back()) ? kHdrScale : 1;
  }
  if (!HdrFormats::IsPq(input) || formats.output != PlaneFormat::Rgba16Float) return 1;
  // A PQ video on a half-float output gets 125, with two exceptions that keep 1: two graphics
  // planes of different formats, and a background with one graphics plane that is not Rgba8.
  if (graphics.size() == 2) return graphics[0] == graphics[1] ? kHdrScale : 1;
  return routine.background && !graphics.empty() && graphics[0] != PlaneFormat::Rgba8 ? 1 : kHdrScale;
}

// A lone BT.709 video that already has the output's curve is passed through as if both were linear.
bool KeepsCurve(const RoutineCall& call) {
  using enum ColorSpaceId;
  if (call.routine.hdrKernel != KernelId::PcomHdrVideoNv12) return false;
  const CscMatrix& video = *call.pass.inputs[0].matrix;
  const CscMatrix& output = call.output.colors.fromRgb;
  return video.transfer == output.transfer &&
         IsAnyOf(video.colorSpace, Bt709Full, Bt709Studio, Bt709Full10Bit, Bt709Studio10Bit) &&
         IsAnyOf(output.colorSpace, RgbToBt709Full, RgbToBt709Studio, RgbToBt709Studio10Bit, RgbToBt709Full10Bit);
}

// Amends the layers that Values has already filled, or returns false before touching them when the
// formats are refused.
bool AddHdrValues(const RoutineCall& call, CompositionValues& values) {
  const HdrFormats formats(call);
  if (!Accepts(call.routine, formats)) return false;

  // Reversing the three rows swaps the first and third result channels, to suit an output that is
  // viewed in Rgba order.
  const auto order = [&](Rows& rows) {
    if (call.DestOrder() == cl::ChannelOrder::Rgba) std::ranges::reverse(rows);
  };
  values.backgroundTwist = ToRows(kIdentity3x3);
  values.backgroundTransfer = kLinear;
  order(values.backgroundTwist);
  for (size_t k = 0; k < call.pass.inputs.size(); ++k) {
    CompositionValues::Layer& layer = values.layers[k];
    layer.normFactor = NormFactorOf(call.routine, formats, call.pass.inputs[k]);
    if (layer.isP010) DropOffsets(layer.csc);
    order(layer.csc);
    order(layer.twist);
  }
  // The first layer takes the last layer's turn. The count is tested because a pass with only a
  // background has no inputs, and count - 1 would wrap around.
  if (const size_t count = call.pass.inputs.size()) values.layers[0].turn = values.layers[count - 1].turn;
  // Must come after the matrices' own curves have been stored, since it replaces them.
  if (KeepsCurve(call)) values.layers[0].transfer = values.outputTransfer = kLinear;
  return true;
}

}  // namespace

// Judged by surface format alone, so a P010 video with an ordinary curve counts too.
bool RoutineCall::IsHdr() const {
  const auto isDeep = [](const Surface& surface) { return IsAnyOf(surface.GetFormat(), P010, R16G16B16A16F); };
  return isDeep(output.surface) ||
         std::ranges::any_of(pass.inputs, [&](auto& input) { return isDeep(*input.surface); });
}

// The kernels put blue in the first channel. Red-first eight-bit outputs are therefore viewed as
// Bgra, which sends that channel to the third byte.
cl::ChannelOrder RoutineCall::DestOrder() const {
  return IsAnyOf(output.format, Abgr8888, Abgr8888Srgb) ? cl::ChannelOrder::Bgra : cl::ChannelOrder::Rgba;
}

std::optional<CompositionValues> RoutineCall::Values(uint32_t chipFamily, GammaCurve gamma) const {
  CompositionValues values;
  values.dstPos = {Truncate(pass.dest.left), Truncate(pass.dest.top)};
  values.background = pass.fillColor;
  values.gamma = gamma.exponent;
  values.approxGamma = gamma.toeSlope;
  // The key is switched on by any range other than the default one. Its limits go from 0–255 to
  // 0–1 below.
  values.lumaFlag = pass.lumaKey != LumaKeyRange{};
  values.lumaKey = Float2{static_cast<float>(pass.lumaKey.low), static_cast<float>(pass.lumaKey.high)} / 255.0f;
  values.outputTransfer = static_cast<int32_t>(output.colors.fromRgb.transfer);

  for (size_t k = 0; k < pass.inputs.size(); ++k) {
    const PcomInput& input = pass.inputs[k];
    values.layers[k] = LayerValuesOf(input, Place(input, pass.dest, routine.MixesVideoLayouts()), chipFamily);
  }

  // An NV12 or P010 output takes this branch even when IsHdr is true, so the format checks of
  // AddHdrValues apply to RGB outputs only.
  if (routine.output != Output::Rgb) {
    AddNv12Values(*this, values);
  } else if (IsHdr() && !AddHdrValues(*this, values)) {
    return std::nullopt;
  }
  return values;
}

}  // namespace zyl
