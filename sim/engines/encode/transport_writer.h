// MPEG-2 transport packets as a multiplexer makes them: PES packets cut into 188-byte packets with each PID's
// continuity counter, the last one filled out by adaptation-field stuffing, and packets of a program clock reference.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "sim/engines/bitstream.h"

namespace zyl::sim {

class TransportWriter {
 public:
  static constexpr uint32_t kPacket = 188;
  static constexpr uint32_t kPayload = 184;

  explicit TransportWriter(ByteVector& out) : m_out(out) {}

  // A table's packet as the driver gave it, behind its header; the counter is this PID's.
  void Table(std::span<const uint8_t> packet, std::map<uint32_t, uint8_t>& counters) {
    const size_t start = m_out.size();
    m_out.resize(start + kPacket, 0xFF);
    std::copy_n(packet.begin(), std::min<size_t>(packet.size(), kPacket), m_out.begin() + start);
    const uint32_t pid = (m_out[start + 1] & 0x1F) << 8 | m_out[start + 2];
    m_out[start + 3] = static_cast<uint8_t>((m_out[start + 3] & 0xF0) | Next(counters, pid));
  }

  // A packet of adaptation field alone that carries the clock, in 27 MHz ticks.
  void ClockReference(uint32_t pid, uint64_t ticks, std::map<uint32_t, uint8_t>& counters) {
    const uint64_t base = ticks / 300;
    const uint32_t extension = ticks % 300;
    const uint8_t head[] = {0x47,
                            static_cast<uint8_t>(pid >> 8 & 0x1F),
                            static_cast<uint8_t>(pid & 0xFF),
                            static_cast<uint8_t>(0x20 | (counters[pid] & 0xF)),
                            183,
                            0x10,
                            static_cast<uint8_t>(base >> 25),
                            static_cast<uint8_t>(base >> 17),
                            static_cast<uint8_t>(base >> 9),
                            static_cast<uint8_t>(base >> 1),
                            static_cast<uint8_t>((base & 1) << 7 | 0x7E | extension >> 8),
                            static_cast<uint8_t>(extension & 0xFF)};
    const size_t start = m_out.size();
    m_out.resize(start + kPacket, 0xFF);
    std::copy(std::begin(head), std::end(head), m_out.begin() + start);
  }

  // A PES packet with a presentation time stamp; video may leave its length open.
  static ByteVector Pes(uint32_t streamId, uint64_t pts, std::span<const uint8_t> payload, bool openLength) {
    ByteVector pes = {0x00, 0x00, 0x01, static_cast<uint8_t>(streamId), 0, 0, 0x80, 0x80, 5};
    pes.push_back(static_cast<uint8_t>(0x21 | (pts >> 29 & 0x0E)));
    pes.push_back(static_cast<uint8_t>(pts >> 22));
    pes.push_back(static_cast<uint8_t>(0x01 | (pts >> 14 & 0xFE)));
    pes.push_back(static_cast<uint8_t>(pts >> 7));
    pes.push_back(static_cast<uint8_t>(0x01 | (pts << 1 & 0xFE)));
    Append(pes, payload);
    const size_t length = pes.size() - 6;
    if (!openLength && length <= 0xFFFF) {
      pes[4] = static_cast<uint8_t>(length >> 8);
      pes[5] = static_cast<uint8_t>(length & 0xFF);
    }
    return pes;
  }

  void Packets(uint32_t pid, std::span<const uint8_t> pes, std::map<uint32_t, uint8_t>& counters) {
    for (size_t at = 0; at < pes.size(); at += kPayload) {
      const size_t bytes = std::min<size_t>(kPayload, pes.size() - at);
      const bool stuffed = bytes < kPayload;
      m_out.push_back(0x47);
      m_out.push_back(static_cast<uint8_t>((at == 0 ? 0x40 : 0) | (pid >> 8 & 0x1F)));
      m_out.push_back(static_cast<uint8_t>(pid & 0xFF));
      m_out.push_back(static_cast<uint8_t>((stuffed ? 0x30 : 0x10) | Next(counters, pid)));
      if (stuffed) {
        const size_t field = kPayload - bytes - 1;
        m_out.push_back(static_cast<uint8_t>(field));
        if (field > 0) {
          m_out.push_back(0x00);
          m_out.insert(m_out.end(), field - 1, 0xFF);
        }
      }
      m_out.insert(m_out.end(), pes.begin() + at, pes.begin() + at + bytes);
    }
  }

 private:
  static uint8_t Next(std::map<uint32_t, uint8_t>& counters, uint32_t pid) {
    const uint8_t value = counters[pid] & 0xF;
    counters[pid] = static_cast<uint8_t>((value + 1) & 0xF);
    return value;
  }

  ByteVector& m_out;
};

}  // namespace zyl::sim
