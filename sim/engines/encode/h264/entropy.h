// The two entropy coders of H.264 slice data: the bits of CAVLC and the arithmetic coder of CABAC, each with the
// residual block syntax over levels in scan order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engines/bitstream.h"
#include "sim/engines/encode/h264/tables.h"

namespace zyl::sim::h264 {

// A bit buffer that can be cut back to an earlier position, so that a macroblock can be coded again another way.
class BitSink {
 public:
  // Starts again, `offset` bits into a byte, where the writer that it will be appended to stands.
  void Clear(unsigned offset = 0);
  // Up to 32 bits.
  void Put(uint32_t value, unsigned count) {
    m_pending = m_pending << count | (value & (count == 32 ? ~0u : (1u << count) - 1));
    m_pendingBits += count;
    while (m_pendingBits >= 8) {
      m_pendingBits -= 8;
      m_bytes.push_back(static_cast<uint8_t>(m_pending >> m_pendingBits));
    }
  }
  void PutFlag(bool value) {
    m_pending = m_pending << 1 | value;
    if (++m_pendingBits == 8) m_bytes.push_back(static_cast<uint8_t>(m_pending)), m_pendingBits = 0;
  }
  void PutUnsigned(uint32_t value);  // ue(v)
  void PutSigned(int32_t value);     // se(v)
  void AlignWithZeros() { Put(0, (8 - m_pendingBits) % 8); }
  size_t Position() const { return 8 * m_bytes.size() + m_pendingBits; }
  void Truncate(size_t position);
  void AppendTo(BitWriter& writer) const;

 private:
  std::vector<uint8_t> m_bytes;  // whole bytes, the first perhaps begun by the writer
  uint64_t m_pending = 0;        // the bits after them, in the low m_pendingBits
  unsigned m_pendingBits = 0;
  unsigned m_start = 0;  // bits of the first byte that the writer holds already
};

// Writes one residual block (coeff_token to run_before) and answers its TotalCoeff. nC is -1 for chroma DC.
int WriteCavlcBlock(BitSink& sink, const int16_t* pLevels, int count, int nC);

inline constexpr int kContextCount = 460;

// The arithmetic coder of 9.3.4, with its context variables. It writes the same bits as the standard's encoder, which
// resolves one bit at a time, but a byte at a time: the code value's bits wait in a register until a byte of them is
// complete, and a carry out of a later addition goes into the last byte that is not 0xFF and turns the 0xFF bytes
// after it to zero.
class CabacEncoder {
 public:
  struct Snapshot {
    std::array<uint8_t, kContextCount> states{};
    uint64_t low = 0;
    uint32_t range = 0;
    int queued = 0;
    int held = -1;
    uint32_t heldOnes = 0;
    size_t position = 0;
  };

  explicit CabacEncoder(BitSink& sink) : m_sink(sink) {}
  // I slices pass no cabac_init_idc.
  void Start(int sliceQp, int cabacInitIdc, bool intraSlice);
  // The same rule over another table of (m, n), for HEVC, whose contexts differ; those beyond it are left unused.
  void Start(std::span<const ContextInit> init, int sliceQp);
  void Decision(int context, int bin);
  void Bypass(int bin);
  // The k-th order Exp-Golomb suffix of the UEGk binarisations (9.3.2.3), in bypass bins.
  void ExpGolombBypass(int value, int order);
  void Terminate(int bin);
  // After a terminating bin of 1: the last bits, then the arithmetic coder starts again (after I_PCM samples).
  void Flush();
  void Restart();
  void Save(Snapshot& snapshot) const;
  void Restore(const Snapshot& snapshot);
  // Bits written, counting those still held back.
  size_t Position() const {
    return m_sink.Position() + 8 * ((m_held >= 0) + m_heldOnes) + static_cast<size_t>(m_queued + 1);
  }

 private:
  void Shift(int count);
  // Passes on the byte above the register's ten bits, with the carry above it.
  void ShiftOutByte();
  void Release(int carry);

  BitSink& m_sink;
  std::array<uint8_t, kContextCount> m_states{};  // pStateIdx, with valMPS in bit 6
  // codILow's ten bits, and above them the `m_queued` bits that have left it; the first bit of a slice's code value
  // is always 0 and never written, which a start at -1 accounts for.
  uint64_t m_low = 0;
  uint32_t m_range = 510;
  int m_queued = -1;
  int m_held = -1;          // the last byte that a carry may still change, or none
  uint32_t m_heldOnes = 0;  // 0xFF bytes after it
};

enum BlockCategory : uint8_t { kLumaDc, kLumaAc, kLuma4x4, kChromaDc, kChromaAc };

// Writes coded_block_flag with the given ctxIdxInc, then the significance map and the levels.
void WriteCabacBlock(CabacEncoder& cabac, const int16_t* pLevels, int count, BlockCategory category, int codedInc,
                     bool field);

}  // namespace zyl::sim::h264
