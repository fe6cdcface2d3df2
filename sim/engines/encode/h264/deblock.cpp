/*
 * Smooths the block edges of a finished reconstruction in place. Deblock visits the coded
 * macroblocks in raster order; for each, FilterMacroblock takes the edges one by one, asks
 * Strength how hard each four-sample stretch may be filtered, derives limits from the QPs on both
 * sides and hands single lines to FilterLine. Samples are read from the planes that are written,
 * so later edges see what earlier ones changed, and the order of macroblocks and edges is part of
 * the result.
 */
#include <algorithm>
#include <cstdlib>

#include "sim/engines/encode/h264/macroblock.h"
#include "sim/engines/encode/h264/tables.h"

namespace zyl::sim::h264 {
namespace {

struct Thresholds {
  int alpha = 0;
  int beta = 0;
  int indexA = 0;
};

Thresholds ThresholdsFor(int qpAverage, const DeblockSettings& settings) {
  const int indexA = std::clamp(qpAverage + settings.filterOffsetA, 0, 51);
  const int indexB = std::clamp(qpAverage + settings.filterOffsetB, 0, 51);
  return {kAlpha[indexA], kBeta[indexB], indexA};
}

// Filters one line of samples across an edge, where q[step * k] is q_k and q[-step * (k + 1)] is p_k
// (8.7.2.3, 8.7.2.4).
template <bool chroma>
[[gnu::always_inline]] inline void FilterLine(uint8_t* q, ptrdiff_t step, int bS, const Thresholds& t) {
  const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  // An alpha or beta of 0 always returns here, since no absolute difference is below 0.
  if (std::abs(p0 - q0) >= t.alpha || std::abs(p1 - p0) >= t.beta || std::abs(q1 - q0) >= t.beta) return;
  // Chroma reads two samples a side; the zeros only feed ap and aq, which no chroma path uses.
  const int p2 = chroma ? 0 : q[-3 * step], q2 = chroma ? 0 : q[2 * step];
  const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
  if (bS < 4) {
    const int tc0 = kTc0[t.indexA][bS - 1];
    const int tc = chroma ? tc0 + 1 : tc0 + (ap < t.beta) + (aq < t.beta);
    // For p1 = p0 = 60 and q0 = q1 = 70 this is (40 - 10 + 4) >> 3 = 4; a tc of 2 cuts it to 2,
    // giving 62 and 68.
    const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
    q[-step] = Clip1(p0 + delta);
    q[0] = Clip1(q0 - delta);
    // p0 and q0 here are the values from before the change above. The result lies between p1 and a
    // mean of samples, so it needs no Clip1.
    if (!chroma && ap < t.beta)
      q[-2 * step] = static_cast<uint8_t>(p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0));
    if (!chroma && aq < t.beta)
      q[step] = static_cast<uint8_t>(q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -tc0, tc0));
    return;
  }
  if constexpr (chroma) {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    return;
  }
  // An alpha of 40 gives a limit of 12: steps of 12 or more get the short filter, which changes
  // one sample a side. Below it, each side decides on its own by ap or aq.
  const bool strong = std::abs(p0 - q0) < ((t.alpha >> 2) + 2);
  const int p3 = q[-4 * step], q3 = q[3 * step];
  if (strong && ap < t.beta) {
    q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (strong && aq < t.beta) {
    q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// bS of 8.7.2.1 between 4x4 luma blocks p and q (raster indices) of macroblocks mp and mq.
int Strength(const MbInfo& mp, int p, const MbInfo& mq, int q, bool mbEdge, bool vertical, bool field) {
  if (mp.IsIntra() || mq.IsIntra()) return mbEdge && (vertical || !field) ? 4 : 3;
  if (mp.lumaCount[p] || mq.lumaCount[q]) return 2;
  // Each list names one picture, and the two lists different ones: blocks predicting from other lists use other
  // pictures, and those of the same lists compare their vectors list by list, by four quarter samples, vertically
  // four quarter frame rows, which are two of a field.
  if (mp.lists != mq.lists) return 1;
  const int verticalLimit = field ? 2 : 4;
  for (int list = 0; list < 2; ++list) {
    if (!mp.Uses(list)) continue;
    if (std::abs(mp.mv[list].x - mq.mv[list].x) >= 4 || std::abs(mp.mv[list].y - mq.mv[list].y) >= verticalLimit)
      return 1;
  }
  return 0;
}

int ChromaQp(int qp, int offset) { return kChromaQp[std::clamp(qp + offset, 0, 51)]; }

void FilterMacroblock(const DeblockPicture& picture, int mbX, int mbY) {
  const MbInfo& mb = picture.mbs[mbY * picture.widthInMbs + mbX];
  const DeblockSettings& settings = picture.slices[mb.slice];
  // These settings also govern the left and top edges, so a neighbour in a slice with the filter
  // disabled can still have its samples changed from here.
  if (!settings.enabled) return;
  for (int vertical = 1; vertical >= 0; --vertical) {
    const bool haveNeighbour = vertical ? mbX > 0 : mbY > 0;
    const MbInfo* pNeighbour =
        haveNeighbour ? &picture.mbs[(mbY - !vertical) * picture.widthInMbs + mbX - vertical] : nullptr;
    if (pNeighbour && (pNeighbour->slice == kNoSlice || (!settings.sliceEdges && pNeighbour->slice != mb.slice)))
      pNeighbour = nullptr;
    const ptrdiff_t lumaStep = vertical ? 1 : picture.luma.pitch;
    const ptrdiff_t chromaStep = vertical ? 2 : picture.chroma.pitch;
    for (int edge = pNeighbour ? 0 : 1; edge < 4; ++edge) {
      const MbInfo& other = edge == 0 ? *pNeighbour : mb;
      int strengths[4];
      bool any = false;
      for (int k = 0; k < 4; ++k) {
        const int q = vertical ? k * 4 + edge : edge * 4 + k;
        // Vertical edge 0 with k = 2 pairs block 8 with block 11 of the left macroblock;
        // horizontal edge 1 with k = 2 pairs block 6 with block 2.
        const int p = edge ? (vertical ? q - 1 : q - 4) : (vertical ? k * 4 + 3 : 12 + k);
        strengths[k] = Strength(other, p, mb, q, edge == 0, vertical, picture.field);
        any |= strengths[k] != 0;
      }
      if (!any) continue;

      const Thresholds luma = ThresholdsFor((other.qp + mb.qp + 1) >> 1, settings);
      uint8_t* pLuma = picture.luma.Row(mbY * 16) + mbX * 16 + (vertical ? edge * 4 : edge * 4 * picture.luma.pitch);
      for (int i = 0; i < 16; ++i) {
        if (strengths[i / 4] == 0) continue;
        FilterLine<false>(pLuma + (vertical ? i * picture.luma.pitch : i), lumaStep, strengths[i / 4], luma);
      }
      if (edge % 2) continue;  // chroma has transform edges at 0 and 4 only
      // Each QP goes through the chroma table before the averaging, because the table is not
      // linear.
      const int chromaQp =
          (ChromaQp(other.qp, settings.chromaQpIndexOffset) + ChromaQp(mb.qp, settings.chromaQpIndexOffset) + 1) >> 1;
      const Thresholds chroma = ThresholdsFor(chromaQp, settings);
      // Cb and Cr alternate, so edge 2 lies 8 bytes, that is 4 chroma samples, to the right, or 4
      // rows down.
      uint8_t* pChroma =
          picture.chroma.Row(mbY * 8) + mbX * 16 + (vertical ? edge * 4 : edge * 2 * picture.chroma.pitch);
      for (int i = 0; i < 8; ++i) {
        if (strengths[i / 2] == 0) continue;
        uint8_t* pLine = pChroma + (vertical ? i * picture.chroma.pitch : 2 * i);
        FilterLine<true>(pLine, chromaStep, strengths[i / 2], chroma);
        FilterLine<true>(pLine + 1, chromaStep, strengths[i / 2], chroma);
      }
    }
  }
}

}  // namespace

// Must wait until all slices are coded, as EndPicture does: intra prediction reads the unfiltered
// samples of the same planes.
void Deblock(const DeblockPicture& picture) {
  for (int mbY = 0; mbY < picture.heightInMbs; ++mbY) {
    for (int mbX = 0; mbX < picture.widthInMbs; ++mbX) {
      if (picture.mbs[mbY * picture.widthInMbs + mbX].slice != kNoSlice) FilterMacroblock(picture, mbX, mbY);
    }
  }
}

}  // namespace zyl::sim::h264
