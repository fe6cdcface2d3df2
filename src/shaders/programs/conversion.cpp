// The compute blit: bilinear copies, and conversions between YUV layouts and to RGB.
#include "shaders/kernels/conversion.h"

#include "shaders/programs/kernel.h"
#include "shaders/programs/transfer.h"
#include "shaders/programs/yuv.h"
#include "shaders/scaler_constants.h"

namespace zyl::programs {
namespace {

Float2 CentreOf(const Thread& t) { return ToFloat(t.Position()) + 0.5f; }
// Maps a row counted within the selection to its row in the whole frame: with `first` 1 and `step`
// 2, row 3 becomes row 7.
Int2 InFrame(Int2 position, RowSelection rows) { return {position.x, rows.first + rows.step * position.y}; }

// Filters a plane that has `density` texels for each of the mapping's, and stays inside the source rectangle.
Float4 SampleWithin(const Texture& plane, const BlitMapping& mapping, Float2 position, Float2 density = {1, 1},
                    RowSelection rows = {}) {
  // The half-texel inset keeps bilinear filtering from mixing in texels beyond the rectangle.
  // Rounding outwards keeps a chroma texel that the rectangle covers only in part: a high edge of
  // 101 at density 0.5 becomes 50.5, then 51, and the limit is 50.5, that texel's centre.
  const Float2 at = Clamp(position * density, Floor(mapping.low * density) + 0.5f, Ceil(mapping.high * density) - 0.5f);
  if (rows.step == 1) return plane.SampleAt(at);

  // The sampler would mix in the other field.
  const int above = ToInt(Floor(at.y - 0.5f));
  // Sampling at a row's centre leaves the sampler only the horizontal filtering; the vertical
  // blend is done below. For `at.y` 2.75 in the odd field, field rows 2 and 3 are read from frame
  // rows 5 and 7.
  const auto sampleRow = [&](int row) { return plane.SampleAt({at.x, ToFloat(InFrame({0, row}, rows).y) + 0.5f}); };
  // The example blends with weight 0.25. At the lower limit of the clamp the second row lies
  // outside the rectangle, but its weight is then 0.
  return Lerp(sampleRow(above), sampleRow(above + 1), Frac(at.y - 0.5f));
}

void CopyBlit(const Thread& t, const CopyBlitArguments<OnGpu>& a) {
  // The row selections of source and destination are independent, so a field can be spread into a
  // frame or taken out of one.
  a.dest.Store(InFrame(a.mapping.destOrigin + t.Position(), a.destRows),
               SampleWithin(a.source, a.mapping, a.mapping.SourceAt(CentreOf(t)), {1, 1}, a.sourceRows));
}
ZYL_KERNEL(CopyBlit, KernelId::CopyBlit);

// A texel of `pairs` spans two pixels and keeps chroma in its second and fourth components. The
// siting shift is in pixels, so it is added before the density halves the position.
Float2 PackedChroma(const Texture& pairs, const BlitMapping& mapping, Float2 position, RowSelection rows = {}) {
  const Float4 pair = SampleWithin(pairs, mapping, position + Float2{kLeftSited, 0}, {0.5f, 1}, rows);
  return {pair.y, pair.w};
}

// The first item of each 2 x 2 block of the destination also writes the block's chroma.
bool WritesChroma(const BlitMapping& mapping, Int2 pixel) { return pixel == Max(pixel & ~1, mapping.destOrigin); }

// Where that chroma sample lies in the source: by the block's left column, between its rows.
Float2 ChromaSite(const BlitMapping& mapping, Int2 pixel) {
  // Setting the low bit gives the block's middle whichever of its pixels writes: both (4, 6) and
  // (5, 6) yield (5, 7), and 7 is the boundary between rows 6 and 7.
  return mapping.SourceAt(ToFloat((pixel | 1) - mapping.destOrigin) - Float2{kLeftSited, 0});
}

void Yuy2ToNv12(const Thread& t, const Yuy2ToNv12Arguments<OnGpu>& a) {
  const KernelId id = KernelOf(t);
  // The odd kernel starts at row 1 and the even one at row 0, both in steps of two; the
  // progressive kernel takes each row. For a field, the mapping and the thread positions count
  // field rows.
  const RowSelection rows{.first = id == KernelId::Yuy2ToNv12Odd, .step = id == KernelId::Yuy2ToNv12 ? 1 : 2};
  const Int2 pixel = a.mapping.destOrigin + t.Position();
  a.luma.Store(InFrame(pixel, rows),
               SampleWithin(a.pixels, a.mapping, a.mapping.SourceAt(CentreOf(t)), {1, 1}, rows).x);

  // A block cut by the destination's edge is still written once: with the origin at (3, 2), pixel
  // (3, 2) writes for the block at (2, 2).
  if (!WritesChroma(a.mapping, pixel)) return;
  const Float2 chroma = PackedChroma(a.pairs, a.mapping, ChromaSite(a.mapping, pixel), rows);
  // Chroma is halved within the field and only then placed in the frame, so that the fields stay
  // apart: row 6 of the odd field has its luma in frame row 13 and its chroma in row 7.
  a.chroma.Store(InFrame(pixel / 2, rows), Join(chroma, Float2{}));
}
ZYL_KERNEL(Yuy2ToNv12, KernelId::Yuy2ToNv12, KernelId::Yuy2ToNv12Even, KernelId::Yuy2ToNv12Odd);

template <class Arguments>
void StoreRgb(const Thread& t, const Arguments& a, Float3 yuv) {
  // The matrix arrives as three separate rows, one for each output colour.
  const YuvToRgbConversion convert{{{a.red, a.green, a.blue}}, a.gamma};
  a.dest.Store(a.mapping.destOrigin + t.Position(), convert(yuv));
}

void Yuy2ToRgb(const Thread& t, const Yuy2ToRgbArguments<OnGpu>& a) {
  const Float2 position = a.mapping.SourceAt(CentreOf(t));
  StoreRgb(t, a, Join(SampleWithin(a.pixels, a.mapping, position).x, PackedChroma(a.pairs, a.mapping, position)));
}
ZYL_KERNEL(Yuy2ToRgb, KernelId::Yuy2ToRgb, KernelId::Yuy2ToRgbGamma);

void TwoPlaneToRgb(const Thread& t, const TwoPlaneToRgbArguments<OnGpu>& a) {
  const Float2 position = a.mapping.SourceAt(CentreOf(t));
  // Chroma has half the texels in both directions. The offset is taken relative to centred chroma,
  // for which halving the position is already exact.
  const Float2 chroma =
      SampleWithin(a.chroma, a.mapping, position + a.chromaOffset - kCentredChroma, {0.5f, 0.5f}).xy();
  StoreRgb(t, a, Join(SampleWithin(a.luma, a.mapping, position).x, chroma) * a.valueScale);
}
ZYL_KERNEL(TwoPlaneToRgb, KernelId::Nv12ToRgb, KernelId::Nv12ToRgbGamma, KernelId::P010ToRgb, KernelId::P010ToRgbGamma);

// The picture fades to black with its alpha. A chroma sample is that of its block's mean colour.
template <class Arguments, class Encode, class Quantise>
void StoreAsYuv(const Thread& t, const Arguments& a, Encode encode, Quantise quantise) {
  const Matrix3x4 matrix{{a.lumaRow, a.blueRow, a.redRow}};
  const auto yuvAt = [&](Int2 item) {
    const Float2 position = a.mapping.SourceAt(ToFloat(item) + 0.5f);
    // Alpha scales the encoded colour before the matrix, not the YUV after it, so the matrix's
    // offsets survive: alpha 0 gives the YUV of black.
    return matrix * (encode(SampleWithin(a.source, a.mapping, position).xyz() * a.valueScale) * a.alpha);
  };
  const Int2 pixel = a.mapping.destOrigin + t.Position();
  a.luma.Store(pixel, quantise(yuvAt(t.Position()).x));

  if (!WritesChroma(a.mapping, pixel)) return;
  // This can be -1 along an axis where the destination starts on an odd pixel; `SampleWithin` then
  // clamps the position to the source rectangle.
  const Int2 block = (pixel & ~1) - a.mapping.destOrigin;
  // The four pixels are computed anew, since their luma belongs to other threads. Averaging after
  // the matrix equals converting the mean encoded colour, because the matrix is affine.
  const Float3 mean = (yuvAt(block) + yuvAt(block + Int2{1, 0}) + yuvAt(block + Int2{0, 1}) + yuvAt(block + 1)) / 4.0f;
  a.chroma.Store(pixel / 2, {quantise(mean.y), quantise(mean.z)});
}

void RgbToNv12(const Thread& t, const RgbToNv12Arguments<OnGpu>& a) {
  StoreAsYuv(t, a, std::identity(), std::identity());
}
ZYL_KERNEL(RgbToNv12, KernelId::PcomRgb1Nv12);

void HdrRgbToNv12(const Thread& t, const HdrRgbToNv12Arguments<OnGpu>& a) {
  const Matrix3x4 primaries{{a.red, a.green, a.blue}};
  const auto encode = [&](Float3 rgb) {
    // The primaries are converted in linear light, between decoding and encoding, with the same
    // peak on both sides.
    return FromLinear(TransferFunction{a.destTransfer},
                      primaries * ToLinear(TransferFunction{a.sourceTransfer}, rgb, a.linearPeak), a.linearPeak);
  };
  constexpr float kTenBits = 1023;
  StoreAsYuv(t, a, encode, [&](float value) {
    // Rounds to a ten-bit code before undoing the scale that readers of P010 apply: 0.25 becomes
    // 255.75, then code 256. Other formats are left to the image's own rounding.
    return a.isP010 ? Round(Saturate(value) * kTenBits) / kTenBits / kP010ValueScale : value;
  });
}
ZYL_KERNEL(HdrRgbToNv12, KernelId::PcomHdrRgb1Nv12);

// A pixel of the destination holds its luma, and U or V of its pair.
void Nv12ToYuy2(const Thread& t, const Nv12ToYuy2Arguments<OnGpu>& a) {
  // Extrapolates the picture's corner from two sample points, where chroma's lies half a step
  // beyond luma's. With a step of 0.01, luma at 0.005 and chroma at 0.01 give a corner of 0, and
  // the first pixel's centre is 0.005 again.
  const Float2 corner = 2.0f * Float2{a.lumaX, a.lumaY} - Float2{a.chromaX, a.chromaY};
  const Float2 step{a.stepX, a.stepY};
  const Int2 pixel = Int2{a.destX, a.destY} + t.Position();
  // Parity comes from the destination column, not the thread, so an odd `destX` starts with the
  // pair's second component.
  const int isSecond = pixel.x & 1;
  // Both pixels of a pair sample chroma at their common border: from an even `destX`, threads 0
  // and 1 have centres 0.5 and 1.5, and both give 1. The row is the pixel's own, as chroma here is
  // halved only horizontally.
  const Float2 pairCentre = CentreOf(t) + Float2{0.5f - ToFloat(isSecond), 0};
  a.dest.Store(pixel,
               {a.luma.Sample(corner + step * CentreOf(t)).x, a.chroma.Sample(corner + step * pairCentre)[isSecond]});
}
ZYL_KERNEL(Nv12ToYuy2, KernelId::Nv12ToYuy2);

}  // namespace
}  // namespace zyl::programs
