// Mosquito-noise reduction: the ringing that block-transform compression leaves in the flat parts of blocks that hold
// a strong edge. Four passes map where it lies: each pixel's local range (the edge map), which 2 x 2 cells are edges
// or busy (the flag map), which 8 x 8 blocks hold an edge that rings (the block map), and which cells lie within a
// block of such an edge without being texture (the mosquito map); their product is a gain per pixel. The remover is
// a sigma filter (Lee's), whose weights fall with the difference from the centre so that edges stay, blended in by
// that gain.
//
// The spectral test finds whether a frame was compressed at all: a window of the luma, less its local mean and
// Hann-windowed along its rows, goes through a 256-point radix-4 FFT per row,
// two rows at once as one complex sequence; the power per horizontal frequency, over the rows, is the profile that
// the CPU reads. Compression empties the upper half of it.
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "shaders/mosquito_constants.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {
namespace mosquito {

constexpr int kPixelsPerWord = 4;
constexpr int kBlock = 8;
constexpr int kSectorReach = 4;  // cells of the half-resolution maps: a block of the picture
constexpr int kSmoothingReach = 2;

// A map of bytes in a buffer, `pitch` bytes to a row, from byte `origin` on.
struct ByteMap {
  const Buffer& buffer;
  int64_t pitch;
  int64_t origin = 0;

  int At(int x, int y) const { return buffer.Load<uint8_t>(origin + y * pitch + x); }
  void Set(int x, int y, int value) const {
    buffer.Store(origin + y * pitch + x, static_cast<uint8_t>(Clamp(value, 0, 255)));
  }
};

// The range of the 3 x 3 pixels around (x, y), within the plane.
int RangeAround(const ByteMap& luma, int x, int y, Int2 size) {
  int low = 255, high = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int value = luma.At(Clamp(x + dx, 0, size.x - 1), Clamp(y + dy, 0, size.y - 1));
      low = Min(low, value);
      high = Max(high, value);
    }
  }
  return high - low;
}

enum Flag : uint8_t { kFlat = 0, kBusy = 1, kEdge = 2 };

// The threads at either end of a row of a group only read, so that the others see their neighbours.
int WordOf(const Thread& t, int wordsPerGroup, int halo) { return t.group.x * wordsPerGroup + t.local.x - halo; }
bool IsHalo(const Thread& t, int halo) { return t.local.x < halo || t.local.x >= t.GroupSize().x - halo; }

}  // namespace mosquito

using namespace mosquito;

// Each thread classifies a word of a row; threads of even rows also flag the two cells that the word covers.
void PixelClassify(const Thread& t) {
  const auto c = t.ConstBuf(1).LoadAt<MosquitoPixelClassifyConstants>(0);
  const Int2 size = {static_cast<int>(c.words) * kPixelsPerWord - static_cast<int>(c.missing),
                     static_cast<int>(c.height)};
  const ByteMap luma{t.Buf(0), int64_t{c.sourcePitch} * kPixelsPerWord};
  const ByteMap edges{t.Buf(1), int64_t{c.edgePitch} * kPixelsPerWord};
  const ByteMap flags{t.Buf(2), int64_t{c.flagPitch} * kPixelsPerWord};
  const int word = WordOf(t, 62, 1), y = t.id.y;
  if (IsHalo(t, 1) || word < 0 || word >= static_cast<int>(c.words) || y >= size.y) return;

  for (int i = 0; i < kPixelsPerWord; ++i) {
    const int x = word * kPixelsPerWord + i;
    if (x < size.x) edges.Set(x, y, RangeAround(luma, x, y, size));
  }
  if (y % 2 != 0) return;
  for (int cell = 0; cell < 2; ++cell) {
    const int x = word * kPixelsPerWord + 2 * cell;
    if (x >= size.x) continue;
    int range = 0;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        range = Max(range, RangeAround(luma, Min(x + dx, size.x - 1), Min(y + dy, size.y - 1), size));
    const uint8_t flag = range >= c.strongLevel ? kEdge : range > c.activeLevel ? kBusy : kFlat;
    flags.Set(x / 2, y / 2, flag);
  }
}
ZYL_PROGRAM(PixelClassify, ShaderId::MosquitoClassifyPixels);

// One thread per 8 x 8 block: a block that holds enough edge pixels rings, and a block whose other pixels are busy
// is texture, whose gain falls to 0.
void BlockClassify(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<MosquitoBlockClassifyConstants>(0);
  const auto setting = [&](int i) { return std::bit_cast<float>(c.settings[i].value); };
  const MosquitoBlockSettings s{.activeLevel = setting(0),
                                .strongLevel = setting(1),
                                .strongPixels = c.settings[2].value,
                                .blockSize = c.settings[3].value,
                                .ringingGain = setting(4),
                                .otherGain = setting(5),
                                .busyFrom = setting(6),
                                .busyFactor = setting(7)};
  const int block = static_cast<int>(Max(s.blockSize, 1u));
  const Int2 size = {static_cast<int>(c.words) * kPixelsPerWord, static_cast<int>(c.height)};
  const ByteMap edges{g.Buf(0), int64_t{c.edgePitch} * kPixelsPerWord};
  const ByteMap blocks{g.Buf(1), int64_t{c.edgePitch} * kPixelsPerWord};
  // The remover's report starts again with each frame's maps.
  if (g.id.x == 0 && g.id.y == 0) g.Buf(2).Store(0, 0.0f);

  g.ForEachThread([&](const Thread& t) {
    const Int2 at = t.Position();
    if (at.x * block >= size.x || at.y * block >= size.y) return;
    uint32_t strong = 0, others = 0;
    float busy = 0;
    for (int y = at.y * block; y < Min((at.y + 1) * block, size.y); ++y) {
      for (int x = at.x * block; x < Min((at.x + 1) * block, size.x); ++x) {
        const auto range = static_cast<float>(edges.At(x, y));
        if (range >= s.strongLevel) {
          ++strong;
        } else {
          ++others;
          busy += range;
        }
      }
    }
    const float mean = others == 0 ? 0 : busy / static_cast<float>(others);
    const float last = s.busyFrom * s.busyFactor;
    const float texture = Saturate((last - mean) / Max(last - s.busyFrom, 1.0f));
    const float gain = (strong >= s.strongPixels ? s.ringingGain : s.otherGain) * texture;
    blocks.Set(at.x, at.y, static_cast<int>(Round(Saturate(gain) * 255)));
  });
}
ZYL_PROGRAM(BlockClassify, ShaderId::MosquitoClassifyBlocks);

// Each thread takes a word of four cells: a cell within a block of an edge rings, as much as the busy cells around it
// say; few is faint ringing, many is texture.
void SectorClassify(const Thread& t) {
  const auto c = t.ConstBuf(1).LoadAt<MosquitoSectorClassifyConstants>(0);
  const ByteMap flags{t.Buf(0), int64_t{c.flagPitch} * kPixelsPerWord};
  const ByteMap mosquito{t.Buf(1), int64_t{c.mosquitoPitch} * kPixelsPerWord};
  const Int2 size = {static_cast<int>(c.words) * kPixelsPerWord, static_cast<int>(c.height)};
  const int y = t.id.y;
  if (t.id.x >= static_cast<int>(c.words) || y >= size.y) return;
  const int fewestEdges = c.sectors[0][0], typical = c.sectors[1][0], busier = c.sectors[2][0],
            texture = c.sectors[3][0];

  for (int i = 0; i < kPixelsPerWord; ++i) {
    const int x = t.id.x * kPixelsPerWord + i;
    int edgeCells = 0, busyCells = 0;
    for (int dy = -kSectorReach; dy <= kSectorReach; ++dy) {
      for (int dx = -kSectorReach; dx <= kSectorReach; ++dx) {
        const Int2 at = {x + dx, y + dy};
        if (!Inside(at, size)) continue;
        const int flag = flags.At(at.x, at.y);
        edgeCells += flag == kEdge ? 1 : 0;
        busyCells += flag == kBusy ? 1 : 0;
      }
    }
    int value = 0;
    if (edgeCells >= fewestEdges)
      value = busyCells < typical ? 160 : busyCells < busier ? 255 : busyCells < texture ? 128 : 48;
    mosquito.Set(x, y, value);
  }
}
ZYL_PROGRAM(SectorClassify, ShaderId::MosquitoClassifySectors);

// The gain of each pixel: its cell's ringing by its block's gain. The sigma filter keeps the edges that step by more
// than its weights reach; a pixel on a fainter edge, from the edge level on, is left alone. The largest gain goes to
// the texture info, as the strength that the frame gets.
void Maximum(const Thread& t) {
  const auto c = t.ConstBuf(1).LoadAt<MosquitoMaximumConstants>(0);
  const ByteMap edges{t.Buf(0), int64_t{c.edgePitch} * kPixelsPerWord};
  const ByteMap mosquito{t.Buf(1), int64_t{c.flagPitch} * kPixelsPerWord};
  const ByteMap gains{t.Buf(2), int64_t{c.gainPitch} * kPixelsPerWord};
  const ByteMap blocks{t.Buf(3), int64_t{c.blockPitch} * kPixelsPerWord};
  const Int2 size = {static_cast<int>(c.words) * kPixelsPerWord, static_cast<int>(c.height)};
  const int word = WordOf(t, 60, 2), y = t.id.y;
  if (IsHalo(t, 2) || word < 0 || word >= static_cast<int>(c.words) || y >= size.y) return;

  int largest = 0;
  for (int i = 0; i < kPixelsPerWord; ++i) {
    const int x = word * kPixelsPerWord + i;
    int gain = 0;
    const int range = edges.At(x, y);
    if (range < c.edgeLevel || range >= static_cast<int>(kMosquitoWeights))
      gain = (mosquito.At(x / 2, y / 2) * blocks.At(x / kBlock, y / kBlock) + 127) / 255;
    gains.Set(x, y, gain);
    largest = Max(largest, gain);
  }
  // Non-negative floats order as their bits do.
  if (largest > 0) t.Buf(4).AtomicMax(0, std::bit_cast<uint32_t>(static_cast<float>(largest) / 255));
}
ZYL_PROGRAM(Maximum, ShaderId::MosquitoMaximum);

// The sigma filter over 5 x 5, as far as the gain says. The gain's quarter picks a row of the pass's shapes in the
// weight table, {base, inner, outer}: the base weight of every sample, to which the inner ring of 3 x 3 and the outer
// ring of 5 x 5 add their own, so that stronger ringing gets a wider filter. The first pass reads the picture, and
// takes the neighbours beyond the rectangle's left and top edges from it, which the rectangle's origin places; the
// second reads the first's output, which holds the rectangle alone.
void Remove(const Thread& t) {
  const auto c = t.ConstBuf(1).LoadAt<MosquitoRemoveConstants>(0);
  const ByteMap input{t.Buf(0), int64_t{c.sourcePitch} * kPixelsPerWord, int64_t{c.sourceOffset} * kPixelsPerWord};
  const ByteMap gains{t.Buf(1), int64_t{c.gainPitch} * kPixelsPerWord, int64_t{c.gainOffset} * kPixelsPerWord};
  const Buffer& weights = t.Buf(2);
  const ByteMap output{t.Buf(3), int64_t{c.outputPitch} * kPixelsPerWord, int64_t{c.outputOffset} * kPixelsPerWord};
  const Int2 size = {static_cast<int>(c.words) * kPixelsPerWord, static_cast<int>(c.height)};
  const Int2 origin = {static_cast<int>(c.left) * kPixelsPerWord, static_cast<int>(c.top)};
  const int word = WordOf(t, 62, 1), y = t.id.y;
  if (IsHalo(t, 1) || word < 0 || word >= static_cast<int>(c.words) || y >= size.y) return;
  const Int2 lowest = c.shapes == kMosquitoFirstPassShapes ? -origin : Int2{0, 0};
  const int shapes = static_cast<int>(Min(c.shapes, kMosquitoWeightTableFloats - kMosquitoShapeRows * 3));

  for (int i = 0; i < kPixelsPerWord; ++i) {
    const int x = word * kPixelsPerWord + i;
    const int centre = input.At(x, y), gainLevel = gains.At(x, y);
    if (c.mode == kMosquitoRemoveShowGain) {
      output.Set(x, y, gainLevel);
      continue;
    }
    const float gain = Min(static_cast<float>(gainLevel) / 255 * c.gain, 1.0f);
    if (gain <= 0) {
      output.Set(x, y, centre);
      continue;
    }
    const int row = shapes + 3 * Min(gainLevel * kMosquitoShapeRows / 256, kMosquitoShapeRows - 1);
    const float base = weights.Load<float>(row);
    const float ringWeights[3] = {base, base + weights.Load<float>(row + 1), base + weights.Load<float>(row + 2)};
    float sum = 0, total = 0;
    for (int dy = -kSmoothingReach; dy <= kSmoothingReach; ++dy) {
      for (int dx = -kSmoothingReach; dx <= kSmoothingReach; ++dx) {
        const int ring = Max(Abs(dx), Abs(dy));
        const Int2 at = {Clamp(x + dx, lowest.x, size.x - 1), Clamp(y + dy, lowest.y, size.y - 1)};
        const int neighbour = input.At(at.x, at.y);
        const int level = Abs(neighbour - centre);
        const float weight = level < static_cast<int>(kMosquitoWeights) ? weights.Load<float>(level) : 0;
        sum += ringWeights[ring] * weight * static_cast<float>(neighbour);
        total += ringWeights[ring] * weight;
      }
    }
    const auto value = static_cast<float>(centre);
    const float filtered = total > 1e-6f ? sum / total : value;
    output.Set(x, y, static_cast<int>(Round(value + gain * (filtered - value))));
  }
}
ZYL_PROGRAM(Remove, ShaderId::MosquitoRemove);

// The spectral test.

// 64 x 256 threads, four pixels each: the window's rows less their local mean, which leaves the picture's detail, and
// tapered. The 16-tap mean passes bin 24 at 1.46 and bin 40 at 0.78 of the power: on camera footage that fall, centred
// near 0.28 of the half band, is the profile's steepest, and the dip test weighs the upper band's slope against it.
// The test takes only falls centred at 0.27 and above: a longer mean moves this one below, a shorter one raises the
// upper band's share of the energy, which the ratio test reads.
void HighPassDetect(const Thread& t) {
  constexpr int kMeanTaps = 16;
  const auto c = t.ConstBuf(1).LoadAt<SpectralHighPassConstants>(0);
  const ByteMap luma{t.Buf(0), c.pitch};
  const Buffer& out = t.Buf(1);
  const int window = static_cast<int>(kSpectralWindow);
  const Int2 size = {static_cast<int>(c.width), static_cast<int>(c.height)};
  if (size.x <= 0 || size.y <= 0) return;
  const Int2 corner = {Max((size.x - window) / 2, 0), Max((size.y - window) / 2, 0)};
  const int y = t.id.y;
  if (y >= window) return;
  const int row = Min(corner.y + y, size.y - 1);
  const auto at = [&](int x) { return luma.At(Clamp(corner.x + x, 0, size.x - 1), row); };
  for (int i = 0; i < kPixelsPerWord; ++i) {
    const int x = t.id.x * kPixelsPerWord + i;
    if (x >= window) return;
    int sum = 0;
    for (int j = -kMeanTaps / 2; j < kMeanTaps / 2; ++j) sum += at(x + j);
    const float detail = static_cast<float>(at(x)) - static_cast<float>(sum) / kMeanTaps;
    const float turn = 2 * std::numbers::pi_v<float> * (static_cast<float>(x) + 0.5f) / static_cast<float>(window);
    out.Store(int64_t{y} * window + x, (0.5f - 0.5f * std::cos(turn)) * detail);
  }
}
ZYL_PROGRAM(HighPassDetect, ShaderId::MosquitoHighPass);

namespace mosquito {

Complex32 operator+(Complex32 a, Complex32 b) { return {a.re + b.re, a.im + b.im}; }
Complex32 operator-(Complex32 a, Complex32 b) { return {a.re - b.re, a.im - b.im}; }
Complex32 operator*(Complex32 a, Complex32 b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex32 TimesMinusI(Complex32 a) { return {a.im, -a.re}; }
Complex32 Conj(Complex32 a) { return {a.re, -a.im}; }

// The four base-4 digits of n in reverse order.
int DigitReversed(int n) {
  int reversed = 0;
  for (int digit = 0; digit < 4; ++digit, n >>= 2) reversed = (reversed << 2) | (n & 3);
  return reversed;
}

}  // namespace mosquito

// A group per two rows, a thread per radix-4 butterfly of each stage. Each row keeps bins 0 to 127; bin 0 carries the
// real bin 128 as its imaginary part.
void FFTForward(const Group& g) {
  constexpr int kPoints = static_cast<int>(kSpectralWindow);
  const Buffer &window = g.Buf(0), &spectrum = g.Buf(1), &twiddles = g.Buf(2);
  const int first = 2 * g.id.x;
  if (first + 1 >= kPoints) return;
  std::array<Complex32, kPoints> z{};  // shared by the group

  g.ForEachThread([&](const Thread& t) {
    for (int i = 0; i < 4; ++i) {
      const int n = 4 * t.local.x + i;
      z[DigitReversed(n)] = {window.Load<float>(int64_t{first} * kPoints + n),
                             window.Load<float>(int64_t{first + 1} * kPoints + n)};
    }
  });
  for (int span = 4; span <= kPoints; span *= 4) {
    const int quarter = span / 4;
    g.ForEachThread([&](const Thread& t) {
      const int k = t.local.x % quarter, start = t.local.x / quarter * span + k;
      const int64_t factor = TwiddleStart(static_cast<uint32_t>(span)) + 3 * k;
      const Complex32 a0 = z[start], a1 = twiddles.Load<Complex32>(factor) * z[start + quarter],
                      a2 = twiddles.Load<Complex32>(factor + 1) * z[start + 2 * quarter],
                      a3 = twiddles.Load<Complex32>(factor + 2) * z[start + 3 * quarter];
      const Complex32 even = a0 + a2, odd = a1 + a3, evenDiff = a0 - a2, oddDiff = TimesMinusI(a1 - a3);
      z[start] = even + odd;
      z[start + quarter] = evenDiff + oddDiff;
      z[start + 2 * quarter] = even - odd;
      z[start + 3 * quarter] = evenDiff - oddDiff;
    });
  }
  // The two real rows apart again: X = (Z[k] + conj Z[-k]) / 2, Y = (Z[k] - conj Z[-k]) / 2i.
  g.ForEachThread([&](const Thread& t) {
    for (int k = t.local.x; k < static_cast<int>(kSpectralBins); k += t.GroupSize().x) {
      const Complex32 here = z[k], mirror = Conj(z[(kPoints - k) % kPoints]);
      const Complex32 sum = here + mirror, difference = here - mirror;
      Complex32 x = {0.5f * sum.re, 0.5f * sum.im}, y = {0.5f * difference.im, -0.5f * difference.re};
      if (k == 0) {
        x.im = z[kPoints / 2].re;
        y.im = z[kPoints / 2].im;
      }
      spectrum.Store(int64_t{first} * kSpectralBins + k, x);
      spectrum.Store(int64_t{first + 1} * kSpectralBins + k, y);
    }
  });
}
ZYL_PROGRAM(FFTForward, ShaderId::MosquitoFft);

// A group per frequency, a thread per two rows: the mean power over the rows, at both the frequency and its mirror, in
// the profile's unit.
void ReduceSpectrum(const Group& g) {
  constexpr int kRows = static_cast<int>(kSpectralWindow);
  const Buffer &spectrum = g.Buf(0), &profile = g.Buf(1);
  const int k = g.id.x;
  if (k >= static_cast<int>(kSpectralBins)) return;
  std::array<float, kRows> power{}, nyquist{};  // shared by the group

  g.ForEachThread([&](const Thread& t) {
    for (int row = t.local.y; row < kRows; row += t.GroupSize().y) {
      const auto bin = spectrum.Load<Complex32>(int64_t{row} * kSpectralBins + k);
      power[row] = k == 0 ? bin.re * bin.re : bin.re * bin.re + bin.im * bin.im;
      nyquist[row] = k == 0 ? bin.im * bin.im : 0;
    }
  });
  float sum = 0, top = 0;
  for (int row = 0; row < kRows; ++row) {
    sum += power[row];
    top += nyquist[row];
  }
  const float mean = sum / kRows * kSpectralProfileUnit;
  profile.Store(k, mean);
  if (k == 0) profile.Store(kRows / 2, top / kRows * kSpectralProfileUnit);
  if (k > 0) profile.Store(kRows - k, mean);
}
ZYL_PROGRAM(ReduceSpectrum, ShaderId::MosquitoReduceSpectrum);

// Level 128 of an 8-bit texel: the correction's zero, which the store keeps exactly.
constexpr float kMidGrey = 128.0f / 255;
// How far the reduced picture's remover moved a pixel, in levels, for the full-size pass to smooth it fully at k = 1.
constexpr float kFullMove = 4;
// The levels of difference over which the full-size sigma filter's weights fall to 0.
constexpr float kFullReach = 20;

// The full-HD path filters at low resolution, where the remover's maps find the edges that ring, but the ringing
// itself, finer than the reduced picture's pixels, is gone. The first pass stores the filtered picture's difference
// from the source around mid-grey.
void RemovePass110(const Pixel& p) {
  const float k = p.Const(0).x;
  const Int2 at = p.Tex(0).TexelAt(p.Coord());
  p.Write(Saturate((p.Tex(1).Load(at) - p.Tex(0).Load(at)) * k + kMidGrey));
}
ZYL_PROGRAM(RemovePass110, ShaderId::UcaMosquitoPrefilter);

// The second takes that difference, brought up to full size, as where and how much to smooth: a 5 x 5 sigma filter
// (Lee's) of the full-size picture is blended in by k times its size. Adding the difference itself would take away
// the reduced picture's detail and none of the full-size ringing. Both read and write four pixels to a texel.
void RemovePass111(const Pixel& p) {
  constexpr int kReach = 2, kRows = 2 * kReach + 1, kSpan = 3 * 4;
  const float k = p.Const(0).x;
  const Texture &picture = p.Tex(0), &correction = p.Tex(1);
  const Int2 at = picture.TexelAt(p.Coord()), size = picture.Size();
  // The pixels of the texel's row and its neighbours', from the texel before to the one after.
  std::array<std::array<float, kSpan>, kRows> rows{};
  for (int dy = -kReach; dy <= kReach; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const Float4 texel = picture.Load({Clamp(at.x + dx, 0, size.x - 1), Clamp(at.y + dy, 0, size.y - 1)});
      for (int i = 0; i < 4; ++i) rows[dy + kReach][4 * (dx + 1) + i] = texel[i];
    }
  }
  const Float4 moved = correction.Load(at);
  Float4 result;
  for (int i = 0; i < 4; ++i) {
    const float centre = rows[kReach][4 + i];
    const float amount = Saturate(k * Abs(moved[i] - kMidGrey) * 255 / kFullMove);
    float sum = 0, total = 0;
    for (const auto& row : rows) {
      for (int dx = -kReach; dx <= kReach; ++dx) {
        const float neighbour = row[4 + i + dx];
        const float weight = Max(0.0f, 1 - Abs(neighbour - centre) * 255 / kFullReach);
        sum += weight * neighbour;
        total += weight;
      }
    }
    result[i] = centre + amount * (sum / total - centre);
  }
  p.Write(Saturate(result));
}
ZYL_PROGRAM(RemovePass111, ShaderId::UcaMosquitoBlend);

}  // namespace
}  // namespace zyl::programs
