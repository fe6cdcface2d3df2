// The stand-in firmware's rate control, which every coder follows, one per temporal layer. It starts from the QP that
// the layer's bits per pixel give, learns from each picture how many bits a pixel takes at a quantiser step, and
// moves its QP half of the way, three steps at most, towards the QP that would take the target less a share of the
// bits above it so far. Once it has seen how often intra pictures come, it plans each period between them to the
// target: the intra pictures take what the inter pictures can give back at half their share, and these take the rest.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zyl::sim::encode {

class RateFollower {
 public:
  // The QP of the layer's next picture of `pixels`, whose share of the rate is `target` bits and which may take no
  // more than `cap` bits (0: no cap). `start` is the QP that a layer without pictures starts its inter pictures at,
  // or -1 to estimate one.
  int Choose(bool intra, uint64_t pixels, uint64_t target, uint64_t cap, int start, int minimum, int maximum) {
    const double wanted = static_cast<double>(target) / static_cast<double>(std::max<uint64_t>(pixels, 1));
    if (m_qp < 0) m_qp = start >= 0 ? start : QpFor(kInterBitsAtMiddle, wanted);
    if (intra) {
      // An intra picture takes a few pictures' shares, which the inter pictures after it give back, less its part of
      // the bits above the target so far.
      const double shares = std::max(IntraShares() * wanted - static_cast<double>(m_balance) / kHorizon /
                                                                  static_cast<double>(std::max<uint64_t>(pixels, 1)),
                                     wanted / 4);
      const double budget =
          cap != 0 ? std::min(shares, static_cast<double>(cap) / std::max<uint64_t>(pixels, 1)) : shares;
      const int qp = QpFor(m_intraBits > 0 ? m_intraBits : kIntraBitsAtMiddle, budget);
      // A later intra picture that its shares would code finer than the inter pictures takes no more than they.
      const int chosen = m_pictures == 0 ? qp : std::max(qp, m_qp - kIntraOffset);
      if (m_pictures == 0) m_qp = chosen + kIntraOffset;
      return std::clamp(chosen, minimum, maximum);
    }
    return std::clamp(m_qp, minimum, maximum);
  }

  // After the picture took `bits` at `qp`. `balance` keeps the bits above the target so far, of the whole stream: the
  // layers give back together what any of them took.
  void Follow(bool intra, int qp, uint64_t bits, uint64_t pixels, uint64_t target, int64_t& balance) {
    balance += static_cast<int64_t>(bits) - static_cast<int64_t>(target);
    m_balance = balance;
    CountPeriod(intra, static_cast<double>(bits) / static_cast<double>(std::max<uint64_t>(target, 1)));
    ++m_pictures;
    const double perPixel = static_cast<double>(std::max<uint64_t>(bits, 1)) /
                            static_cast<double>(std::max<uint64_t>(pixels, 1)) * StepOf(qp);
    if (intra) {
      m_intraBits = perPixel;
      return;
    }
    m_complexity = kDecay * m_complexity + perPixel;
    m_weight = kDecay * m_weight + 1;
    const double share = InterShares() * static_cast<double>(target);
    const double wanted = std::clamp(share - static_cast<double>(balance) / kHorizon, share / 4, 2 * share) /
                          static_cast<double>(std::max<uint64_t>(pixels, 1));
    // Unbounded, so that a QP next to the range's end still moves onto it.
    const int desired = static_cast<int>(std::lround(QpAt(m_complexity / m_weight, wanted)));
    // Half of the way, three steps at most; a QP within a step of the one wanted stays, so that it does not swing
    // between two neighbours while the balance stays small.
    const int gap = desired - m_qp;
    const int most = m_weight < 2 ? 6 : 3;  // the first inter pictures show what they cost
    const int step = std::abs(gap) < 2 ? 0 : std::clamp(gap / 2, -most, most);
    m_qp = std::clamp(m_qp + step, 0, kMaxQp);
  }

  int Qp() const { return m_qp; }

 private:
  static constexpr int kMaxQp = 51;
  static constexpr int kMiddleQp = 26;
  // Bits a pixel at the middle QP of camera footage: of an intra picture, and a guess for an inter one.
  static constexpr double kIntraBitsAtMiddle = 0.85;
  static constexpr double kInterBitsAtMiddle = 0.16;
  static constexpr double kIntraShares = 4;
  static constexpr int kIntraOffset = 2;  // the first inter pictures are this much coarser than the first intra one
  static constexpr double kDecay = 0.6;   // of the earlier pictures in the estimate
  static constexpr double kHorizon = 12;  // pictures over which the bits above the target are given back

  // Pictures of a period start at an intra picture that follows an inter one (the fields of a frame may both be intra);
  // until the second period starts, the period is not known.
  void CountPeriod(bool intra, double shares) {
    if (intra && !m_lastIntra && m_inPeriod != 0) {
      m_period = m_inPeriod;
      m_periodIntras = m_intrasInPeriod;
      m_inPeriod = m_intrasInPeriod = 0;
      m_intraSharesInPeriod = 0;
    }
    ++m_inPeriod;
    if (intra) {
      ++m_intrasInPeriod;
      m_intraSharesInPeriod += shares;
    }
    if (m_inPeriod >= 2 && m_intrasInPeriod == m_inPeriod) m_period = m_periodIntras = m_inPeriod;  // all intra
    m_lastIntra = intra;
  }
  // The shares of the target that an intra picture is given, and that an inter picture takes: what the period's intra
  // pictures left of the period's target.
  double IntraShares() const {
    if (m_period == 0) return kIntraShares;
    if (m_period == m_periodIntras) return 1;
    const double perIntra = static_cast<double>(m_period) / m_periodIntras;
    return std::min(kIntraShares, (perIntra + 1) / 2);
  }
  double InterShares() const {
    if (m_period == 0 || m_period == m_periodIntras) return 1;
    return std::clamp((m_period - m_intraSharesInPeriod) / (m_period - m_periodIntras), 0.25, 2.0);
  }

  // The quantiser step, relative to the middle QP's: it doubles every six.
  static double StepOf(int qp) { return std::exp2((qp - kMiddleQp) / 6.0); }
  // The QP at which pictures of `bitsAtMiddle` bits a pixel at the middle QP take `wanted`.
  static double QpAt(double bitsAtMiddle, double wanted) {
    return kMiddleQp + 6 * std::log2(bitsAtMiddle / std::max(wanted, 1e-6));
  }
  static int QpFor(double bitsAtMiddle, double wanted) {
    return static_cast<int>(std::lround(std::clamp(QpAt(bitsAtMiddle, wanted), 0.0, double{kMaxQp})));
  }

  int32_t m_qp = -1;  // of the layer's inter pictures; -1 until it has chosen one
  uint32_t m_pictures = 0;
  double m_complexity = 0;  // decayed sum of the inter pictures' bits a pixel times their step
  double m_weight = 0;      // decayed count of the pictures in it
  double m_intraBits = 0;   // bits a pixel times the step of the last intra picture, 0 before one
  int64_t m_balance = 0;    // the stream's bits above the target after the last picture
  uint32_t m_period = 0;    // pictures of the last whole period, 0 while none is known
  uint32_t m_periodIntras = 0;
  uint32_t m_inPeriod = 0;  // pictures of the period so far
  uint32_t m_intrasInPeriod = 0;
  double m_intraSharesInPeriod = 0;  // the shares of the target that the period's intra pictures took
  bool m_lastIntra = false;
};

}  // namespace zyl::sim::encode
