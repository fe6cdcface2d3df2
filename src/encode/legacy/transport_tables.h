// The program tables of the display encoder's transport stream: the program association table and the two program
// map tables, each a whole 188-byte packet's head (header, pointer field, section) that the engine sends as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zyl {

// The CRC of MPEG-2 sections: polynomial 0x04C11DB7, most significant bit first, register starting at all ones.
class MpegCrc32 {
 public:
  constexpr MpegCrc32() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i << 24;
      for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
      m_table[i] = crc;
    }
  }
  constexpr uint32_t operator()(std::span<const uint8_t> bytes) const {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) crc = crc << 8 ^ m_table[(crc >> 24 ^ byte) & 0xFF];
    return crc;
  }

 private:
  std::array<uint32_t, 256> m_table{};
};

// What the program map tables describe.
struct TransportStreams {
  uint32_t videoPid = 0;
  uint32_t audioPid = 0;
  uint32_t audioWord = 0;  // bits 0 to 4 the audio type, 12 to 15 the AAC channel configuration
  uint32_t profile = 0;    // profile_idc
  uint32_t level = 0;      // level_idc
  uint32_t version = 0;    // of the program map table, low 5 bits
};

namespace transport_audio {
inline constexpr uint32_t kLinearPcm = 1;
inline constexpr uint32_t kAac = 2;
inline constexpr uint32_t kAc3 = 3;
constexpr uint32_t TypeOf(uint32_t audioWord) { return audioWord & 0x1F; }
constexpr uint32_t ChannelsOf(uint32_t audioWord) { return audioWord >> 12 & 0xF; }
}  // namespace transport_audio

inline constexpr uint32_t kTransportPacketBytes = 188;

// Each writes its packet head into `out` and answers its length; 0 when it does not fit. The continuity counter is
// the low nibble of byte 3 that `out` held before.
uint32_t BuildPAT(std::span<uint8_t> out, const MpegCrc32& crc);
// The Blu-ray style table, under the "HDMV" registration.
uint32_t BuildHDMVPMTTable(std::span<uint8_t> out, const TransportStreams& streams, const MpegCrc32& crc);
// The Wi-Fi Display table, with the AVC video and timing descriptors.
uint32_t BuildWFDPMTTable(std::span<uint8_t> out, const TransportStreams& streams, const MpegCrc32& crc);

}  // namespace zyl
