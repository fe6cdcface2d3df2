#include "sim/engines/encode/h264/slice_coder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/engines/encode/h264/entropy.h"
#include "sim/engines/encode/h264/macroblock.h"
#include "sim/engines/encode/h264/tables.h"
#include "sim/engines/encode/h264/transform.h"

namespace zyl::sim::h264 {
namespace {

// A macroblock whose coded form exceeds this goes out as I_PCM (the limit of A.3.1 for 4:2:0, 8 bits).
constexpr size_t kMaxMacroblockBits = 3200;
// Vectors stay within [-64, 63.75] samples, inside every level's limit (the smallest level's vertical range), and
// whole-sample ones within [-64, 63].
constexpr int kMaxVector = 64;

bool WithinVectorRange(Mv mv) {
  const auto within = [](int v) { return v >= -kMaxVector * 4 && v < kMaxVector * 4; };
  return within(mv.x) && within(mv.y);
}

// The weight of a bit against a sum of absolute differences: 0.9 x 2^((QP - 12) / 6), in integers so that every
// platform makes the same choices.
constexpr int Lambda(int qp) {
  constexpr int kTimes1024[6] = {922, 1034, 1161, 1303, 1463, 1642};  // 0.9 x 2^(k / 6) x 1024
  const int steps = qp - 12 + 60;                                     // kept positive
  const int octave = steps / 6 - 10, fraction = steps % 6;
  const int value = octave >= 0 ? (kTimes1024[fraction] << octave) : kTimes1024[fraction] >> -octave;
  return std::max(1, (value + 512) >> 10);
}

// The weight of a bit against a sum of squared differences, 0.85 x 2^((QP - 12) / 3), as a multiple of
// 1 / kDistortionScale.
constexpr int64_t kDistortionScale = 4096;
constexpr int64_t SquaredLambda(int qp) {
  constexpr int64_t kTimes4096[3] = {3482, 4387, 5527};  // 0.85 x 2^(k / 3) x 4096
  const int steps = qp - 12 + 60;                        // kept positive
  const int octave = steps / 3 - 20, fraction = steps % 3;
  return octave >= 0 ? kTimes4096[fraction] << octave : kTimes4096[fraction] >> -octave;
}

// The diamond search gives up after this many steps, each to one of four neighbours a sample away: as far as a
// fast pan at 1080p moves from the neighbours' vectors.
constexpr int kSearchSteps = 48;
constexpr int kDiamond[4][2] = {{-4, 0}, {4, 0}, {0, -4}, {0, 4}};

constexpr int kVertical = 0, kHorizontal = 1, kDc = 2, kPlane = 3;
constexpr int kChromaDcMode = 0, kChromaHorizontal = 1, kChromaVertical = 2, kChromaPlane = 3;

// blkIdx order of the sixteen luma 4x4 blocks (6.4.3), as raster indices.
constexpr uint8_t kBlockOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

int SignedBits(int value) {  // length of se(v)
  const unsigned code = value > 0 ? 2 * value - 1 : -2 * value;
  return 2 * std::bit_width(code + 1) - 1;
}

// mb_qp_delta from the QP before to the one wanted: QPY wraps modulo 52, so the shorter way round is taken.
int QpDelta(int qp, int predicted) {
  const int delta = qp - predicted;
  return delta > 25 ? delta - 52 : delta < -26 ? delta + 52 : delta;
}

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

int Sad(const uint8_t* a, int aPitch, const uint8_t* b, ptrdiff_t bPitch, int size) {
  int sum = 0;
  for (int y = 0; y < size; ++y, a += aPitch, b += bPitch) {
    for (int x = 0; x < size; ++x) sum += std::abs(a[x] - b[x]);
  }
  return sum;
}

// Whether a block's levels are worth their bits: a level above one always is; a lone one is worth less the more
// zeros come before it in scan order, as the usual decimation rule scores them.
constexpr int kWorthKeeping = 9;
int DecimationScore(const int16_t* pLevels, int count) {
  constexpr int kRunScore[16] = {3, 2, 2, 1, 1, 1};
  int i = count - 1;
  while (i >= 0 && !pLevels[i]) --i;
  int score = 0;
  while (i >= 0) {
    if (pLevels[i] > 1 || pLevels[i] < -1) return kWorthKeeping;
    int run = 0;
    for (--i; i >= 0 && !pLevels[i]; --i) ++run;
    score += kRunScore[run];
  }
  return score;
}

// Quantises a block's coefficients into levels in scan order; answers how many are not zero.
int QuantiseBlock(const int32_t (&coefficients)[16], const Quantiser& q, int rounding, const uint8_t* pScan,
                  int16_t* pLevels) {
  // As Quantise does, in a form that the compiler takes sixteen at a time.
  int32_t raster[16];
  int any = 0;
  for (int i = 0; i < 16; ++i) {
    const int32_t coefficient = coefficients[i];
    const int32_t magnitude = coefficient < 0 ? -coefficient : coefficient;
    const int32_t level = std::min((magnitude * q.multiplier[i] + rounding) >> q.shift, kMaxLevel);
    raster[i] = coefficient < 0 ? -level : level;
    any |= level;
  }
  if (!any) {
    std::memset(pLevels, 0, 16 * sizeof(int16_t));
    return 0;
  }
  int nonZero = 0;
  for (int k = 0; k < 16; ++k) nonZero += (pLevels[k] = static_cast<int16_t>(raster[pScan[k]])) != 0;
  return nonZero;
}

// The samples and levels of the macroblock being coded.
struct Work {
  uint8_t source[256]{};
  uint8_t sourceChroma[2][64]{};
  uint8_t prediction[256]{};
  uint8_t predictionChroma[2][64]{};
  uint8_t prediction1[256]{};  // of list 1, in a B slice
  uint8_t predictionChroma1[2][64]{};
  uint8_t candidate[256]{};
  uint8_t candidateChroma[2][64]{};
  int16_t luma[16][16]{};  // by raster block, in scan order; an I_16x16 block's first level is unused
  int16_t lumaDc[16]{};    // in scan order
  int16_t chromaDc[2][4]{};
  int16_t chromaAc[2][4][16]{};  // in scan order, the first unused
  uint8_t intraMode = kDc;
  uint8_t chromaMode = kChromaDcMode;
};

// A way to code the macroblock, with its cost.
struct Choice {
  MbInfo mb;
  Work work;
  int64_t cost = INT64_MAX;
};

// One reference's luma around a macroblock: its whole samples and the three half-sample planes of the six-tap
// filter, over a grid of positions from a whole-sample corner, from which every vector whose whole part lies within
// a sample of that corner predicts the macroblock.
struct SubSamples {
  static constexpr int kSize = 18;
  int x0 = 0;  // the grid's corner in whole samples of the picture
  int y0 = 0;
  uint8_t planes[4][kSize][kSize]{};  // whole, horizontal half, vertical half, centre
};
enum SubSamplePlane : uint8_t { kWhole, kHorizontalHalf, kVerticalHalf, kCentre };

// Each quarter-sample position as the rounded average of two samples of the planes, each at an offset of a column
// or a row (the same sample twice where the position is whole or half), by the fraction of x then of y.
struct SubSampleTap {
  uint8_t plane;
  uint8_t dx;
  uint8_t dy;
};
constexpr SubSampleTap kQuarterTaps[4][4][2] = {
    {{{kWhole, 0, 0}, {kWhole, 0, 0}},
     {{kWhole, 0, 0}, {kVerticalHalf, 0, 0}},
     {{kVerticalHalf, 0, 0}, {kVerticalHalf, 0, 0}},
     {{kWhole, 0, 1}, {kVerticalHalf, 0, 0}}},
    {{{kWhole, 0, 0}, {kHorizontalHalf, 0, 0}},
     {{kHorizontalHalf, 0, 0}, {kVerticalHalf, 0, 0}},
     {{kVerticalHalf, 0, 0}, {kCentre, 0, 0}},
     {{kVerticalHalf, 0, 0}, {kHorizontalHalf, 0, 1}}},
    {{{kHorizontalHalf, 0, 0}, {kHorizontalHalf, 0, 0}},
     {{kHorizontalHalf, 0, 0}, {kCentre, 0, 0}},
     {{kCentre, 0, 0}, {kCentre, 0, 0}},
     {{kCentre, 0, 0}, {kHorizontalHalf, 0, 1}}},
    {{{kWhole, 1, 0}, {kHorizontalHalf, 0, 0}},
     {{kHorizontalHalf, 0, 0}, {kVerticalHalf, 1, 0}},
     {{kCentre, 0, 0}, {kVerticalHalf, 1, 0}},
     {{kVerticalHalf, 1, 0}, {kHorizontalHalf, 0, 1}}},
};

int SixTap(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// The prediction of a 16x16 block at the vector whose whole part is (x, y) samples from the grid's corner, x and y 0
// or 1, and whose fraction is fx, fy quarters.
void PredictFromSubSamples(const SubSamples& samples, int x, int y, int fx, int fy, uint8_t (&out)[256]) {
  const SubSampleTap& a = kQuarterTaps[fx][fy][0];
  const SubSampleTap& b = kQuarterTaps[fx][fy][1];
  for (int row = 0; row < 16; ++row) {
    const uint8_t* pA = &samples.planes[a.plane][y + row + a.dy][x + a.dx];
    const uint8_t* pB = &samples.planes[b.plane][y + row + b.dy][x + b.dx];
    for (int column = 0; column < 16; ++column) out[16 * row + column] = (pA[column] + pB[column] + 1) >> 1;
  }
}

// At most this many of the four luma modes, ranked by SATD, are coded in full.
constexpr int kIntraCandidates = 3;

// An intra prediction mode with the SATD of its prediction.
struct RankedMode {
  int mode = 0;
  int satd = 0;
};

// The sum of absolute differences between the source and that prediction, without making it; a whole or half
// position reads one plane alone.
int SubSampleSad(const SubSamples& samples, int x, int y, int fx, int fy, const uint8_t (&source)[256]) {
  const SubSampleTap& a = kQuarterTaps[fx][fy][0];
  const SubSampleTap& b = kQuarterTaps[fx][fy][1];
  const bool single = a.plane == b.plane && a.dx == b.dx && a.dy == b.dy;
  int sum = 0;
  for (int row = 0; row < 16; ++row) {
    const uint8_t* pA = &samples.planes[a.plane][y + row + a.dy][x + a.dx];
    const uint8_t* pB = &samples.planes[b.plane][y + row + b.dy][x + b.dx];
    const uint8_t* pSource = source + 16 * row;
    if (single) {
      for (int column = 0; column < 16; ++column) sum += std::abs(pSource[column] - pA[column]);
    } else {
      for (int column = 0; column < 16; ++column)
        sum += std::abs(pSource[column] - ((pA[column] + pB[column] + 1) >> 1));
    }
  }
  return sum;
}

struct Neighbour {
  bool available = false;
  int reference = -1;
  Mv mv;
};

}  // namespace

struct PictureCoderState {
  // What the picture coder's entries do.
  bool BeginPicture(const PictureSettings& settings);
  bool CodeSlice(const SliceSettings& settings, BitWriter& writer, SliceSummary* pSummary);
  void EndPicture();

  PictureSettings settings;
  bool field = false;
  int width = 0;  // luma samples of the coded picture
  int height = 0;
  PlaneView<const uint8_t> source;
  PlaneView<const uint8_t> sourceChroma;
  PlaneView<uint8_t> recon;
  PlaneView<uint8_t> reconChroma;
  PlaneView<const uint8_t> reference[2];  // by list
  PlaneView<const uint8_t> referenceChroma[2];
  int chromaVerticalOffset[2] = {};  // by list: eighth samples, for a field of the other parity
  std::vector<MbInfo> mbs;
  std::vector<DeblockSettings> slices;

  // The slice being coded.
  SliceSettings slice;
  uint16_t sliceIndex = 0;
  Quantiser quantiser;  // of `qp`, as the choices that follow from it
  Quantiser chromaQuantiser;
  int lambda = 1;             // for sums of absolute differences
  int64_t squaredLambda = 1;  // for sums of squared differences
  int qp = -1;
  int qpPredicted = 0;              // QPY,PRED: of the macroblock before in the slice
  bool lastQpDeltaNonZero = false;  // of the macroblock before in the slice
  BitSink sink;
  CabacEncoder cabac{sink};
  CabacEncoder::Snapshot snapshot;
  Work work;
  uint8_t sourceChromaRows[8][16]{};  // the macroblock's source chroma as the picture holds it, Cb and Cr interleaved
  int mbX = 0;
  int mbY = 0;
  // The last interpolations of a reference, since the predictions after a search fall mostly on its grid.
  struct InterpolatedReference {
    const uint8_t* pReference = nullptr;
    SubSamples samples;
  };
  InterpolatedReference interpolated[2];
  int nextInterpolated = 0;

  MbInfo& Mb(int x, int y) { return mbs[y * settings.widthInMbs + x]; }
  // A neighbour in the same slice, or null.
  const MbInfo* At(int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(settings.widthInMbs) || y >= static_cast<int>(settings.heightInMbs))
      return nullptr;
    const MbInfo& mb = Mb(x, y);
    return mb.slice == sliceIndex ? &mb : nullptr;
  }
  const MbInfo* Left() { return At(mbX - 1, mbY); }
  const MbInfo* Top() { return At(mbX, mbY - 1); }
  // A neighbour whose samples intra prediction may read: under constrained intra prediction, an intra one only.
  bool IntraSource(int x, int y) {
    const MbInfo* pMb = At(x, y);
    return pMb && (!slice.constrainedIntra || pMb->IsIntra());
  }
  bool IntraLeft() { return IntraSource(mbX - 1, mbY); }
  bool IntraTop() { return IntraSource(mbX, mbY - 1); }

  void CodeMacroblock(SliceSummary& summary, uint32_t& skipRun, bool last);
  void UseQp(int value);
  int MacroblockQp() const;
  void WriteCabacQpDelta(int delta);
  // Each leaves the chosen way in `mb` and `work`.
  void ChooseInter(MbInfo& mb, uint32_t skipRun);
  void ChooseBidirectional(MbInfo& mb, uint32_t skipRun);
  void ConsiderIntra(MbInfo& mb, uint32_t skipRun, Choice& best, int interSatd = INT32_MAX);
  void DropLevels(MbInfo& mb);
  void Consider(const MbInfo& mb, uint32_t skipRun, Choice& best);
  int64_t RateDistortionCost(const MbInfo& mb, uint32_t skipRun);
  int64_t ReconstructionError() const;
  void Write(MbInfo& mb, uint32_t& skipRun);
  void LoadSource();
  Mv PredictVector(int list);
  Mv SkipVector(Mv predicted);
  void PredictInter(int list, Mv mv, uint8_t (&luma)[256], uint8_t (&chroma)[2][64]);
  void PredictInterLuma(int list, Mv mv, uint8_t (&luma)[256]);
  void Interpolate(int list, int x0, int y0, SubSamples& samples) const;
  const SubSamples& Interpolated(int list, int x0, int y0);
  const SubSamples& InterpolatedAround(int list, int x, int y);
  Mv RefineSubSamples(int list, Mv whole, Mv predicted);
  int SearchCost(int list, Mv mv, Mv predicted);
  Mv Search(int list, Mv predicted, Mv skip);
  Mv Bounded(Mv mv) const;
  template <typename Cost>
  Mv Descend(Mv best, int bestCost, const Cost& cost);
  Mv RefineBidirectional(int list, Mv start, Mv predicted, const uint8_t (&other)[256]);
  int RankIntraLuma(RankedMode (&ranked)[4]);
  int BestIntraChroma();
  void PredictIntraLuma(int mode, uint8_t (&out)[256]);
  void PredictIntraChroma(int mode, uint8_t (&out)[2][64]);
  bool IntraModeAvailable(int mode, bool chroma);
  void TransformLuma(MbInfo& mb, bool intra);
  void TransformChroma(MbInfo& mb, bool intra);
  void Reconstruct(const MbInfo& mb);
  void StorePcm(MbInfo& mb);
  // Entropy coding.
  int LumaNc(int block);
  int ChromaNc(int component, int block);
  void WriteCavlc(const MbInfo& mb, uint32_t& skipRun);
  void WriteCavlcResidual(const MbInfo& mb);
  void WriteCabac(const MbInfo& mb);
  void WriteCabacResidual(const MbInfo& mb);
  void WriteCabacMbType(const MbInfo& mb);
  void WriteCabacMvd(int list, int component, int value);
  int CodedBlockInc(BlockCategory category, int component, int block);
  void WritePcmSamples();
};

bool PictureCoderState::BeginPicture(const PictureSettings& settings) {
  if (settings.widthInMbs == 0 || settings.heightInMbs == 0 || settings.widthInMbs > 1024 ||
      settings.heightInMbs > 1024 || !settings.source.pLuma || !settings.source.pChroma ||
      !settings.reconstruction.pLuma || !settings.reconstruction.pChroma ||
      (!settings.qpOffsets.empty() &&
       settings.qpOffsets.size() != uint64_t{settings.widthInMbs} * settings.heightInMbs))
    return false;
  PictureCoderState& s = *this;
  s.settings = settings;
  s.field = settings.structure != Structure::Frame;
  s.width = static_cast<int>(settings.widthInMbs) * 16;
  s.height = static_cast<int>(settings.heightInMbs) * 16;
  const int rows = s.field ? 2 : 1;
  const int bottom = settings.structure == Structure::BottomField ? 1 : 0;
  auto view = [&](auto* pData, ptrdiff_t pitch, int width, int height, int parity, int rowStep = 0) {
    const int step = rowStep ? rowStep : rows;
    return PlaneView<std::remove_pointer_t<decltype(pData)>>{pData + parity * pitch, pitch * step, width, height};
  };
  const bool fieldOnly = s.field && settings.sourceFieldOnly;
  s.source = view(settings.source.pLuma, settings.source.lumaPitch, s.width, s.height, fieldOnly ? 0 : bottom,
                  fieldOnly ? 1 : 0);
  s.sourceChroma = view(settings.source.pChroma, settings.source.chromaPitch, s.width / 2, s.height / 2,
                        fieldOnly ? 0 : bottom, fieldOnly ? 1 : 0);
  // A picture that holds one field alone is read row by row, from its first row.
  const bool apart = s.field && settings.fieldsStoredApart;
  const auto stored = [&](auto* pData, ptrdiff_t pitch, int width, int height, int parity) {
    return apart ? view(pData, pitch, width, height, 0, 1) : view(pData, pitch, width, height, parity);
  };
  s.recon = stored(settings.reconstruction.pLuma, settings.reconstruction.lumaPitch, s.width, s.height, bottom);
  s.reconChroma =
      stored(settings.reconstruction.pChroma, settings.reconstruction.chromaPitch, s.width / 2, s.height / 2, bottom);
  s.reference[0] = s.reference[1] = {};
  s.referenceChroma[0] = s.referenceChroma[1] = {};
  s.chromaVerticalOffset[0] = s.chromaVerticalOffset[1] = 0;
  const auto refer = [&](int list, const ConstPlanes& planes, Structure field) {
    const int parity = s.field && field == Structure::BottomField ? 1 : 0;
    s.reference[list] = stored(planes.pLuma, planes.lumaPitch, s.width, s.height, parity);
    s.referenceChroma[list] = stored(planes.pChroma, planes.chromaPitch, s.width / 2, s.height / 2, parity);
    // Chroma of the other field sits a quarter of a chroma field row away (Table 8-9).
    s.chromaVerticalOffset[list] = s.field ? 2 * (bottom - parity) : 0;
  };
  if (settings.reference) refer(0, *settings.reference, settings.referenceField);
  if (settings.reference1) refer(1, *settings.reference1, settings.referenceField1);
  s.mbs.assign(static_cast<size_t>(settings.widthInMbs) * settings.heightInMbs, MbInfo{});
  s.slices.clear();
  for (InterpolatedReference& kept : s.interpolated) kept.pReference = nullptr;
  return true;
}

bool PictureCoderState::CodeSlice(const SliceSettings& settings, BitWriter& writer, SliceSummary* pSummary) {
  PictureCoderState& s = *this;
  const uint64_t total = s.mbs.size();
  if (total == 0 || settings.mbCount == 0 || settings.firstMb >= total || settings.mbCount > total - settings.firstMb ||
      settings.qp < 0 || settings.qp > 51 || settings.decisionSteps < 0 || settings.decisionSteps > kMaxDecisionSteps ||
      settings.cabacInitIdc > 2 || settings.chromaQpIndexOffset < -12 || settings.chromaQpIndexOffset > 12 ||
      std::abs(settings.filterOffsetA) > 12 || std::abs(settings.filterOffsetB) > 12 || s.slices.size() >= kNoSlice)
    return false;
  if (settings.type != SliceType::I && !s.reference[0].pData) return false;
  if (settings.type == SliceType::B && (!s.reference[1].pData || s.reference[1].pData == s.reference[0].pData))
    return false;
  for (uint32_t i = 0; i < settings.mbCount; ++i) {
    if (s.mbs[settings.firstMb + i].slice != kNoSlice) return false;
  }

  s.slice = settings;
  s.sliceIndex = static_cast<uint16_t>(s.slices.size());
  s.slices.push_back({.enabled = settings.deblock,
                      .sliceEdges = settings.filterSliceEdges,
                      .filterOffsetA = settings.filterOffsetA,
                      .filterOffsetB = settings.filterOffsetB,
                      .chromaQpIndexOffset = settings.chromaQpIndexOffset});
  s.qp = -1;
  s.UseQp(settings.qp);
  s.qpPredicted = settings.qp;
  s.lastQpDeltaNonZero = false;
  if (settings.entropy == Entropy::Cabac) {
    while (writer.Position() % 8) writer.Bits(1, 1);  // cabac_alignment_one_bit
    s.cabac.Start(settings.qp, settings.cabacInitIdc, settings.type == SliceType::I);
  }

  s.sink.Clear(static_cast<unsigned>(writer.Position() % 8));
  SliceSummary summary;
  uint32_t skipRun = 0;
  for (uint32_t i = 0; i < settings.mbCount; ++i) {
    const uint32_t address = settings.firstMb + i;
    s.mbX = static_cast<int>(address % s.settings.widthInMbs);
    s.mbY = static_cast<int>(address / s.settings.widthInMbs);
    s.CodeMacroblock(summary, skipRun, i + 1 == settings.mbCount);
  }
  if (settings.entropy == Entropy::Cavlc) {
    if (skipRun) s.sink.PutUnsigned(skipRun);
    s.sink.PutFlag(true);  // rbsp_stop_one_bit
  }
  s.sink.AlignWithZeros();
  s.sink.AppendTo(writer);
  if (pSummary) *pSummary = summary;
  return true;
}

void PictureCoderState::EndPicture() {
  PictureCoderState& s = *this;
  if (s.mbs.empty()) return;
  Deblock({.luma = s.recon,
           .chroma = s.reconChroma,
           .widthInMbs = static_cast<int>(s.settings.widthInMbs),
           .heightInMbs = static_cast<int>(s.settings.heightInMbs),
           .field = s.field,
           .mbs = s.mbs,
           .slices = s.slices});
}

void PictureCoderState::LoadSource() {
  for (int y = 0; y < 16; ++y) std::memcpy(work.source + 16 * y, source.Row(mbY * 16 + y) + mbX * 16, 16);
  for (int y = 0; y < 8; ++y) {
    const uint8_t* pRow = sourceChroma.Row(mbY * 8 + y) + mbX * 16;
    std::memcpy(sourceChromaRows[y], pRow, 16);
    for (int x = 0; x < 8; ++x) {
      work.sourceChroma[0][8 * y + x] = pRow[2 * x];
      work.sourceChroma[1][8 * y + x] = pRow[2 * x + 1];
    }
  }
}

void PictureCoderState::UseQp(int value) {
  if (value == qp) return;
  qp = value;
  quantiser = Quantiser(value);
  chromaQuantiser = Quantiser(kChromaQp[std::clamp(value + slice.chromaQpIndexOffset, 0, 51)]);
  lambda = Lambda(value + slice.decisionSteps);
  squaredLambda = SquaredLambda(value + slice.decisionSteps);
}

int PictureCoderState::MacroblockQp() const {
  if (settings.qpOffsets.empty()) return slice.qp;
  return std::clamp(slice.qp + settings.qpOffsets[mbY * settings.widthInMbs + mbX], 0, 51);
}

void PictureCoderState::CodeMacroblock(SliceSummary& summary, uint32_t& skipRun, bool last) {
  MbInfo& mb = Mb(mbX, mbY);
  mb = MbInfo{};
  mb.slice = sliceIndex;
  UseQp(MacroblockQp());
  mb.qp = static_cast<uint8_t>(qp);
  LoadSource();
  if (slice.type == SliceType::P) {
    ChooseInter(mb, skipRun);
  } else if (slice.type == SliceType::B) {
    ChooseBidirectional(mb, skipRun);
  } else {
    Choice best;
    ConsiderIntra(mb, skipRun, best);
    mb = best.mb;
    work = best.work;
  }
  Write(mb, skipRun);
  if (slice.entropy == Entropy::Cabac) cabac.Terminate(last);  // end_of_slice_flag
  // Only an intra macroblock, or one with levels, carries mb_qp_delta; the others keep the QP before them, which is
  // what the deblocking filter then takes (I_PCM apart, at 0).
  const bool carriesDelta = mb.kind == MbKind::Intra || (mb.kind == MbKind::Inter && (mb.cbpLuma || mb.cbpChroma));
  if (carriesDelta) {
    lastQpDeltaNonZero = mb.qp != qpPredicted;
    qpPredicted = mb.qp;
  } else {
    lastQpDeltaNonZero = false;
    if (mb.kind != MbKind::Pcm) mb.qp = static_cast<uint8_t>(qpPredicted);
  }

  switch (mb.kind) {
    case MbKind::Skip: ++summary.skippedMbs; break;
    case MbKind::Inter: ++summary.interMbs; break;
    case MbKind::Intra: ++summary.intraMbs; break;
    default: ++summary.pcmMbs; break;
  }
}

// Skip, the searched vector with its levels, and intra: each is coded as far as its bits and its reconstruction, and
// the one of least distortion plus lambda times bits is kept; intra only where its SATD is no more than the found
// vector's.
void PictureCoderState::ChooseInter(MbInfo& mb, uint32_t skipRun) {
  const MbInfo fresh = mb;
  Choice best;
  const Mv predicted = PredictVector(0);
  const Mv skip = SkipVector(predicted);
  mb.kind = MbKind::Skip;
  mb.lists = 1;
  mb.mv[0] = skip;
  PredictInter(0, skip, work.prediction, work.predictionChroma);
  Consider(mb, skipRun, best);

  const Mv found = Search(0, predicted, skip);
  mb.kind = MbKind::Inter;
  mb.mv[0] = found;
  mb.mvd[0] = {static_cast<int16_t>(found.x - predicted.x), static_cast<int16_t>(found.y - predicted.y)};
  if (found != skip) PredictInter(0, found, work.prediction, work.predictionChroma);
  const int interSatd =
      Satd(work.source, 16, work.prediction, 16, 16, 16) + lambda * (SignedBits(mb.mvd[0].x) + SignedBits(mb.mvd[0].y));
  TransformLuma(mb, false);
  TransformChroma(mb, false);
  // Without levels at the skip vector it is the skip itself, in more bits.
  if (mb.cbpLuma || mb.cbpChroma || found != skip) Consider(mb, skipRun, best);
  if ((mb.cbpLuma || mb.cbpChroma) && found != skip) {
    DropLevels(mb);
    Consider(mb, skipRun, best);
  }
  // The predicted vector, which costs two bits, with its levels.
  if (predicted != found && predicted != skip) {
    mb = fresh;
    mb.kind = MbKind::Inter;
    mb.lists = 1;
    mb.mv[0] = predicted;
    PredictInter(0, predicted, work.prediction, work.predictionChroma);
    TransformLuma(mb, false);
    TransformChroma(mb, false);
    Consider(mb, skipRun, best);
  }

  mb = fresh;
  ConsiderIntra(mb, skipRun, best, interSatd);
  mb = best.mb;
  work = best.work;
}

void PictureCoderState::DropLevels(MbInfo& mb) {
  mb.cbpLuma = mb.cbpChroma = 0;
  mb.chromaDcCoded[0] = mb.chromaDcCoded[1] = false;
  std::fill_n(mb.lumaCount, 16, 0);
  std::fill_n(&mb.chromaCount[0][0], 8, 0);
}

// The best vector of each list, and their average; never a direct prediction, which would need the co-located
// picture's vectors.
void PictureCoderState::ChooseBidirectional(MbInfo& mb, uint32_t skipRun) {
  const MbInfo fresh = mb;
  Mv predicted[2];
  Mv found[2];
  int cost[3];
  for (int list = 0; list < 2; ++list) {
    predicted[list] = PredictVector(list);
    found[list] = Search(list, predicted[list], predicted[list]);
    cost[list] = SearchCost(list, found[list], predicted[list]);
  }
  // The bi-prediction starts from each list's best, then moves list 0's vector against list 1's prediction.
  PredictInterLuma(1, found[1], work.prediction1);
  const Mv both[2] = {RefineBidirectional(0, found[0], predicted[0], work.prediction1), found[1]};
  PredictInterLuma(0, both[0], work.prediction);
  for (int i = 0; i < 256; ++i)
    work.candidate[i] = static_cast<uint8_t>((work.prediction[i] + work.prediction1[i] + 1) >> 1);
  cost[2] = Sad(work.source, 16, work.candidate, 16, 16);
  for (int list = 0; list < 2; ++list)
    cost[2] += lambda * (SignedBits(both[list].x - predicted[list].x) + SignedBits(both[list].y - predicted[list].y));
  const int best = static_cast<int>(std::min_element(cost, cost + 3) - cost);

  mb.kind = MbKind::Inter;
  mb.lists = static_cast<uint8_t>(best + 1);
  const Mv* pChosen = best == 2 ? both : found;
  for (int list = 0; list < 2; ++list) {
    if (!mb.Uses(list)) continue;
    mb.mv[list] = pChosen[list];
    mb.mvd[list] = {static_cast<int16_t>(pChosen[list].x - predicted[list].x),
                    static_cast<int16_t>(pChosen[list].y - predicted[list].y)};
  }
  if (mb.Uses(0)) PredictInter(0, mb.mv[0], work.prediction, work.predictionChroma);
  if (mb.Uses(1)) PredictInter(1, mb.mv[1], work.prediction1, work.predictionChroma1);
  if (mb.lists == 2) {
    std::memcpy(work.prediction, work.prediction1, sizeof(work.prediction));
    std::memcpy(work.predictionChroma, work.predictionChroma1, sizeof(work.predictionChroma));
  } else if (mb.lists == 3) {
    // The default weighted prediction: the two lists' samples averaged, rounding up.
    for (int i = 0; i < 256; ++i)
      work.prediction[i] = static_cast<uint8_t>((work.prediction[i] + work.prediction1[i] + 1) >> 1);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 64; ++i)
        work.predictionChroma[c][i] =
            static_cast<uint8_t>((work.predictionChroma[c][i] + work.predictionChroma1[c][i] + 1) >> 1);
    }
  }
  TransformLuma(mb, false);
  TransformChroma(mb, false);
  Choice chosen;
  Consider(mb, skipRun, chosen);
  mb = fresh;
  ConsiderIntra(mb, skipRun, chosen);
  mb = chosen.mb;
  work = chosen.work;
}

// The luma modes that the neighbours allow, ranked by the SATD of their prediction: none is coded when the best comes
// to more than the inter prediction's SATD; else the best is, and up to two more whose SATD is within a quarter of
// its, all under the chroma mode of least SATD.
void PictureCoderState::ConsiderIntra(MbInfo& mb, uint32_t skipRun, Choice& best, int interSatd) {
  RankedMode luma[4];
  const int lumaModes = RankIntraLuma(luma);
  if (luma[0].satd > interSatd) return;

  MbInfo intraMb = mb;
  intraMb.kind = MbKind::Intra;
  intraMb.lists = 0;
  intraMb.chromaMode = static_cast<uint8_t>(BestIntraChroma());
  PredictIntraChroma(intraMb.chromaMode, work.predictionChroma);
  TransformChroma(intraMb, true);
  Choice intra;
  for (int i = 0; i < std::min(lumaModes, kIntraCandidates); ++i) {
    if (i > 0 && int64_t{luma[i].satd} * 4 > int64_t{luma[0].satd} * 5) break;
    mb = intraMb;
    work.intraMode = static_cast<uint8_t>(luma[i].mode);
    PredictIntraLuma(luma[i].mode, work.prediction);
    TransformLuma(mb, true);
    Consider(mb, skipRun, intra);
  }
  if (intra.cost < best.cost) best = intra;
}

void PictureCoderState::Consider(const MbInfo& mb, uint32_t skipRun, Choice& best) {
  const int64_t cost = RateDistortionCost(mb, skipRun);
  if (cost < best.cost) best = {.mb = mb, .work = work, .cost = cost};
}

// Codes the macroblock, measures its bits and takes them back; reconstructs it in the picture, which the chosen way
// writes again, and measures its distortion. Under CAVLC a skip costs the bit or so that a longer run takes.
int64_t PictureCoderState::RateDistortionCost(const MbInfo& mb, uint32_t skipRun) {
  int64_t bits = 1;
  if (slice.entropy == Entropy::Cabac) {
    cabac.Save(snapshot);
    const size_t start = cabac.Position();
    WriteCabac(mb);
    bits = static_cast<int64_t>(cabac.Position() - start);
    cabac.Restore(snapshot);
  } else if (mb.kind != MbKind::Skip) {
    const size_t start = sink.Position();
    WriteCavlc(mb, skipRun);
    bits = static_cast<int64_t>(sink.Position() - start);
    sink.Truncate(start);
  }
  uint8_t kept[2][64];  // reconstruction adds the chroma residual to the prediction in place
  std::memcpy(kept, work.predictionChroma, sizeof(kept));
  Reconstruct(mb);
  std::memcpy(work.predictionChroma, kept, sizeof(kept));
  return ReconstructionError() * kDistortionScale + squaredLambda * bits;
}

// The sum of squared differences between the macroblock's reconstruction and its source, both planes.
int64_t PictureCoderState::ReconstructionError() const {
  int32_t sum = 0;  // at most 384 x 255^2
  for (int y = 0; y < 16; ++y) {
    const uint8_t* pRow = recon.Row(mbY * 16 + y) + mbX * 16;
    const uint8_t* pSource = work.source + 16 * y;
    for (int x = 0; x < 16; ++x) sum += (pRow[x] - pSource[x]) * (pRow[x] - pSource[x]);
  }
  for (int y = 0; y < 8; ++y) {
    const uint8_t* pRow = reconChroma.Row(mbY * 8 + y) + mbX * 16;
    const uint8_t* pSource = sourceChromaRows[y];
    for (int x = 0; x < 16; ++x) sum += (pRow[x] - pSource[x]) * (pRow[x] - pSource[x]);
  }
  return sum;
}

// Codes the macroblock, or its samples when its code would exceed the limit; then reconstructs it.
void PictureCoderState::Write(MbInfo& mb, uint32_t& skipRun) {
  const bool cabacMode = slice.entropy == Entropy::Cabac;
  if (cabacMode) cabac.Save(snapshot);
  const size_t start = cabacMode ? cabac.Position() : sink.Position();
  const uint32_t runBefore = skipRun;
  auto write = [&] { cabacMode ? WriteCabac(mb) : WriteCavlc(mb, skipRun); };
  write();
  const size_t bits = (cabacMode ? cabac.Position() : sink.Position()) - start;
  if (mb.kind == MbKind::Skip || bits <= kMaxMacroblockBits) {
    Reconstruct(mb);
    return;
  }
  if (cabacMode) {
    cabac.Restore(snapshot);
  } else {
    sink.Truncate(start);
    skipRun = runBefore;
  }
  StorePcm(mb);
  write();
}

// ---- Motion ----

// The median prediction of 8.4.1.3 in one list: a neighbour that predicts from the other list alone counts as one
// with another reference.
Mv PictureCoderState::PredictVector(int list) {
  auto neighbour = [&](int x, int y) {
    const MbInfo* pMb = At(x, y);
    if (!pMb) return Neighbour{};
    if (pMb->IsIntra() || !pMb->Uses(list)) return Neighbour{.available = true};
    return Neighbour{.available = true, .reference = 0, .mv = pMb->mv[list]};
  };
  const Neighbour a = neighbour(mbX - 1, mbY);
  Neighbour b = neighbour(mbX, mbY - 1);
  Neighbour c = neighbour(mbX + 1, mbY - 1);
  if (!c.available) c = neighbour(mbX - 1, mbY - 1);
  if (!b.available && !c.available && a.available) b = c = a;
  const int matches = (a.reference == 0) + (b.reference == 0) + (c.reference == 0);
  if (matches == 1) return a.reference == 0 ? a.mv : b.reference == 0 ? b.mv : c.mv;
  return {static_cast<int16_t>(Median(a.mv.x, b.mv.x, c.mv.x)), static_cast<int16_t>(Median(a.mv.y, b.mv.y, c.mv.y))};
}

Mv PictureCoderState::SkipVector(Mv predicted) {
  const MbInfo* pLeft = Left();
  const MbInfo* pTop = Top();
  if (!pLeft || !pTop) return {};
  if (!pLeft->IsIntra() && pLeft->mv[0] == Mv{}) return {};
  if (!pTop->IsIntra() && pTop->mv[0] == Mv{}) return {};
  return predicted;
}

// The whole samples around the grid, clamped to the picture as a decoder reads them, then the half samples of the
// luma interpolation: b and h by the six-tap filter from whole samples and rounded, j by the same filter over b's
// unrounded sums.
void PictureCoderState::Interpolate(int list, int x0, int y0, SubSamples& samples) const {
  constexpr int kSize = SubSamples::kSize, kWindow = kSize + 5;
  const PlaneView<const uint8_t>& plane = reference[list];
  uint8_t window[kWindow][kWindow];  // from (x0 - 2, y0 - 2)
  const bool inside = x0 >= 2 && x0 - 2 + kWindow <= width;
  for (int r = 0; r < kWindow; ++r) {
    const uint8_t* pRow = plane.Row(std::clamp(y0 - 2 + r, 0, height - 1));
    if (inside) {
      std::memcpy(window[r], pRow + x0 - 2, kWindow);
    } else {
      for (int c = 0; c < kWindow; ++c) window[r][c] = pRow[std::clamp(x0 - 2 + c, 0, width - 1)];
    }
  }
  int horizontal[kWindow][kSize];  // b1 of every window row
  for (int r = 0; r < kWindow; ++r) {
    const uint8_t* w = window[r];
    int* pOut = horizontal[r];
    for (int c = 0; c < 16; ++c) pOut[c] = SixTap(w[c], w[c + 1], w[c + 2], w[c + 3], w[c + 4], w[c + 5]);
    for (int c = 16; c < kSize; ++c) pOut[c] = SixTap(w[c], w[c + 1], w[c + 2], w[c + 3], w[c + 4], w[c + 5]);
  }
  samples.x0 = x0;
  samples.y0 = y0;
  // Sixteen columns and then the last two, so that the compiler can take the sixteen at once.
  const auto columns = [](auto&& compute) {
    for (int x = 0; x < 16; ++x) compute(x);
    for (int x = 16; x < kSize; ++x) compute(x);
  };
  for (int y = 0; y < kSize; ++y) {
    std::memcpy(samples.planes[kWhole][y], window[y + 2] + 2, kSize);
    const int* pHorizontal = horizontal[y + 2];
    uint8_t* pHalf = samples.planes[kHorizontalHalf][y];
    columns([&](int x) { pHalf[x] = static_cast<uint8_t>(std::clamp((pHorizontal[x] + 16) >> 5, 0, 255)); });
    const uint8_t *w0 = window[y] + 2, *w1 = window[y + 1] + 2, *w2 = window[y + 2] + 2, *w3 = window[y + 3] + 2,
                  *w4 = window[y + 4] + 2, *w5 = window[y + 5] + 2;
    uint8_t* pVertical = samples.planes[kVerticalHalf][y];
    columns([&](int x) {
      const int value = SixTap(w0[x], w1[x], w2[x], w3[x], w4[x], w5[x]);
      pVertical[x] = static_cast<uint8_t>(std::clamp((value + 16) >> 5, 0, 255));
    });
    const int *h0 = horizontal[y], *h1 = horizontal[y + 1], *h2 = horizontal[y + 2], *h3 = horizontal[y + 3],
              *h4 = horizontal[y + 4], *h5 = horizontal[y + 5];
    uint8_t* pCentre = samples.planes[kCentre][y];
    columns([&](int x) {
      const int value = SixTap(h0[x], h1[x], h2[x], h3[x], h4[x], h5[x]);
      pCentre[x] = static_cast<uint8_t>(std::clamp((value + 512) >> 10, 0, 255));
    });
  }
}

// The grid from (x0, y0), interpolated again only when it is not one of the last ones.
const SubSamples& PictureCoderState::Interpolated(int list, int x0, int y0) {
  for (const InterpolatedReference& kept : interpolated) {
    if (kept.pReference == reference[list].pData && kept.samples.x0 == x0 && kept.samples.y0 == y0) return kept.samples;
  }
  InterpolatedReference& slot = interpolated[nextInterpolated];
  nextInterpolated = (nextInterpolated + 1) % 2;
  slot.pReference = reference[list].pData;
  Interpolate(list, x0, y0, slot.samples);
  return slot.samples;
}

// A grid that holds the vectors whose whole part is (x, y) samples: a kept one whose corner lies a sample up and
// left or at (x, y), else a new one with its corner a sample up and left.
const SubSamples& PictureCoderState::InterpolatedAround(int list, int x, int y) {
  for (const InterpolatedReference& kept : interpolated) {
    const int dx = x - kept.samples.x0, dy = y - kept.samples.y0;
    if (kept.pReference == reference[list].pData && dx >= 0 && dx <= 1 && dy >= 0 && dy <= 1) return kept.samples;
  }
  return Interpolated(list, x - 1, y - 1);
}

void PictureCoderState::PredictInterLuma(int list, Mv mv, uint8_t (&luma)[256]) {
  const PlaneView<const uint8_t>& reference = this->reference[list];
  const int x0 = mbX * 16 + (mv.x >> 2), y0 = mbY * 16 + (mv.y >> 2);
  if ((mv.x | mv.y) & 3) {
    const SubSamples& samples = InterpolatedAround(list, x0, y0);
    PredictFromSubSamples(samples, x0 - samples.x0, y0 - samples.y0, mv.x & 3, mv.y & 3, luma);
    return;
  }
  for (int y = 0; y < 16; ++y) {
    const uint8_t* pRow = reference.Row(std::clamp(y0 + y, 0, height - 1));
    if (x0 >= 0 && x0 + 16 <= width) {
      std::memcpy(luma + 16 * y, pRow + x0, 16);
    } else {
      for (int x = 0; x < 16; ++x) luma[16 * y + x] = pRow[std::clamp(x0 + x, 0, width - 1)];
    }
  }
}

void PictureCoderState::PredictInter(int list, Mv mv, uint8_t (&luma)[256], uint8_t (&chroma)[2][64]) {
  PredictInterLuma(list, mv, luma);
  const PlaneView<const uint8_t>& referenceChroma = this->referenceChroma[list];
  // Chroma vectors are the luma vector in eighth chroma samples (8.4.1.4).
  const int cx = mv.x, cy = mv.y + chromaVerticalOffset[list];
  const int fx = cx & 7, fy = cy & 7;
  const int bx = mbX * 8 + (cx >> 3), by = mbY * 8 + (cy >> 3);
  const int chromaWidth = width / 2, chromaHeight = height / 2;
  const int wA = (8 - fx) * (8 - fy), wB = fx * (8 - fy), wC = (8 - fx) * fy, wD = fx * fy;
  if (wA == 64 && bx >= 0 && by >= 0 && bx + 8 <= chromaWidth && by + 8 <= chromaHeight) {
    for (int y = 0; y < 8; ++y) {
      const uint8_t* pRow = referenceChroma.Row(by + y) + 2 * bx;
      for (int x = 0; x < 8; ++x) chroma[0][8 * y + x] = pRow[2 * x], chroma[1][8 * y + x] = pRow[2 * x + 1];
    }
    return;
  }
  if (bx >= 0 && by >= 0 && bx + 9 <= chromaWidth && by + 9 <= chromaHeight) {
    for (int y = 0; y < 8; ++y) {
      const uint8_t* pTop = referenceChroma.Row(by + y) + 2 * bx;
      const uint8_t* pBottom = pTop + referenceChroma.pitch;
      for (int x = 0; x < 16; ++x) {
        const int value = wA * pTop[x] + wB * pTop[x + 2] + wC * pBottom[x] + wD * pBottom[x + 2];
        chroma[x % 2][8 * y + x / 2] = static_cast<uint8_t>((value + 32) >> 6);
      }
    }
    return;
  }
  for (int y = 0; y < 8; ++y) {
    const uint8_t* pTop = referenceChroma.Row(std::clamp(by + y, 0, chromaHeight - 1));
    const uint8_t* pBottom = referenceChroma.Row(std::clamp(by + y + 1, 0, chromaHeight - 1));
    for (int x = 0; x < 8; ++x) {
      const int xa = 2 * std::clamp(bx + x, 0, chromaWidth - 1), xb = 2 * std::clamp(bx + x + 1, 0, chromaWidth - 1);
      for (int c = 0; c < 2; ++c) {
        const int value = wA * pTop[xa + c] + wB * pTop[xb + c] + wC * pBottom[xa + c] + wD * pBottom[xb + c];
        chroma[c][8 * y + x] = static_cast<uint8_t>((value + 32) >> 6);
      }
    }
  }
}

int PictureCoderState::SearchCost(int list, Mv mv, Mv predicted) {
  const PlaneView<const uint8_t>& reference = this->reference[list];
  const int x0 = mbX * 16 + (mv.x >> 2), y0 = mbY * 16 + (mv.y >> 2);
  int sad;
  if (!((mv.x | mv.y) & 3) && x0 >= 0 && y0 >= 0 && x0 + 16 <= width && y0 + 16 <= height) {
    sad = Sad(work.source, 16, reference.Row(y0) + x0, reference.pitch, 16);
  } else {
    PredictInterLuma(list, mv, work.candidate);
    sad = Sad(work.source, 16, work.candidate, 16, 16);
  }
  return sad + lambda * (SignedBits(mv.x - predicted.x) + SignedBits(mv.y - predicted.y));
}

// Whole samples, within the vectors' range and at most a macroblock outside the picture.
Mv PictureCoderState::Bounded(Mv mv) const {
  const int low = -kMaxVector * 4, high = (kMaxVector - 1) * 4;
  const int minX = std::max(low, (-mbX * 16 - 16) * 4), maxX = std::min(high, (width - mbX * 16) * 4);
  const int minY = std::max(low, (-mbY * 16 - 16) * 4), maxY = std::min(high, (height - mbY * 16) * 4);
  return Mv{static_cast<int16_t>(std::clamp(mv.x & ~3, minX, maxX)),
            static_cast<int16_t>(std::clamp(mv.y & ~3, minY, maxY))};
}

// Moves one list's vector of a bi-prediction by a small diamond while the average with the other list's prediction
// comes closer to the source.
Mv PictureCoderState::RefineBidirectional(int list, Mv start, Mv predicted, const uint8_t (&other)[256]) {
  const auto cost = [&](Mv mv) {
    PredictInterLuma(list, mv, work.candidate);
    int sad = 0;
    for (int i = 0; i < 256; ++i) sad += std::abs(work.source[i] - ((work.candidate[i] + other[i] + 1) >> 1));
    return sad + lambda * (SignedBits(mv.x - predicted.x) + SignedBits(mv.y - predicted.y));
  };
  return Descend(start, cost(start), cost);
}

// A small diamond, step by step, until no neighbour improves.
template <typename Cost>
Mv PictureCoderState::Descend(Mv best, int bestCost, const Cost& cost) {
  for (int step = 0; step < kSearchSteps; ++step) {
    const Mv centre = best;
    for (const auto& direction : kDiamond) {
      const Mv mv =
          Bounded({static_cast<int16_t>(centre.x + direction[0]), static_cast<int16_t>(centre.y + direction[1])});
      if (mv == centre) continue;
      const int candidate = cost(mv);
      if (candidate < bestCost) best = mv, bestCost = candidate;
    }
    if (best == centre) break;
  }
  return best;
}

Mv PictureCoderState::Search(int list, Mv predicted, Mv skip) {
  const auto bounded = [this](Mv mv) { return Bounded(mv); };
  Mv best = bounded(predicted);
  int bestCost = SearchCost(list, best, predicted);
  const MbInfo* pLeft = Left();
  const MbInfo* pTop = Top();
  const MbInfo* pTopRight = At(mbX + 1, mbY - 1);
  const Mv starts[] = {Mv{}, skip, pLeft ? pLeft->mv[list] : Mv{}, pTop ? pTop->mv[list] : Mv{},
                       pTopRight ? pTopRight->mv[list] : Mv{}};
  for (const Mv start : starts) {
    const Mv mv = bounded(start);
    if (mv == best) continue;
    const int cost = SearchCost(list, mv, predicted);
    if (cost < bestCost) best = mv, bestCost = cost;
  }
  const Mv whole = Descend(best, bestCost, [&](Mv mv) { return SearchCost(list, mv, predicted); });
  return RefineSubSamples(list, whole, predicted);
}

// Half samples around the best whole-sample vector, then quarter samples around the best of those; the predicted
// vector itself, which costs the fewest bits, competes too.
Mv PictureCoderState::RefineSubSamples(int list, Mv whole, Mv predicted) {
  const int gridX = mbX * 16 + (whole.x >> 2) - 1, gridY = mbY * 16 + (whole.y >> 2) - 1;
  const SubSamples& samples = Interpolated(list, gridX, gridY);
  const auto cost = [&](Mv mv) {
    const int x = mbX * 16 + (mv.x >> 2) - gridX, y = mbY * 16 + (mv.y >> 2) - gridY;
    return SubSampleSad(samples, x, y, mv.x & 3, mv.y & 3, work.source) +
           lambda * (SignedBits(mv.x - predicted.x) + SignedBits(mv.y - predicted.y));
  };
  Mv best = whole;
  int bestCost = cost(whole);
  for (const int step : {2, 1}) {
    const Mv centre = best;
    for (int dy = -step; dy <= step; dy += step) {
      for (int dx = -step; dx <= step; dx += step) {
        if (!dx && !dy) continue;
        const Mv mv{static_cast<int16_t>(centre.x + dx), static_cast<int16_t>(centre.y + dy)};
        if (!WithinVectorRange(mv)) continue;
        const int candidate = cost(mv);
        if (candidate < bestCost) best = mv, bestCost = candidate;
      }
    }
  }
  if (predicted != best && SearchCost(list, predicted, predicted) < bestCost) return predicted;
  return best;
}

// ---- Intra ----

bool PictureCoderState::IntraModeAvailable(int mode, bool chroma) {
  const bool left = IntraLeft(), top = IntraTop();
  const int vertical = chroma ? kChromaVertical : kVertical;
  const int horizontal = chroma ? kChromaHorizontal : kHorizontal;
  const int plane = chroma ? kChromaPlane : kPlane;
  if (mode == vertical) return top;
  if (mode == horizontal) return left;
  if (mode == plane) return left && top && IntraSource(mbX - 1, mbY - 1);
  return true;
}

void PictureCoderState::PredictIntraLuma(int mode, uint8_t (&out)[256]) {
  const int x0 = mbX * 16, y0 = mbY * 16;
  auto top = [&](int x) { return static_cast<int>(recon.Row(y0 - 1)[x0 + x]); };
  auto left = [&](int y) { return static_cast<int>(recon.Row(y0 + y)[x0 - 1]); };
  switch (mode) {
    case kVertical:
      for (int y = 0; y < 16; ++y) std::memcpy(out + 16 * y, recon.Row(y0 - 1) + x0, 16);
      break;
    case kHorizontal:
      for (int y = 0; y < 16; ++y) std::memset(out + 16 * y, left(y), 16);
      break;
    case kDc: {
      const bool haveLeft = IntraLeft(), haveTop = IntraTop();
      int sum = 0;
      for (int i = 0; i < 16; ++i) sum += (haveTop ? top(i) : 0) + (haveLeft ? left(i) : 0);
      const int value = haveLeft && haveTop ? (sum + 16) >> 5 : haveLeft || haveTop ? (sum + 8) >> 4 : 128;
      std::memset(out, value, 256);
      break;
    }
    default: {
      const int corner = recon.Row(y0 - 1)[x0 - 1];
      int h = 0, v = 0;
      for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (top(8 + i) - (i == 7 ? corner : top(6 - i)));
        v += (i + 1) * (left(8 + i) - (i == 7 ? corner : left(6 - i)));
      }
      const int a = 16 * (left(15) + top(15)), b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) out[16 * y + x] = Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
      }
    }
  }
}

void PictureCoderState::PredictIntraChroma(int mode, uint8_t (&out)[2][64]) {
  const int x0 = mbX * 8, y0 = mbY * 8;
  const bool haveLeft = IntraLeft(), haveTop = IntraTop();
  for (int c = 0; c < 2; ++c) {
    auto top = [&](int x) { return static_cast<int>(reconChroma.Row(y0 - 1)[2 * (x0 + x) + c]); };
    auto left = [&](int y) { return static_cast<int>(reconChroma.Row(y0 + y)[2 * (x0 - 1) + c]); };
    uint8_t* pOut = out[c];
    switch (mode) {
      case kChromaDcMode:
        for (int block = 0; block < 4; ++block) {
          const int bx = block % 2 * 4, by = block / 2 * 4;
          int sumTop = 0, sumLeft = 0;
          for (int i = 0; i < 4; ++i) {
            if (haveTop) sumTop += top(bx + i);
            if (haveLeft) sumLeft += left(by + i);
          }
          int value = 128;
          const bool preferTop = bx > 0 && by == 0, preferLeft = bx == 0 && by > 0;
          if (preferTop) {
            value = haveTop ? (sumTop + 2) >> 2 : haveLeft ? (sumLeft + 2) >> 2 : 128;
          } else if (preferLeft) {
            value = haveLeft ? (sumLeft + 2) >> 2 : haveTop ? (sumTop + 2) >> 2 : 128;
          } else {
            value = haveTop && haveLeft ? (sumTop + sumLeft + 4) >> 3
                    : haveLeft          ? (sumLeft + 2) >> 2
                    : haveTop           ? (sumTop + 2) >> 2
                                        : 128;
          }
          for (int y = 0; y < 4; ++y) std::memset(pOut + 8 * (by + y) + bx, value, 4);
        }
        break;
      case kChromaHorizontal:
        for (int y = 0; y < 8; ++y) std::memset(pOut + 8 * y, left(y), 8);
        break;
      case kChromaVertical:
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) pOut[8 * y + x] = static_cast<uint8_t>(top(x));
        }
        break;
      default: {
        const int corner = reconChroma.Row(y0 - 1)[2 * (x0 - 1) + c];
        int h = 0, v = 0;
        for (int i = 0; i < 4; ++i) {
          h += (i + 1) * (top(4 + i) - (i == 3 ? corner : top(2 - i)));
          v += (i + 1) * (left(4 + i) - (i == 3 ? corner : left(2 - i)));
        }
        const int a = 16 * (left(7) + top(7)), b = (34 * h + 32) >> 6, cv = (34 * v + 32) >> 6;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) pOut[8 * y + x] = Clip1((a + b * (x - 3) + cv * (y - 3) + 16) >> 5);
        }
      }
    }
  }
}

// The luma modes that the neighbours allow, by the SATD of their prediction; answers how many there are. A prediction
// that is flat down each column, along each row, or both, has its transform in one row, one column or the DC of each
// block, so that the SATD of those modes follows from the source's own transform.
int PictureCoderState::RankIntraLuma(RankedMode (&ranked)[4]) {
  // Of each block's transform: every coefficient, and its first row, first column and DC, which are all that a flat
  // prediction changes.
  struct Sums {
    int all = 0;
    int row = 0;
    int column = 0;
  };
  int32_t sourceTransform[16][16];  // by raster block
  Sums sums[16];
  for (int block = 0; block < 16; ++block) {
    int32_t(&t)[16] = sourceTransform[block];
    Hadamard4x4Samples(work.source + block / 4 * 64 + block % 4 * 4, 16, t);
    for (int k = 0; k < 16; ++k) sums[block].all += std::abs(t[k]);
    for (int k = 0; k < 4; ++k) sums[block].row += std::abs(t[k]), sums[block].column += std::abs(t[4 * k]);
  }
  int count = 0;
  for (int mode : {kDc, kVertical, kHorizontal, kPlane}) {
    if (!IntraModeAvailable(mode, false)) continue;
    PredictIntraLuma(mode, work.candidate);
    if (mode == kPlane) {
      ranked[count++] = {mode, Satd(work.source, 16, work.candidate, 16, 16, 16)};
      continue;
    }
    int sum = 0;
    for (int block = 0; block < 16; ++block) {
      const int32_t(&t)[16] = sourceTransform[block];
      const uint8_t* p = work.candidate + block / 4 * 64 + block % 4 * 4;
      if (mode == kDc) {
        sum += sums[block].all - std::abs(t[0]) + std::abs(t[0] - 16 * p[0]);
        continue;
      }
      // The edge's transform, four times over, in the first row (vertical) or the first column (horizontal).
      int32_t edge[4];
      const int step = mode == kVertical ? 1 : 4;
      if (mode == kVertical) {
        Hadamard4({p[0], p[1], p[2], p[3]}, edge);
      } else {
        Hadamard4({p[0], p[16], p[32], p[48]}, edge);
      }
      sum += sums[block].all - (mode == kVertical ? sums[block].row : sums[block].column);
      for (int k = 0; k < 4; ++k) sum += std::abs(t[step * k] - 4 * edge[k]);
    }
    ranked[count++] = {mode, sum / 2};  // each block's sum is even, as Satd4x4 halves it
  }
  // In order of SATD, the earlier mode first where two tie; by insertion, since std::stable_sort takes heap memory.
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && ranked[j].satd < ranked[j - 1].satd; --j) std::swap(ranked[j], ranked[j - 1]);
  }
  return count;
}

// The chroma mode that the neighbours allow of least SATD of both components' prediction plus the bits of the mode.
int PictureCoderState::BestIntraChroma() {
  int best = kChromaDcMode, bestCost = INT32_MAX;
  for (int mode : {kChromaDcMode, kChromaHorizontal, kChromaVertical, kChromaPlane}) {
    if (!IntraModeAvailable(mode, true)) continue;
    PredictIntraChroma(mode, work.candidateChroma);
    const int cost = Satd(work.sourceChroma[0], 8, work.candidateChroma[0], 8, 8, 8) +
                     Satd(work.sourceChroma[1], 8, work.candidateChroma[1], 8, 8, 8) +
                     lambda * (2 * std::bit_width(static_cast<unsigned>(mode) + 1) - 1);  // of its ue(v)
    if (cost < bestCost) best = mode, bestCost = cost;
  }
  return best;
}

// ---- Residual ----

void PictureCoderState::TransformLuma(MbInfo& mb, bool intra) {
  const uint8_t* pScan = kScan4x4[field];
  const Quantiser& q = quantiser;
  const int rounding = intra ? q.intraRounding : q.interRounding;
  int32_t dc[16];
  int counts[16];
  bool anyAc = false;
  for (int block = 0; block < 16; ++block) {
    const int offset = block / 4 * 64 + block % 4 * 4;
    int32_t coefficients[16];
    Forward4x4(work.source + offset, 16, work.prediction + offset, 16, coefficients);
    if (intra) dc[block] = coefficients[0], coefficients[0] = 0;
    counts[block] = QuantiseBlock(coefficients, q, rounding, pScan, work.luma[block]);
    anyAc |= counts[block] != 0;
  }
  if (intra) {
    Hadamard4x4(dc);
    for (int k = 0; k < 16; ++k) {
      const int position = pScan[k];
      work.lumaDc[k] = Quantise(dc[position] / 2, q.multiplier[0], 2 * rounding, q.shift + 1);
    }
    mb.lumaDcCoded = std::any_of(work.lumaDc, work.lumaDc + 16, [](int16_t l) { return l != 0; });
    mb.cbpLuma = anyAc ? 15 : 0;
  } else {
    // Lone ones cost more bits than they give back: an 8x8 block that scores below 4 loses its levels, and so does
    // the whole macroblock below 6.
    int kept = 0;
    mb.cbpLuma = 0;
    for (int b8 = 0; b8 < 4; ++b8) {
      const int first = b8 / 2 * 8 + b8 % 2 * 2;  // raster index of its top left block
      const int blocks[4] = {first, first + 1, first + 4, first + 5};
      int score = 0;
      for (const int block : blocks) score += counts[block] ? DecimationScore(work.luma[block], 16) : 0;
      if (score < 4) {
        for (const int block : blocks) {
          if (counts[block]) std::memset(work.luma[block], 0, sizeof(work.luma[block]));
          counts[block] = 0;
        }
      } else {
        mb.cbpLuma |= 1 << b8;
        kept += score;
      }
    }
    if (kept < 6 && mb.cbpLuma) {
      std::memset(work.luma, 0, sizeof(work.luma));
      std::fill_n(counts, 16, 0);
      mb.cbpLuma = 0;
    }
  }
  for (int block = 0; block < 16; ++block) mb.lumaCount[block] = static_cast<uint8_t>(counts[block]);
}

void PictureCoderState::TransformChroma(MbInfo& mb, bool intra) {
  const uint8_t* pScan = kScan4x4[field];
  const Quantiser& q = chromaQuantiser;
  const int rounding = intra ? q.intraRounding : q.interRounding;
  bool anyDc = false, anyAc = false;
  for (int c = 0; c < 2; ++c) {
    int32_t dc[4];
    int score = 0;
    for (int block = 0; block < 4; ++block) {
      const int offset = block / 2 * 32 + block % 2 * 4;
      int32_t coefficients[16];
      Forward4x4(work.sourceChroma[c] + offset, 8, work.predictionChroma[c] + offset, 8, coefficients);
      dc[block] = coefficients[0];
      coefficients[0] = 0;
      if (QuantiseBlock(coefficients, q, rounding, pScan, work.chromaAc[c][block]))
        score += DecimationScore(work.chromaAc[c][block] + 1, 15);
    }
    // As for luma, a component's AC levels that score below 7 are dropped.
    if (!intra && score < 7) std::memset(work.chromaAc[c], 0, sizeof(work.chromaAc[c]));
    Hadamard2x2(dc);
    mb.chromaDcCoded[c] = false;
    for (int k = 0; k < 4; ++k) {
      work.chromaDc[c][k] = Quantise(dc[k], q.multiplier[0], 2 * rounding, q.shift + 1);
      mb.chromaDcCoded[c] |= work.chromaDc[c][k] != 0;
    }
    anyDc |= mb.chromaDcCoded[c];
    for (int block = 0; block < 4; ++block) {
      int count = 0;
      for (int k = 1; k < 16; ++k) count += work.chromaAc[c][block][k] != 0;
      mb.chromaCount[c][block] = static_cast<uint8_t>(count);
      anyAc |= count != 0;
    }
  }
  mb.cbpChroma = anyAc ? 2 : anyDc ? 1 : 0;
}

void PictureCoderState::Reconstruct(const MbInfo& mb) {
  const uint8_t* pScan = kScan4x4[field];
  const bool intra = mb.kind == MbKind::Intra;
  int32_t dc[16] = {};
  if (intra) {
    for (int k = 0; k < 16; ++k) dc[pScan[k]] = work.lumaDc[k];
    Hadamard4x4(dc);
    for (int& value : dc) value = ScaleLumaDc(value, quantiser);
  }
  uint8_t* pLuma = recon.Row(mbY * 16) + mbX * 16;
  for (int y = 0; y < 16; ++y) std::memcpy(pLuma + y * recon.pitch, work.prediction + 16 * y, 16);
  for (int block = 0; block < 16; ++block) {
    if (!mb.lumaCount[block] && !dc[block]) continue;  // nothing to add
    int32_t d[16] = {};
    for (int k = intra ? 1 : 0; k < 16; ++k) d[pScan[k]] = work.luma[block][k] * quantiser.scale[pScan[k]];
    if (intra) d[0] = dc[block];
    Inverse4x4AndAdd(d, pLuma + block / 4 * 4 * recon.pitch + block % 4 * 4, static_cast<int>(recon.pitch));
  }
  if (mb.cbpChroma) {
    for (int c = 0; c < 2; ++c) {
      int32_t chromaDc[4];
      for (int k = 0; k < 4; ++k) chromaDc[k] = work.chromaDc[c][k];
      Hadamard2x2(chromaDc);
      for (int block = 0; block < 4; ++block) {
        int32_t d[16] = {};
        d[0] = ScaleChromaDc(chromaDc[block], chromaQuantiser);
        for (int k = 1; k < 16; ++k) d[pScan[k]] = work.chromaAc[c][block][k] * chromaQuantiser.scale[pScan[k]];
        Inverse4x4AndAdd(d, work.predictionChroma[c] + block / 2 * 32 + block % 2 * 4, 8);
      }
    }
  }
  for (int y = 0; y < 8; ++y) {
    uint8_t* pRow = reconChroma.Row(mbY * 8 + y) + mbX * 16;
    for (int x = 0; x < 8; ++x) {
      pRow[2 * x] = work.predictionChroma[0][8 * y + x];
      pRow[2 * x + 1] = work.predictionChroma[1][8 * y + x];
    }
  }
}

void PictureCoderState::StorePcm(MbInfo& mb) {
  mb.kind = MbKind::Pcm;
  mb.qp = 0;
  mb.lists = 0;
  mb.mv[0] = mb.mv[1] = mb.mvd[0] = mb.mvd[1] = {};
  mb.cbpLuma = 15;
  mb.cbpChroma = 2;
  mb.lumaDcCoded = mb.chromaDcCoded[0] = mb.chromaDcCoded[1] = true;
  std::fill_n(mb.lumaCount, 16, 16);
  std::fill_n(&mb.chromaCount[0][0], 8, 16);
  for (int y = 0; y < 16; ++y) std::memcpy(recon.Row(mbY * 16 + y) + mbX * 16, work.source + 16 * y, 16);
  for (int y = 0; y < 8; ++y) {
    uint8_t* pRow = reconChroma.Row(mbY * 8 + y) + mbX * 16;
    for (int x = 0; x < 8; ++x) {
      pRow[2 * x] = work.sourceChroma[0][8 * y + x];
      pRow[2 * x + 1] = work.sourceChroma[1][8 * y + x];
    }
  }
}

void PictureCoderState::WritePcmSamples() {
  sink.AlignWithZeros();  // pcm_alignment_zero_bit
  for (uint8_t sample : work.source) sink.Put(sample, 8);
  for (const auto& plane : work.sourceChroma) {
    for (uint8_t sample : plane) sink.Put(sample, 8);
  }
}

// ---- CAVLC ----

int PictureCoderState::LumaNc(int block) {
  const int bx = block % 4, by = block / 4;
  const MbInfo& mb = Mb(mbX, mbY);
  auto count = [&](const MbInfo* pMb, int index) { return pMb ? int{pMb->lumaCount[index]} : -1; };
  const int a = bx > 0 ? mb.lumaCount[block - 1] : count(Left(), by * 4 + 3);
  const int b = by > 0 ? mb.lumaCount[block - 4] : count(Top(), 12 + bx);
  return a >= 0 && b >= 0 ? (a + b + 1) >> 1 : a >= 0 ? a : b >= 0 ? b : 0;
}

int PictureCoderState::ChromaNc(int c, int block) {
  const int bx = block % 2, by = block / 2;
  const MbInfo& mb = Mb(mbX, mbY);
  auto count = [&](const MbInfo* pMb, int index) { return pMb ? int{pMb->chromaCount[c][index]} : -1; };
  const int a = bx > 0 ? mb.chromaCount[c][block - 1] : count(Left(), by * 2 + 1);
  const int b = by > 0 ? mb.chromaCount[c][block - 2] : count(Top(), 2 + bx);
  return a >= 0 && b >= 0 ? (a + b + 1) >> 1 : a >= 0 ? a : b >= 0 ? b : 0;
}

int Intra16x16Type(const MbInfo& mb, int mode) { return 1 + mode + 4 * mb.cbpChroma + (mb.cbpLuma ? 12 : 0); }

void PictureCoderState::WriteCavlc(const MbInfo& mb, uint32_t& skipRun) {
  if (mb.kind == MbKind::Skip) {
    ++skipRun;
    return;
  }
  if (slice.type != SliceType::I) {
    sink.PutUnsigned(skipRun);
    skipRun = 0;
  }
  // Intra types follow the inter ones of Tables 7-13 and 7-14.
  const uint32_t intraBase = slice.type == SliceType::P ? 5 : slice.type == SliceType::B ? 23 : 0;
  switch (mb.kind) {
    case MbKind::Pcm:
      sink.PutUnsigned(intraBase + 25);
      WritePcmSamples();
      return;
    case MbKind::Intra:
      sink.PutUnsigned(intraBase + Intra16x16Type(mb, work.intraMode));
      sink.PutUnsigned(mb.chromaMode);
      sink.PutSigned(QpDelta(mb.qp, qpPredicted));
      break;
    default:
      // P_L0_16x16 is 0; B_L0_16x16, B_L1_16x16 and B_Bi_16x16 are 1 to 3, as the lists are numbered.
      sink.PutUnsigned(slice.type == SliceType::B ? mb.lists : 0);
      for (int list = 0; list < 2; ++list) {
        if (!mb.Uses(list)) continue;
        sink.PutSigned(mb.mvd[list].x);
        sink.PutSigned(mb.mvd[list].y);
      }
      sink.PutUnsigned(kInterCbpCodeNum[mb.cbpLuma | mb.cbpChroma << 4]);
      if (!mb.cbpLuma && !mb.cbpChroma) return;
      sink.PutSigned(QpDelta(mb.qp, qpPredicted));
  }
  WriteCavlcResidual(mb);
}

void PictureCoderState::WriteCavlcResidual(const MbInfo& mb) {
  const bool intra = mb.kind == MbKind::Intra;
  if (intra) WriteCavlcBlock(sink, work.lumaDc, 16, LumaNc(0));
  for (int i = 0; i < 16; ++i) {
    const int block = kBlockOrder[i];
    if (!(mb.cbpLuma >> (i / 4) & 1)) continue;
    if (intra) {
      WriteCavlcBlock(sink, work.luma[block] + 1, 15, LumaNc(block));
    } else {
      WriteCavlcBlock(sink, work.luma[block], 16, LumaNc(block));
    }
  }
  if (mb.cbpChroma == 0) return;
  for (int c = 0; c < 2; ++c) WriteCavlcBlock(sink, work.chromaDc[c], 4, -1);
  if (mb.cbpChroma < 2) return;
  for (int c = 0; c < 2; ++c) {
    for (int block = 0; block < 4; ++block) WriteCavlcBlock(sink, work.chromaAc[c][block] + 1, 15, ChromaNc(c, block));
  }
}

// ---- CABAC ----

void PictureCoderState::WriteCabac(const MbInfo& mb) {
  const MbInfo* pLeft = Left();
  const MbInfo* pTop = Top();
  if (slice.type != SliceType::I) {
    // mb_skip_flag from ctxIdxOffset 11, or 24 in B slices.
    const int inc = (pLeft && pLeft->kind != MbKind::Skip) + (pTop && pTop->kind != MbKind::Skip);
    cabac.Decision((slice.type == SliceType::B ? 24 : 11) + inc, mb.kind == MbKind::Skip);
    if (mb.kind == MbKind::Skip) return;
  }
  WriteCabacMbType(mb);
  if (mb.kind == MbKind::Pcm) {
    WritePcmSamples();
    cabac.Restart();
    return;
  }
  if (mb.kind == MbKind::Intra) {
    const auto condition = [](const MbInfo* pMb) {
      return pMb && pMb->kind == MbKind::Intra && pMb->chromaMode != kChromaDcMode;
    };
    const int inc = condition(pLeft) + condition(pTop);
    cabac.Decision(64 + inc, mb.chromaMode != 0);
    if (mb.chromaMode != 0) {
      cabac.Decision(67, mb.chromaMode > 1);
      if (mb.chromaMode > 1) cabac.Decision(67, mb.chromaMode > 2);
    }
  } else {
    for (int list = 0; list < 2; ++list) {
      if (!mb.Uses(list)) continue;
      WriteCabacMvd(list, 0, mb.mvd[list].x);
      WriteCabacMvd(list, 1, mb.mvd[list].y);
    }
    // coded_block_pattern: four luma bins by 8x8 block, then up to two chroma bins.
    for (int b8 = 0; b8 < 4; ++b8) {
      const int bx = b8 % 2, by = b8 / 2;
      auto lumaBitClear = [&](const MbInfo* pMb, int bit) {
        if (!pMb || pMb->kind == MbKind::Pcm) return 0;
        return (pMb->cbpLuma >> bit & 1) ? 0 : 1;
      };
      const int a = bx ? !(mb.cbpLuma >> (b8 - 1) & 1) : lumaBitClear(pLeft, b8 + 1);
      const int b = by ? !(mb.cbpLuma >> (b8 - 2) & 1) : lumaBitClear(pTop, b8 + 2);
      cabac.Decision(73 + a + 2 * b, mb.cbpLuma >> b8 & 1);
    }
    auto chromaAtLeast = [](const MbInfo* pMb, int value) {
      if (!pMb) return 0;
      if (pMb->kind == MbKind::Pcm) return 1;
      return pMb->kind != MbKind::Skip && pMb->cbpChroma >= value ? 1 : 0;
    };
    cabac.Decision(77 + chromaAtLeast(pLeft, 1) + 2 * chromaAtLeast(pTop, 1), mb.cbpChroma != 0);
    if (mb.cbpChroma) cabac.Decision(81 + chromaAtLeast(pLeft, 2) + 2 * chromaAtLeast(pTop, 2), mb.cbpChroma == 2);
    if (!mb.cbpLuma && !mb.cbpChroma) return;
  }
  WriteCabacQpDelta(QpDelta(mb.qp, qpPredicted));
  WriteCabacResidual(mb);
}

// mb_qp_delta, mapped to 2|v| - 1 for a positive value and 2|v| otherwise, in unary: the first bin from ctxIdx 60 or
// 61 as the macroblock before had a non-zero one, the second from 62, the rest from 63.
void PictureCoderState::WriteCabacQpDelta(int delta) {
  const int value = delta > 0 ? 2 * delta - 1 : -2 * delta;
  for (int bin = 0; bin <= value; ++bin) {
    const int context = bin == 0 ? 60 + (lastQpDeltaNonZero ? 1 : 0) : bin == 1 ? 62 : 63;
    cabac.Decision(context, bin < value);
  }
}

void PictureCoderState::WriteCabacMbType(const MbInfo& mb) {
  const bool iSlice = slice.type == SliceType::I;
  if (slice.type == SliceType::P) {
    if (mb.kind == MbKind::Inter) {
      cabac.Decision(14, 0);
      cabac.Decision(15, 0);
      cabac.Decision(16, 0);
      return;
    }
    cabac.Decision(14, 1);  // prefix: an intra type follows
  } else if (slice.type == SliceType::B) {
    // The B-slice prefix (Table 9-37) from ctxIdxOffset 27; no neighbour is B_Skip or B_Direct_16x16, so each one
    // there counts for the first bin.
    cabac.Decision(27 + (Left() != nullptr) + (Top() != nullptr), 1);
    if (mb.kind == MbKind::Inter && mb.lists != 3) {
      cabac.Decision(30, 0);
      cabac.Decision(32, mb.lists == 2);  // 1 0 0 for B_L0_16x16, 1 0 1 for B_L1_16x16
      return;
    }
    // 1 1 0 0 0 0 for B_Bi_16x16, 1 1 1 1 0 1 before an intra type; the third bin's context follows the second's 1.
    const bool intra = mb.kind != MbKind::Inter;
    cabac.Decision(30, 1);
    cabac.Decision(31, intra);
    cabac.Decision(32, intra);
    cabac.Decision(32, 0);
    cabac.Decision(32, intra);
    if (!intra) return;
  }
  // The I-slice binarisation (Table 9-36) from ctxIdxOffset 3, or as the suffix from 17 in P slices, 32 in B slices.
  const int suffix = slice.type == SliceType::B ? 32 : 17;
  if (iSlice) {
    cabac.Decision(3 + (Left() != nullptr) + (Top() != nullptr), 1);  // no neighbour is I_NxN
  } else {
    cabac.Decision(suffix, 1);
  }
  cabac.Terminate(mb.kind == MbKind::Pcm);
  if (mb.kind == MbKind::Pcm) return;
  const int luma = iSlice ? 6 : suffix + 1, chroma = iSlice ? 7 : suffix + 2, chroma2 = iSlice ? 8 : suffix + 2;
  const int modeHigh = iSlice ? 9 : suffix + 3, modeLow = iSlice ? 10 : suffix + 3;
  cabac.Decision(luma, mb.cbpLuma != 0);
  cabac.Decision(chroma, mb.cbpChroma != 0);
  if (mb.cbpChroma) cabac.Decision(chroma2, mb.cbpChroma == 2);
  cabac.Decision(modeHigh, work.intraMode >> 1);
  cabac.Decision(modeLow, work.intraMode & 1);
}

void PictureCoderState::WriteCabacMvd(int list, int component, int value) {
  auto magnitude = [&](const MbInfo* pMb) {
    if (!pMb || pMb->kind != MbKind::Inter || !pMb->Uses(list)) return 0;
    return std::abs(component ? pMb->mvd[list].y : pMb->mvd[list].x);
  };
  const int sum = magnitude(Left()) + magnitude(Top());
  const int base = component ? 47 : 40;
  const int absolute = std::abs(value);
  cabac.Decision(base + (sum < 3 ? 0 : sum > 32 ? 2 : 1), absolute > 0);
  if (absolute == 0) return;
  // UEG3 with signedValFlag 1 and uCoff 9: a truncated unary prefix, a third-order Exp-Golomb suffix, a sign.
  const int prefix = std::min(absolute, 9);
  static constexpr int kPrefixInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
  for (int i = 1; i < prefix; ++i) cabac.Decision(base + kPrefixInc[i], 1);
  if (absolute < 9) {
    cabac.Decision(base + kPrefixInc[prefix], 0);
  } else {
    cabac.ExpGolombBypass(absolute - 9, 3);
  }
  cabac.Bypass(value < 0);
}

int PictureCoderState::CodedBlockInc(BlockCategory category, int c, int block) {
  const MbInfo& mb = Mb(mbX, mbY);
  const bool intra = mb.kind == MbKind::Intra;
  // condTermFlagN of 9.3.3.1.1.9 for a block of a neighbouring macroblock.
  auto term = [&](const MbInfo* pMb, int index) -> int {
    if (!pMb) return intra;
    if (pMb->kind == MbKind::Pcm) return 1;
    if (pMb->kind == MbKind::Skip) return 0;
    switch (category) {
      case kLumaDc: return pMb->kind == MbKind::Intra && pMb->lumaDcCoded;
      case kChromaDc: return pMb->cbpChroma != 0 && pMb->chromaDcCoded[c];
      case kChromaAc: return pMb->cbpChroma == 2 && pMb->chromaCount[c][index % 4] != 0;
      default: return pMb->lumaCount[index % 16] != 0;
    }
  };
  int a, b;
  switch (category) {
    case kLumaDc:
    case kChromaDc:
      a = term(Left(), 0);
      b = term(Top(), 0);
      break;
    case kChromaAc: {
      const int bx = block % 2, by = block / 2;
      a = bx ? mb.chromaCount[c][block - 1] != 0 : term(Left(), by * 2 + 1);
      b = by ? mb.chromaCount[c][block - 2] != 0 : term(Top(), 2 + bx);
      break;
    }
    default: {
      const int bx = block % 4, by = block / 4;
      a = bx ? mb.lumaCount[block - 1] != 0 : term(Left(), by * 4 + 3);
      b = by ? mb.lumaCount[block - 4] != 0 : term(Top(), 12 + bx);
    }
  }
  return a + 2 * b;
}

void PictureCoderState::WriteCabacResidual(const MbInfo& mb) {
  const bool intra = mb.kind == MbKind::Intra;
  if (intra) WriteCabacBlock(cabac, work.lumaDc, 16, kLumaDc, CodedBlockInc(kLumaDc, 0, 0), field);
  for (int i = 0; i < 16; ++i) {
    const int block = kBlockOrder[i];
    if (!(mb.cbpLuma >> (i / 4) & 1)) continue;
    if (intra) {
      WriteCabacBlock(cabac, work.luma[block] + 1, 15, kLumaAc, CodedBlockInc(kLumaAc, 0, block), field);
    } else {
      WriteCabacBlock(cabac, work.luma[block], 16, kLuma4x4, CodedBlockInc(kLuma4x4, 0, block), field);
    }
  }
  if (mb.cbpChroma == 0) return;
  for (int c = 0; c < 2; ++c)
    WriteCabacBlock(cabac, work.chromaDc[c], 4, kChromaDc, CodedBlockInc(kChromaDc, c, 0), field);
  if (mb.cbpChroma < 2) return;
  for (int c = 0; c < 2; ++c) {
    for (int block = 0; block < 4; ++block) {
      WriteCabacBlock(cabac, work.chromaAc[c][block] + 1, 15, kChromaAc, CodedBlockInc(kChromaAc, c, block), field);
    }
  }
}

}  // namespace zyl::sim::h264

namespace zyl::sim {
template class BasicPictureCoder<h264::PictureSettings, h264::SliceSettings, h264::SliceSummary,
                                 h264::PictureCoderState>;
}  // namespace zyl::sim
