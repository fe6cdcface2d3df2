// The border detector's passes: the mean and variance of the luma of each row and each column, and from them a class
// byte for each line that says where the picture's content begins behind a black bar.
#include "shaders/border_detect_constants.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

constexpr int kBorderRowsPerGroup = 8;
constexpr int kBorderLinesPerGroup = 16;

// One luma sample of a plane bound as texels of sixteen.
int LumaAt(const Texture& luma, int x, int y) {
  return static_cast<int>(UnpackBytes(luma.LoadUint({x / 16, y})[(x / 4) % 4])[x % 4]);
}

struct LineSums {
  uint64_t sum = 0;
  uint64_t squares = 0;

  void Add(int value) {
    sum += static_cast<uint64_t>(value);
    squares += static_cast<uint64_t>(value * value);
  }
  uint32_t Mean(uint32_t count) const { return static_cast<uint32_t>((sum + count / 2) / Max(count, 1u)); }
  uint32_t Variance(uint32_t count) const {
    const double mean = static_cast<double>(sum) / Max(count, 1u);
    const double variance = static_cast<double>(squares) / Max(count, 1u) - mean * mean;
    return variance > 0 ? static_cast<uint32_t>(variance) : 0;
  }
};

// Rows: words 0 to H - 1 the means, H to 2H - 1 the variances, then the sums of squares and the sums.
void ScanRows(const Group& g) {
  const auto c = g.Constants<BorderScanConstants>(1);
  const auto height = static_cast<int>(c.size.y);
  for (int row = g.id.y * kBorderRowsPerGroup; row < Min((g.id.y + 1) * kBorderRowsPerGroup, height); ++row) {
    LineSums line;
    for (int x = 0; x < static_cast<int>(c.span.x); ++x) line.Add(LumaAt(g.Tex(0), x, row));
    g.Buf(0).Store(row, line.Mean(c.span.x));
    g.Buf(0).Store(height + row, line.Variance(c.span.x));
    g.Buf(0).Store(2 * height + row, static_cast<uint32_t>(line.squares));
    g.Buf(0).Store(3 * height + row, static_cast<uint32_t>(line.sum));
  }
}
ZYL_PROGRAM(ScanRows, ShaderId::BorderScanFirst);

// Columns: words 0 to W - 1 the means, then the variances.
void ScanColumns(const Group& g) {
  const auto c = g.Constants<BorderScanConstants>(1);
  const auto width = static_cast<int>(c.size.x);
  for (int column = g.id.x * kBorderLinesPerGroup; column < Min((g.id.x + 1) * kBorderLinesPerGroup, width); ++column) {
    LineSums line;
    for (int y = 0; y < static_cast<int>(c.span.x); ++y) line.Add(LumaAt(g.Tex(0), column, y));
    g.Buf(0).Store(column, line.Mean(c.span.x));
    g.Buf(0).Store(width + column, line.Variance(c.span.x));
  }
}
ZYL_PROGRAM(ScanColumns, ShaderId::BorderScanSecond);

// A line is border when it is dark and flat, content when it is clearly brighter or busier, and else a line of
// transition. The byte of a border line marks the content that follows it inward, one or two lines on.
void ClassifyLines(const Group& g) {
  const auto c = g.Constants<BorderClassConstants>(1);
  const auto n = static_cast<int>(c.length.x);
  const Buffer& stats = g.Buf(1);
  const auto border = [&](int i) {
    return static_cast<int>(stats.Load(i)) <= c.darkMean.x && static_cast<int>(stats.Load(n + i)) <= c.darkVariance.x;
  };
  const auto content = [&](int i) {
    return static_cast<int>(stats.Load(i)) > c.darkMean.x + c.edgeStep.x ||
           static_cast<int>(stats.Load(n + i)) > c.detailVariance.x;
  };
  for (int i = g.id.x * kBorderLinesPerGroup; i < Min((g.id.x + 1) * kBorderLinesPerGroup, n); ++i) {
    const int inward = i < n / 2 ? 1 : -1;
    const int next = i + inward, second = i + 2 * inward;
    const bool inside = next >= 0 && next < n, twoInside = second >= 0 && second < n;
    uint8_t mark = 0;
    if ((i == 0 || i == n - 1) && !border(i)) {
      mark = border_class::kContentHere;
    } else if (border(i) && inside && content(next)) {
      mark = border_class::kContentNext;
    } else if (border(i) && twoInside && !border(next) && !content(next) && content(second)) {
      mark = border_class::kContentSecond;
    }
    g.Buf(0).Store(i, mark);
  }
}
ZYL_PROGRAM(ClassifyLines, ShaderId::BorderReduce);

}  // namespace
}  // namespace zyl::programs
