/*
 * Turns syntax elements and quantised levels into bits in two ways that end in the same BitSink.
 * WriteCavlcBlock puts table codes straight into the sink, while WriteCabacBlock feeds bins to
 * CabacEncoder, which narrows a range and passes on a byte once no carry can change it. Start has
 * to set the context states before the first bin, and a terminating bin of 1 flushes what is held
 * back. Sink and encoder can both return to an earlier position, so a macroblock can be coded on
 * trial; AppendTo then copies the kept bits to the writer.
 */
#include "sim/engines/encode/h264/entropy.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace zyl::sim::h264 {

void BitSink::Clear(unsigned offset) {
  m_bytes.clear();
  m_pending = 0;
  // With an offset of 3, positions start at 3, so AlignWithZeros lands on the writer's byte
  // boundaries; AppendTo leaves those three bits out.
  m_start = m_pendingBits = offset % 8;
}

// The value plus 1 is written in its own width, after one zero fewer than that width: 3 becomes
// 00100.
void BitSink::PutUnsigned(uint32_t value) {
  const auto width = static_cast<unsigned>(std::bit_width(uint64_t{value} + 1));
  Put(0, width - 1);
  if (width > 32) {
    Put(1, 1);
    Put(value + 1, 32);
  } else {
    Put(value + 1, width);
  }
}

void BitSink::PutSigned(int32_t value) {
  PutUnsigned(value > 0 ? 2 * static_cast<uint32_t>(value) - 1 : 2 * static_cast<uint32_t>(-value));
}

void BitSink::Truncate(size_t position) {
  const size_t whole = 8 * m_bytes.size();
  if (position >= whole) {
    const unsigned keep = static_cast<unsigned>(position - whole);
    m_pending >>= m_pendingBits - keep;
    m_pendingBits = keep;
    return;
  }
  m_pendingBits = position % 8;
  // A cut at bit 13 keeps byte 0 and turns the top five bits of byte 1 back into pending ones; the
  // byte must be read before the resize drops it.
  m_pending = m_bytes[position / 8] >> (8 - m_pendingBits);
  m_bytes.resize(position / 8);
}

void BitSink::AppendTo(BitWriter& writer) const {
  size_t first = 0;
  unsigned skip = m_start;  // bits that the writer holds already
  if (skip && !m_bytes.empty()) {
    writer.Bits(8 - skip, m_bytes[0]);
    first = 1;
    skip = 0;
  }
  size_t i = first;
  for (; i + 8 <= m_bytes.size(); i += 8) {
    uint64_t word = 0;
    for (size_t k = 0; k < 8; ++k) word = word << 8 | m_bytes[i + k];
    writer.Bits(64, word);
  }
  for (; i < m_bytes.size(); ++i) writer.Bits(8, m_bytes[i]);
  if (m_pendingBits > skip) writer.Bits(m_pendingBits - skip, m_pending);
}

int WriteCavlcBlock(BitSink& sink, const int16_t* pLevels, int count, int nC) {
  int levels[16];
  int positions[16];  // highest frequency first
  int total = 0;
  for (int i = count - 1; i >= 0; --i) {
    if (pLevels[i]) levels[total] = pLevels[i], positions[total++] = i;
  }
  // Levels 5, 0, 1, -1 give positions 3, 2, 0, so one zero lies below the highest level; two
  // trailing ones follow from the loop below.
  const int totalZeros = total ? positions[0] + 1 - total : 0;

  int trailingOnes = 0;
  while (trailingOnes < total && trailingOnes < 3 && std::abs(levels[trailingOnes]) == 1) ++trailingOnes;

  const int table = nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
  const VlcCode token = kCoeffToken[table][total][total ? trailingOnes : 0];
  sink.Put(token.code, token.length);
  if (total == 0) return 0;

  for (int i = 0; i < trailingOnes; ++i) sink.PutFlag(levels[i] < 0);
  int suffixLength = total > 10 && trailingOnes < 3 ? 1 : 0;
  for (int i = trailingOnes; i < total; ++i) {
    const int level = levels[i];
    int code = level > 0 ? 2 * level - 2 : -2 * level - 1;
    // With fewer than three trailing ones the next level cannot be 1 or -1, so codes 0 and 1 are
    // free: a 5 goes from code 8 to 6.
    if (i == trailingOnes && trailingOnes < 3) code -= 2;
    if (suffixLength == 0) {
      if (code < 14) {
        sink.Put(1, code + 1);
      } else if (code < 30) {
        sink.Put(1, 15);
        sink.Put(code - 14, 4);
      } else {
        sink.Put(1, 16);
        sink.Put(code - 30, 12);
      }
    } else if (code < (15 << suffixLength)) {
      sink.Put(1, (code >> suffixLength) + 1);
      sink.Put(code & ((1 << suffixLength) - 1), suffixLength);
    } else {
      sink.Put(1, 16);
      sink.Put(code - (15 << suffixLength), 12);
    }
    // Both steps can apply to one level: a first level of 5 takes the length from 0 to 2.
    if (suffixLength == 0) suffixLength = 1;
    if (std::abs(level) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }

  if (total < count) {
    const VlcCode zeros = nC < 0 ? kTotalZerosChromaDc[total - 1][totalZeros] : kTotalZeros[total - 1][totalZeros];
    sink.Put(zeros.code, zeros.length);
  }
  // The lowest level's run is whatever zeros remain, so it is not written.
  for (int i = 0, zerosLeft = totalZeros; i < total - 1 && zerosLeft > 0; ++i) {
    const int run = positions[i] - positions[i + 1] - 1;
    const VlcCode code = kRunBefore[std::min(zerosLeft, 7) - 1][run];
    sink.Put(code.code, code.length);
    zerosLeft -= run;
  }
  return total;
}

void CabacEncoder::Start(int sliceQp, int cabacInitIdc, bool intraSlice) {
  Start(intraSlice ? kContextInitI : kContextInitP[cabacInitIdc], sliceQp);
}

void CabacEncoder::Start(std::span<const ContextInit> init, int sliceQp) {
  const int qp = std::clamp(sliceQp, 0, 51);
  for (size_t i = 0; i < init.size() && i < m_states.size(); ++i) {
    // QP 26 with m = 20 and n = -15 gives 32 - 15 = 17, stored as state 46 with most probable
    // value 0; a result of 100 is stored as state 36 with value 1.
    const int state = std::clamp(((init[i].m * qp) >> 4) + init[i].n, 1, 126);
    m_states[i] = static_cast<uint8_t>(state <= 63 ? 63 - state : (state - 64) | 64);
  }
  Restart();
}

// Leaves the context states alone, so coding resumes after I_PCM samples with the statistics
// gathered so far.
void CabacEncoder::Restart() {
  m_low = 0;
  m_range = 510;
  m_queued = -1;
  m_held = -1;
  m_heldOnes = 0;
}

void CabacEncoder::Release(int carry) {
  // The held byte is never 0xFF, those being counted in m_heldOnes, so adding the carry cannot
  // overflow it.
  if (m_held >= 0) m_sink.Put(static_cast<uint32_t>(m_held + carry), 8);
  for (; m_heldOnes > 0; --m_heldOnes) m_sink.Put(carry ? 0x00 : 0xFF, 8);
}

void CabacEncoder::ShiftOutByte() {
  const int shift = 10 + m_queued - 8;
  // A top of 0x1A5 sends a carry into the bytes held so far and makes 0xA5 the new held one.
  const auto top = static_cast<uint32_t>(m_low >> shift);  // a carry, then a byte
  m_low &= (uint64_t{1} << shift) - 1;
  m_queued -= 8;
  if (top == 0xFF) {
    ++m_heldOnes;  // a carry may yet reach it
    return;
  }
  // A carry leaves the byte zero: all its bits were ones.
  Release(static_cast<int>(top >> 8));
  m_held = static_cast<int>(top & 0xFF);
}

void CabacEncoder::Shift(int count) {
  m_low <<= count;
  m_queued += count;
  while (m_queued >= 8) ShiftOutByte();
}

void CabacEncoder::Decision(int context, int bin) {
  uint8_t& state = m_states[context];
  const int stateIdx = state & 63;
  const int mps = state >> 6;
  const uint32_t lps = kRangeLps[stateIdx][(m_range >> 6) & 3];
  m_range -= lps;
  if (bin != mps) {
    m_low += m_range;
    m_range = lps;
    state = static_cast<uint8_t>(kTransIdxLps[stateIdx] | (stateIdx == 0 ? 1 - mps : mps) << 6);
  } else {
    state = static_cast<uint8_t>(std::min(stateIdx + 1, 62) | mps << 6);
  }
  if (m_range < 256) {  // RenormE: as many doublings as bring the range to 256 or above
    const int count = std::countl_zero(m_range) - 23;
    m_range <<= count;
    Shift(count);
  }
}

void CabacEncoder::Bypass(int bin) {
  m_low <<= 1;
  if (bin) m_low += m_range;
  ++m_queued;
  while (m_queued >= 8) ShiftOutByte();
}

void CabacEncoder::ExpGolombBypass(int value, int order) {
  int k = order;
  // Value 5 at order 0 gives 1, 1, 0 and then the remaining 2 in two bits: 11010.
  while (value >= (1 << k)) {
    Bypass(1);
    value -= 1 << k;
    ++k;
  }
  Bypass(0);
  while (k-- > 0) Bypass((value >> k) & 1);
}

void CabacEncoder::Terminate(int bin) {
  m_range -= 2;
  if (bin) {
    m_low += m_range;
    Flush();
  } else if (m_range < 256) {
    m_range <<= 1;
    Shift(1);
  }
}

// m_range stays at 2, so Restart or Start must come before another bin, as in WriteCabac after the
// I_PCM samples.
void CabacEncoder::Flush() {
  // EncodeFlush: the range becomes 2, seven doublings, then codILow's bits 9 and 8 and a 1 in place of bit 7.
  m_range = 2;
  Shift(7);
  // At the end of a slice this 1 is also the stop bit, so CodeSlice adds one for CAVLC alone.
  m_low |= 0x80;
  const int count = m_queued + 3;
  const uint64_t rest = m_low >> 7;
  Release(static_cast<int>(rest >> count));
  m_sink.Put(static_cast<uint32_t>(rest & ((uint64_t{1} << count) - 1)), static_cast<unsigned>(count));
  m_held = -1;
  m_queued = -1;
  m_low = 0;
}

void CabacEncoder::Save(Snapshot& snapshot) const {
  snapshot.states = m_states;
  snapshot.low = m_low;
  snapshot.range = m_range;
  snapshot.queued = m_queued;
  snapshot.held = m_held;
  snapshot.heldOnes = m_heldOnes;
  snapshot.position = m_sink.Position();
}

void CabacEncoder::Restore(const Snapshot& snapshot) {
  m_states = snapshot.states;
  m_low = snapshot.low;
  m_range = snapshot.range;
  m_queued = snapshot.queued;
  m_held = snapshot.held;
  m_heldOnes = snapshot.heldOnes;
  // Only the sink's length was saved, not its bits, so the sink must not have been cut below that
  // length since.
  m_sink.Truncate(snapshot.position);
}

namespace {

// coeff_abs_level_minus1: a truncated unary prefix of up to 14 bins, then an Exp-Golomb suffix of order 0 (UEG0).
void WriteAbsLevel(CabacEncoder& cabac, int value, int firstContext, int restContext) {
  cabac.Decision(firstContext, value > 0);
  if (value == 0) return;
  const int prefix = std::min(value, 14);
  for (int i = 1; i < prefix; ++i) cabac.Decision(restContext, 1);
  // A value of 2 gives 1, 1, 0; from 14 on, the fourteen ones end without a 0.
  if (value < 14) {
    cabac.Decision(restContext, 0);
    return;
  }
  cabac.ExpGolombBypass(value - 14, 0);
}

}  // namespace

void WriteCabacBlock(CabacEncoder& cabac, const int16_t* pLevels, int count, BlockCategory category, int codedInc,
                     bool field) {
  int last = -1;
  for (int i = count - 1; i >= 0; --i) {
    if (pLevels[i]) {
      last = i;
      break;
    }
  }
  cabac.Decision(kCodedBlockFlagBase[category] + codedInc, last >= 0);
  if (last < 0) return;

  const int significant = kSignificantBase[field][category];
  const int lastBase = kLastBase[field][category];
  // The last position has no flags: reaching it without a last flag already means that its level
  // is not zero.
  for (int i = 0; i < count - 1; ++i) {
    const int inc = category == kChromaDc ? std::min(i, 2) : i;
    cabac.Decision(significant + inc, pLevels[i] != 0);
    if (pLevels[i]) {
      cabac.Decision(lastBase + inc, i == last);
      if (i == last) break;
    }
  }

  const int absBase = kAbsLevelBase[category];
  const int gt1Limit = category == kChromaDc ? 3 : 4;
  int equalOne = 0;
  int greaterOne = 0;
  for (int i = last; i >= 0; --i) {
    const int level = pLevels[i];
    if (!level) continue;
    const int magnitude = std::abs(level);
    // Going back from the last level, magnitudes 1, 1, 3, 1 take first-bin contexts 1, 2, 3 and
    // then 0.
    const int first = absBase + (greaterOne ? 0 : std::min(4, 1 + equalOne));
    const int rest = absBase + 5 + std::min(gt1Limit, greaterOne);
    WriteAbsLevel(cabac, magnitude - 1, first, rest);
    cabac.Bypass(level < 0);
    if (magnitude == 1) {
      ++equalOne;
    } else {
      ++greaterOne;
    }
  }
}

}  // namespace zyl::sim::h264
