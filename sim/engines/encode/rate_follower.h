// The stand-in firmware's rate control, which every coder follows, one per temporal layer. It starts from the QP that
// the layer's bits per pixel give, learns from each picture how many bits a pixel takes at a quantiser step, and
// moves its QP half of the way, three steps at most, towards the QP that would take the target less a share of the
// bits above it so far. Once it has seen how often intra pictures come, it plans each period between them to the
// target: the intra pictures take what the inter pictures can give back at half their share, and these take the rest.
// The peak is held over the session's buffer, not picture by picture (PeakBucket). A coder that can trade distortion
// for bits past its coarsest QP gives a maximum above it, and then codes a QP beyond its coarsest as that trade.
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
    m_ceiling = std::max(maximum, kMaxQp);
    const double wanted = static_cast<double>(target) / static_cast<double>(std::max<uint64_t>(pixels, 1));
    if (m_qp < 0) m_qp = start >= 0 ? start : QpFor(kInterBitsAtMiddle, wanted);
    if (intra) {
      const double shares = IntraBudget(target) / static_cast<double>(std::max<uint64_t>(pixels, 1));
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

  // The bits that the layer's next picture is planned to take, where its share of the rate is `target` bits.
  double Planned(bool intra, uint64_t target) const { return intra ? IntraBudget(target) : InterBudget(target); }

  // The most bits that the picture may take before it is coded again coarser: no more than `room`, and an intra
  // picture no more than its plan and a picture's `peak` above it. An intra picture takes many pictures' shares
  // from an estimate that may be far out, so a miss is caught at once rather than paid back over a second; inter
  // pictures that take more than their share, a change of scene or a picture that the coder codes where the ones before
  // were skipped, borrow from the buffer.
  uint64_t Limit(bool intra, uint64_t target, uint64_t peak, uint64_t room) const {
    if (!intra) return room;
    const auto most = static_cast<uint64_t>(Planned(intra, target)) + peak;
    return room != 0 ? std::min(most, room) : most;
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
    const double wanted = InterBudget(target) / static_cast<double>(std::max<uint64_t>(pixels, 1));
    // Unbounded, so that a QP next to the range's end still moves onto it.
    const int desired = static_cast<int>(std::lround(QpAt(m_complexity / m_weight, wanted)));
    // Half of the way, three steps at most; a QP within a step of the one wanted stays, so that it does not swing
    // between two neighbours while the balance stays small.
    const int gap = desired - m_qp;
    const int most = m_weight < 2 ? 6 : 3;  // the first inter pictures show what they cost
    const int step = std::abs(gap) < 2 ? 0 : std::clamp(gap / 2, -most, most);
    m_qp = std::clamp(m_qp + step, 0, m_ceiling);
  }

  int Qp() const { return m_qp; }

  // The QP steps coarser at which a picture that took `bits` would take no more than `limit`, as the step doubles
  // every six.
  static int CoarserBy(uint64_t bits, uint64_t limit) {
    const double ratio = static_cast<double>(bits) / static_cast<double>(std::max<uint64_t>(limit, 1));
    return std::max(1, static_cast<int>(std::lround(6 * std::log2(ratio))));
  }

 private:
  static constexpr int kMaxQp = 51;
  static constexpr int kMiddleQp = 26;
  // Bits a pixel at the middle QP of camera footage: of an intra picture, and a guess for an inter one.
  static constexpr double kIntraBitsAtMiddle = 0.85;
  static constexpr double kInterBitsAtMiddle = 0.16;
  static constexpr double kIntraShares = 4;
  static constexpr int kIntraOffset = 2;  // the first inter pictures are this much coarser than the first intra one
  static constexpr double kDecay = 0.6;   // of the earlier pictures in the estimate
  static constexpr double kHorizon = 8;   // pictures over which the bits above the target are given back

  // An intra picture takes a few pictures' shares, which the inter pictures after it give back, less its part of the
  // bits above the target so far.
  double IntraBudget(uint64_t target) const {
    const auto share = static_cast<double>(target);
    return std::max(IntraShares() * share - static_cast<double>(m_balance) / kHorizon, share / 4);
  }
  // An inter picture takes its share less its part of the bits above the target so far.
  double InterBudget(uint64_t target) const {
    const double share = InterShares() * static_cast<double>(target);
    return std::clamp(share - static_cast<double>(m_balance) / kHorizon, share / 4, 2 * share);
  }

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
  int QpFor(double bitsAtMiddle, double wanted) const {
    return static_cast<int>(std::lround(std::clamp(QpAt(bitsAtMiddle, wanted), 0.0, static_cast<double>(m_ceiling))));
  }

  int32_t m_qp = -1;           // of the layer's inter pictures; -1 until it has chosen one
  int32_t m_ceiling = kMaxQp;  // the highest QP that the coder takes, past its coarsest where it trades the rest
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

// The peak rate held over a buffer, as a leaky bucket: each picture pours its bits in, and the buffer drains a
// picture's share of the peak rate while the picture is sent. A picture may take what fills the buffer, no more, so a
// big picture borrows from the pictures after it rather than being squeezed to the peak on its own.
class PeakBucket {
 public:
  // The most bits the next picture may take, where `peak` bits drain in a picture and `size` bits fill the buffer.
  uint64_t Room(uint64_t peak, uint64_t size) const { return m_fullness < size + peak ? size + peak - m_fullness : 0; }
  void Pour(uint64_t bits, uint64_t peak) { m_fullness = m_fullness + bits > peak ? m_fullness + bits - peak : 0; }

  // The buffer of a layer's rate words: the size that they give, or one second at the peak rate where they give none.
  static uint64_t SizeOf(uint32_t bufferBits, uint32_t peakRate) { return bufferBits != 0 ? bufferBits : peakRate; }

 private:
  uint64_t m_fullness = 0;  // bits in the buffer after the last picture
};

}  // namespace zyl::sim::encode
