#include "encode/legacy/transport_tables.h"

#include <initializer_list>

#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kPatPid = 0x0000;
constexpr uint32_t kPmtPid = 0x0100;
constexpr uint32_t kHdmvPcrPid = 0x1001;
constexpr uint32_t kWfdPcrPid = 0x1000;
constexpr uint32_t kSectionStart = 5;  // after the packet header and the pointer field
constexpr uint32_t kLongestSection = 255;

// Appends bytes of a table; past the end it only counts, so the caller sees the overflow.
class SectionWriter {
 public:
  explicit SectionWriter(std::span<uint8_t> out) : m_out(out) {}

  SectionWriter& Put(std::initializer_list<uint32_t> bytes) {
    for (uint32_t byte : bytes) {
      if (m_length < m_out.size()) m_out[m_length] = static_cast<uint8_t>(byte);
      ++m_length;
    }
    return *this;
  }
  SectionWriter& Text(const char (&text)[5]) {
    return Put({uint8_t(text[0]), uint8_t(text[1]), uint8_t(text[2]), uint8_t(text[3])});
  }
  // The three bytes that open an elementary stream's entry: its type and PID.
  SectionWriter& Stream(uint32_t type, uint32_t pid) { return Put({type, 0xE0 | (pid >> 8 & 0x1F), pid & 0xFF}); }
  void SetLength(uint32_t at, uint32_t value) {
    if (at < m_out.size()) m_out[at] = static_cast<uint8_t>(value);
  }

  // The CRC over the section so far; the table's length, or 0 when it did not fit.
  uint32_t Close(const MpegCrc32& crc) {
    if (m_length + 4 > m_out.size()) return 0;
    const uint32_t value = crc(m_out.subspan(kSectionStart, m_length - kSectionStart));
    Put({value >> 24, value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF});
    return m_length;
  }
  uint32_t Length() const { return m_length; }

 private:
  std::span<uint8_t> m_out;
  uint32_t m_length = 0;
};

// The packet header of a table's PID with the payload-unit start, and the pointer field.
void PutPacketHead(SectionWriter& writer, std::span<const uint8_t> out, uint32_t pid) {
  const uint32_t counter = out.size() > 3 ? out[3] & 0xF : 0;
  writer.Put({0x47, 0x40 | pid >> 8, pid & 0xFF, 0x10 | counter, 0x00});
}

// What both program map tables open with, up to the PCR PID.
void PutPmtHead(SectionWriter& writer, std::span<const uint8_t> out, const TransportStreams& streams) {
  PutPacketHead(writer, out, kPmtPid);
  writer.Put({0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1 | (streams.version & 0x1F) << 1, 0x00, 0x00});
}

void PutAacEntry(SectionWriter& writer, const TransportStreams& streams) {
  writer.Stream(0x0F, streams.audioPid).Put({0xF0, 0x05, 0x2B, 0x03, 0x01});
  writer.Put({transport_audio::ChannelsOf(streams.audioWord), 0x00});
}

void PutAc3Entry(SectionWriter& writer, const TransportStreams& streams) {
  writer.Stream(0x81, streams.audioPid).Put({0xF0, 0x06, 0x05, 0x04}).Text("AC-3");
}

// section_length counts from the byte after it through the CRC.
uint32_t ClosePmt(SectionWriter& writer, const MpegCrc32& crc) {
  constexpr uint32_t kLengthAt = 7;
  const uint32_t sectionLength = writer.Length() + 4 - (kLengthAt + 1);
  if (!ZYL_CHECK(sectionLength <= kLongestSection)) return 0;
  writer.SetLength(kLengthAt, sectionLength);
  return writer.Close(crc);
}

}  // namespace

uint32_t BuildPAT(std::span<uint8_t> out, const MpegCrc32& crc) {
  SectionWriter writer(out);
  PutPacketHead(writer, out, kPatPid);
  // transport_stream_id 0, version 0, program 1 on the program map's PID.
  writer.Put({0x00, 0xB0, 0x0D, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0 | kPmtPid >> 8, kPmtPid & 0xFF});
  return writer.Close(crc);
}

uint32_t BuildHDMVPMTTable(std::span<uint8_t> out, const TransportStreams& streams, const MpegCrc32& crc) {
  SectionWriter writer(out);
  PutPmtHead(writer, out, streams);
  writer.Put({0xE0 | kHdmvPcrPid >> 8, kHdmvPcrPid & 0xFF, 0xF0, 0x06, 0x05, 0x04}).Text("HDMV");
  writer.Stream(0x1B, streams.videoPid).Put({0xF0, 0x0A, 0x05, 0x08}).Text("HDMV").Put({0xFF, 0x1B, 0x76, 0xF3});
  switch (transport_audio::TypeOf(streams.audioWord)) {
    case transport_audio::kLinearPcm:
      writer.Stream(0x80, streams.audioPid).Put({0xF0, 0x0A, 0x05, 0x08}).Text("HDMV").Put({0xFF, 0x80, 0x13, 0xFD});
      break;
    case transport_audio::kAc3: PutAc3Entry(writer, streams); break;
    case transport_audio::kAac: PutAacEntry(writer, streams); break;
    default: break;
  }
  return ClosePmt(writer, crc);
}

uint32_t BuildWFDPMTTable(std::span<uint8_t> out, const TransportStreams& streams, const MpegCrc32& crc) {
  SectionWriter writer(out);
  PutPmtHead(writer, out, streams);
  writer.Put({0xE0 | kWfdPcrPid >> 8, kWfdPcrPid & 0xFF, 0xF0, 0x00});
  writer.Stream(0x1B, streams.videoPid).Put({0xF0, 0x0A});
  writer.Put({0x28, 0x04, streams.profile & 0xFF, 0x00, streams.level & 0xFF, 0x3F});  // AVC video descriptor
  writer.Put({0x2A, 0x02, 0x7E, 0x1F});                                                // AVC timing and HRD
  switch (transport_audio::TypeOf(streams.audioWord)) {
    case transport_audio::kLinearPcm:
      writer.Stream(0x83, streams.audioPid).Put({0xF0, 0x04, 0x83, 0x02, 0x27, 0x3F});
      break;
    case transport_audio::kAc3: PutAc3Entry(writer, streams); break;
    case transport_audio::kAac: PutAacEntry(writer, streams); break;
    default: break;
  }
  return ClosePmt(writer, crc);
}

}  // namespace zyl
