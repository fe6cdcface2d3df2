// False contours and mosquito noise, removed at once. False contours are the steps of a smooth gradient that was
// quantised too coarsely: where a block and its rim vary by no more than such a step, a range-limited low-pass at
// quarter resolution rebuilds the gradient, and the table's ordered dither keeps new steps from forming. Mosquito
// noise rings in the flat parts of blocks near strong edges: there a sigma filter, which averages only the neighbours
// within a few levels of the pixel, smooths the ringing and leaves the edge.
#include "shaders/kernels/false_contour.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

constexpr int kBlock = 4;  // pixels of a quarter pixel, either way

// The luma pixels of an 8-bit image whose texels hold four, clamped to the image.
struct LumaPixels {
  Texture image;
  bool integers;

  Int2 Size() const { return {image.Size().x * kBlock, image.Size().y}; }
  float At(int x, int y) const {
    const Int2 size = Size();
    x = Clamp(x, 0, size.x - 1);
    y = Clamp(y, 0, size.y - 1);
    const Int2 texel = {x / kBlock, y};
    return integers ? static_cast<float>(image.LoadUint(texel)[x % kBlock]) : image.Load(texel)[x % kBlock] * 255;
  }
};

struct Range {
  float low = 255, high = 0;
  void Add(float value) {
    low = Min(low, value);
    high = Max(high, value);
  }
  float Size() const { return Max(high - low, 0.0f); }
};

Range RangeOver(const LumaPixels& pixels, Int2 from, Int2 to) {
  Range range;
  for (int y = from.y; y < to.y; ++y)
    for (int x = from.x; x < to.x; ++x) range.Add(pixels.At(x, y));
  return range;
}

// A value of a map at a cell, clamped to the map.
template <class T>
T Cell(const Buffer& map, int x, int y, int width, int height, int pitch) {
  return map.Load<T>(int64_t{Clamp(y, 0, height - 1)} * pitch + Clamp(x, 0, width - 1));
}

// Bilinear between cell centres, at a pixel of the full picture.
template <class Load>
float AtPixel(Load load, int x, int y) {
  const float fx = (static_cast<float>(x) + 0.5f) / kBlock - 0.5f, fy = (static_cast<float>(y) + 0.5f) / kBlock - 0.5f;
  const int x0 = static_cast<int>(Floor(fx)), y0 = static_cast<int>(Floor(fy));
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  const float top = Lerp(load(x0, y0), load(x0 + 1, y0), ax), bottom = Lerp(load(x0, y0 + 1), load(x0 + 1, y0 + 1), ax);
  return Lerp(top, bottom, ay);
}

void Detect(const Thread& t, const FcDetectArguments<OnGpu>& a) {
  // A step of a banded gradient is a few levels; a strong edge, next to which mosquito noise rings, many.
  constexpr float kLeastStrongEdge = 32;
  const LumaPixels pixels{a.inputImage, true};
  const Int2 cell = t.Position();
  if (cell.x >= Min(pixels.image.Size().x, static_cast<int>(a.mapPitch)) || kBlock * cell.y >= pixels.Size().y) return;
  const Int2 corner = cell * kBlock;

  uint32_t sum = 0;
  for (int y = 0; y < kBlock; ++y)
    for (int x = 0; x < kBlock; ++x) sum += static_cast<uint32_t>(pixels.At(corner.x + x, corner.y + y));
  a.pQuater.Store(int64_t{cell.y} * a.outputPitchY + cell.x, static_cast<uint16_t>(sum));

  // Flat: the block with a rim of one pixel varies by no more than a step.
  const float step = 3 + 6 * static_cast<float>(a.sliderValue) / 100;
  const float flatness = RangeOver(pixels, corner - 1, corner + kBlock + 1).Size();
  const float flat = Saturate((2 * step - flatness) / step);
  // Near a strong edge: the blocks around vary by much more.
  const float around = RangeOver(pixels, corner - kBlock, corner + 2 * kBlock).Size();
  const float nearEdge = Saturate((around - kLeastStrongEdge) / kLeastStrongEdge);

  const int64_t index = int64_t{cell.y} * a.mapPitch + cell.x;
  a.pFCMap.Store(index, ToUint(Round(flat * kFcMapOne)));
  a.pMNRMap.Store(index, ToUint(Round(nearEdge * kFcMapOne)));
}
ZYL_KERNEL(Detect, KernelId::Detect);

void MapBlur(const Thread& t, const FcMapBlurArguments<OnGpu>& a) {
  const int width = static_cast<int>(a.mapWidth), height = static_cast<int>(a.mapHeight);
  const int pitch = static_cast<int>(a.mapPitch);
  const Int2 cell = t.Position();
  if (!Inside(cell, {width, height})) return;

  // The flat map, averaged over 5 x 5 cells, fades the smoothing out towards detail.
  float flat = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      flat += static_cast<float>(Cell<uint32_t>(a.pInFCMap, cell.x + dx, cell.y + dy, width, height, pitch));
  // Ringing spreads a block beyond the edge; the measure follows it over frames, half and half.
  uint32_t nearEdge = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      nearEdge = Max(nearEdge, Cell<uint32_t>(a.pInMNRMap, cell.x + dx, cell.y + dy, width, height, pitch));

  const int64_t index = int64_t{cell.y} * pitch + cell.x;
  const uint32_t alpha = (a.pAlphaMNRMap.Load<uint32_t>(index) + nearEdge + 1) / 2;
  a.pOutFCMap.Store(index, ToUint(Round(flat / 25)));
  a.pAlphaMNRMap.Store(index, alpha);
  const float share = a.mnrSliderValue == 0 ? 0 : a.pDiffCoef.Load<float>(Min(a.mnrSliderValue, 255u));
  a.pDeltaMNRMap.Store(index, static_cast<float>(alpha) / kFcMapOne * share);
}
ZYL_KERNEL(MapBlur, KernelId::MapBlur);

// A tent of radius 4 quarter pixels (16 pixels), over the neighbours within a step and a half of the centre.
void Blpf(const Thread& t, const FcBlpfArguments<OnGpu>& a) {
  constexpr int kRadius = 4;
  constexpr float kNearLevels = 6;
  const int width = static_cast<int>(a.width), height = static_cast<int>(a.height);
  const Int2 cell = t.Position();
  if (!Inside(cell, {width, height})) return;
  const auto quarter = [&](int x, int y) {
    return static_cast<float>(Cell<uint16_t>(a.pIn, x, y, width, height, static_cast<int>(a.stride0))) / 16;
  };

  const float centre = quarter(cell.x, cell.y);
  float result = centre;
  if (a.pMap.Load<uint32_t>(int64_t{cell.y} * a.mapStride + cell.x) != 0) {
    float sum = 0, weights = 0;
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
      for (int dx = -kRadius; dx <= kRadius; ++dx) {
        const float value = quarter(cell.x + dx, cell.y + dy);
        if (Abs(value - centre) > kNearLevels) continue;
        const auto weight = static_cast<float>((kRadius + 1 - Abs(dx)) * (kRadius + 1 - Abs(dy)));
        sum += weight * value;
        weights += weight;
      }
    }
    result = sum / weights;
  }
  a.pOut.Store(int64_t{cell.y} * a.stride + cell.x, result);
}
ZYL_KERNEL(Blpf, KernelId::Blpf);

void UpscaleAndMnr(const Thread& t, const FcUpscaleAndMnrArguments<OnGpu>& a) {
  constexpr float kRingingLevels = 12;  // the sigma filter's reach
  constexpr int kDitherTile = 16;
  constexpr float kLargestBand = 6;
  const LumaPixels pixels{a.inputImage, false};
  const Int2 texels = Min(a.inputImage.Size(), a.outputImage.Size());
  if (!Inside(t.Position(), texels)) return;

  const int mapWidth = static_cast<int>(a.mapStride);
  // The maps follow the output.
  const int mapHeight = (a.outputImage.Size().y + kBlock - 1) / kBlock;
  const auto scaled = [&](int x, int y) { return a.inScaled.Load({x, y}).x; };
  const auto flatness = [&](int x, int y) {
    return static_cast<float>(Cell<uint32_t>(a.pFCMap, x, y, mapWidth, mapHeight, mapWidth)) / kFcMapOne;
  };
  const auto ringing = [&](int x, int y) { return Cell<float>(a.pDeltaMNRMap, x, y, mapWidth, mapHeight, mapWidth); };

  Float4 result;
  const int y = t.id.y;
  for (int i = 0; i < kBlock; ++i) {
    const int x = kBlock * t.id.x + i;
    const float own = pixels.At(x, y);

    float value = own;
    if (const float share = AtPixel(ringing, x, y); share > 0) {
      float sum = 0, count = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const float neighbour = pixels.At(x + dx, y + dy);
          if (Abs(neighbour - own) > kRingingLevels) continue;
          sum += neighbour;
          ++count;
        }
      }
      value += share * (sum / count - value);
    }

    // A band is a few levels from its neighbours; a larger change would be an edge, or the padding past the last
    // column.
    const float smooth = AtPixel(scaled, x, y);
    if (const float weight = AtPixel(flatness, x, y) * a.strength; weight > 0 && Abs(smooth - own) <= kLargestBand) {
      const float dither = a.pDitheringBuf.Load<float>((y % kDitherTile) * kDitherTile + x % kDitherTile);
      value += weight * (smooth - value + dither);
    }
    result[i] = Saturate(value / 255);
  }
  a.outputImage.Store(t.Position(), result);
}
ZYL_KERNEL(UpscaleAndMnr, KernelId::UpscaleAndMnr);

}  // namespace
}  // namespace zyl::programs
