// The polyphase scalers of two-plane YUV, into the same or into RGB: compute programs, and three kernels.
#include "shaders/kernels/scaling.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/polyphase.h"
#include "shaders/programs/yuv.h"

namespace zyl::programs {
namespace {

using enum ShaderId;

// The launch binds chroma in the slot before luma, the reverse of the order in which images are
// written.
constexpr int kChromaTexture = 0;
constexpr int kLumaTexture = 1;

// Rows and columns share one bank, so a program that uses this needs one table at most.
SeparableFilter BothWays(const FilterBank& bank) { return {bank, bank}; }

// One launch of a compute program.
struct Scaler {
  explicit Scaler(const Launch& launch);

  Tile TileOf(const Group& group) const { return Tile::Of(group, tileSize, constants.dest); }

  // Not a plain copy of the launch's values: `ChooseFilters` may replace the source size and the
  // ratio.
  ScalerConstants constants;
  // Destination pixels that a group makes. It is declared after `constants` because its
  // initialiser reads them, and `ChooseFilters` then adjusts it.
  Int2 tileSize;
  // A resampler whose `filter` is left unset samples bilinearly.
  Resampler luma;
  Resampler chroma;    // at the luma's pixels
  int tableCount = 0;  // of the program's buffers; a colour matrix comes after them

 private:
  void ChooseFilters(const Launch& launch);
  void LoadLongFilter(const Launch& launch, int verticalTaps, float overshoot);
};

Scaler::Scaler(const Launch& launch)
    : constants(ScalerConstants::Unpack(launch.Id(), launch.Table(), launch.Constants<ScalerConstants::Words>(1))),
      tileSize(launch.GroupSize().xy() * Int2{constants.columnsPerThread, constants.rowsPerThread}) {
  // This has to precede the stretches: for the half-size program it overwrites the source size and
  // the ratio, which `Stretch::Between` reads below.
  ChooseFilters(launch);
  luma.source = launch.Tex(kLumaTexture);
  luma.stretch = Stretch::Between(constants.source, constants.dest, constants.ratio, constants.flip);
  chroma.source = launch.Tex(kChromaTexture);
  chroma.stretch = luma.stretch.FromChroma(constants.chromaOffset);
}

void Scaler::ChooseFilters(const Launch& launch) {
  switch (const ShaderId id = launch.Id()) {
    case ScaleNv12Half:
      // Cubic convolution stretched over two texels, cut to its four middle taps. A group's last column only loads.
      constants.source.size = constants.dest.size * 2;
      // At two texels to a pixel, a pixel's centre falls midway between two texels: pixel 0 is
      // centred on 1.0, between the texel centres 0.5 and 1.5. That selects the second phase
      // below, whose weights 0.104, 0.396, 0.396 and 0.104 add up to 1; the first phase would pass
      // a texel unchanged.
      constants.ratio = {2, 2};
      tileSize.x -= 1;
      luma.filter = BothWays({.taps = 4, .phases = 2, .weights = {0, 1, 0, 0, 0.104f, 0.396f, 0.396f, 0.104f}});
      break;
    case ScaleNv12Taps4x4:
    // One table serves luma in both directions and chroma stays bilinear. The count ends at 1, so
    // the colour matrix is looked for in buffer 1.
    case ScaleToRgbTaps4x4: luma.filter = BothWays(FilterBank::Load(launch.Buf(tableCount++), 4, kFinePhases)); break;
    case ScaleNv12Taps8x4:
    case ScaleToRgbTaps8x4:
    case ScaleNv12Taps8x8:
    case ScaleToRgbTaps8x8:
      // Only the vertical tap count follows from the program; the horizontal one comes from the
      // constants. The permitted overshoot is a power of two: a `ringingShift` of 2 gives 0.25.
      LoadLongFilter(launch, id == ScaleNv12Taps8x4 || id == ScaleToRgbTaps8x4 ? 4 : 8,
                     std::ldexp(1.0f, -constants.ringingShift));
      // Must follow `LoadLongFilter`, which sets the count to 2. Chroma then takes buffer 2 and
      // the matrix buffer 3; in the other order chroma would read luma's horizontal table and the
      // count would fall back to 2.
      chroma.filter = BothWays(FilterBank::Load(launch.Buf(tableCount++), 4, kCoarsePhases));
      break;
    // Adapts to the content by an anti-ringing clamp: all eight taps in texture, no overshoot at an edge.
    case ScaleNv12Adaptive:
    case ScaleToRgbAdaptive: LoadLongFilter(launch, 8, 0); break;
    // Bilinear, 2 x 2 pixels to a thread.
    default: tileSize *= 2; break;
  }
}

void Scaler::LoadLongFilter(const Launch& launch, int verticalTaps, float overshoot) {
  luma.filter = {FilterBank::Load(launch.Buf(0), constants.horizontalTaps, kCoarsePhases),
                 FilterBank::Load(launch.Buf(1), verticalTaps, kCoarsePhases)};
  // Comes after the assignment above, which creates the filter that this line dereferences.
  luma.filter->horizontal.overshoot = luma.filter->vertical.overshoot = overshoot;
  tableCount = 2;
}

auto ScaleToTwoPlanes(const Launch& launch) {
  Scaler scaler(launch);
  // The constructor leaves chroma mapped at luma's pixels, as RGB output needs. Here the
  // destination has a chroma plane of its own, so the mapping is changed to that plane's samples
  // before the scaler is captured.
  scaler.chroma.stretch = scaler.chroma.stretch.IntoChroma(scaler.constants.chromaOffset);
  return [scaler](const Group& g) {
    const Tile tile = scaler.TileOf(g);
    scaler.luma.RunInto<float>(g.Img(0), tile);
    // The chroma tile is derived from the luma tile, so one group writes matching parts of both
    // planes.
    scaler.chroma.RunInto<Float2>(g.Img(1), tile.Chroma(scaler.constants.dest));
  };
}
ZYL_PROGRAM(ScaleToTwoPlanes, IdRange{ScaleNv12Adaptive, ScaleNv12Taps2x2}, ScaleNv12Half);

// Both planes are resampled to one value per destination pixel of the tile, in the same order, so
// one index joins a luma value with its chroma. `valueScale` is applied before the matrix, whose
// offsets expect scaled values.
void ScaleAndConvert(const Resampler& luma, const Resampler& chroma, const Tile& tile, const Image& dest,
                     const YuvToRgbConversion& convert, float valueScale = 1) {
  const std::vector<float> y = luma.Run<float>(tile);
  const std::vector<Float2> uv = chroma.Run<Float2>(tile);
  tile.ForEachPixel(
      [&](Int2 pixel, size_t index) { dest.Store(pixel, convert(Join(y[index], uv[index]) * valueScale)); });
}

auto ScaleToRgb(const Launch& launch) {
  const Scaler scaler(launch);
  // Reads the count that the constructor left, since the matrix's buffer depends on how many
  // tables the program has.
  const YuvToRgbConversion convert{launch.Buf(scaler.tableCount).Load<Matrix3x4>(0), scaler.constants.inverseGamma};
  return [=](const Group& g) { ScaleAndConvert(scaler.luma, scaler.chroma, scaler.TileOf(g), g.Img(0), convert); };
}
ZYL_PROGRAM(ScaleToRgb, IdRange{ScaleToRgbAdaptive, ScaleToRgbTaps2x2});

PixelArea AreaOf(Int4 area) { return {area.xy(), area.zw()}; }

template <class Arguments>
Stretch StretchOf(const Arguments& a) {
  return Stretch::Between(AreaOf(a.sourceArea), AreaOf(a.destArea), a.ratio, a.flip);
}

template <class Arguments>
Tile TileOf(const Group& group, const Arguments& a) {
  // A thread makes one column and `rowsPerThread` rows: with 8 x 8 threads and two rows each, a
  // group covers 8 x 16 pixels.
  return Tile::Of(group, group.GroupSize().xy() * Int2{1, a.rowsPerThread},
                  {a.destArea.xy(), {a.destWidth, a.destHeight}});
}

template <class Arguments>
Resampler PlaneResampler(const Arguments& a) {
  // Unlike the programs' long filters, both directions have the same number of taps, though each
  // has its own table.
  return {a.source, StretchOf(a),
          SeparableFilter{FilterBank::Load(a.horizontal, a.taps, kCoarsePhases),
                          FilterBank::Load(a.vertical, a.taps, kCoarsePhases)}};
}

auto PolyphaseLuma(const Launch&, const PolyphaseLumaArguments<OnGpu>& a) {
  // The resampler is built once per launch and captured, so groups do not load the tables again.
  return [a, luma = PlaneResampler(a)](const Group& g) { luma.RunInto<float>(a.dest, TileOf(g, a)); };
}
ZYL_KERNEL(PolyphaseLuma, KernelId::PolyphaseFilterY);

auto PolyphaseChroma(const Launch&, const PolyphaseChromaArguments<OnGpu>& a) {
  // Turns a siting, in luma pixels within a block, into a distance from the chroma texel's centre,
  // in chroma texels: 0.5 gives 0, and 0 gives -0.25.
  const auto fromTexelCentre = [](Float2 siting) { return (siting - 0.5f) / 2.0f; };
  Resampler chroma = PlaneResampler(a);
  // The destination's shift is scaled because it is measured in destination texels, while the
  // offset is in source texels. At a scale of 2, from a siting of 0.5 to one of 0, the offset
  // changes by 2 * -0.25 - 0 = -0.5. Equal sitings cancel only at a scale of 1.
  chroma.stretch.offset += chroma.stretch.scale * fromTexelCentre(a.destSiting) - fromTexelCentre(a.sourceSiting);
  return [a, chroma](const Group& g) { chroma.RunInto<Float2>(a.dest, TileOf(g, a)); };
}
ZYL_KERNEL(PolyphaseChroma, KernelId::PolyphaseFilterUv);

// The images clamp, so a source area that does not fit them needs no care.
auto P010Polyphase(const Launch&, const P010PolyphaseArguments<OnGpu>& a) {
  const Resampler luma{a.luma, StretchOf(a), BothWays(FilterBank::Load(a.coefficients, 4, kFinePhases))};
  // No filter is given, so the coefficient table shapes luma alone. The stretch is that of luma's
  // pixels, because RGB needs a chroma value at each of them.
  const Resampler chroma{a.chroma, luma.stretch.FromChroma(a.chromaOffset)};
  const YuvToRgbConversion convert{a.matrix.Load<Matrix3x4>(0)};
  return [=](const Group& g) { ScaleAndConvert(luma, chroma, TileOf(g, a), a.dest, convert, a.valueScale); };
}
ZYL_KERNEL(P010Polyphase, KernelId::P010PolyphaseCsc44);

}  // namespace
}  // namespace zyl::programs
