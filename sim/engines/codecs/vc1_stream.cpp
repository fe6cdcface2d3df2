/*
 * Rebuilds the headers of a VC-1 stream from the flag words of an engine message. Vc1SequenceOf
 * unpacks the words into a plain Vc1Sequence, and WriteVc1Headers serialises that by profile: 32
 * bare bits for simple and main, two framed units for advanced. The chains of writer calls are the
 * bit layout itself, so moving or dropping one call shifts the fields after it.
 */
#include "sim/engines/codecs/vc1_stream.h"

#include <utility>

namespace zyl::sim {
namespace {

using engine::Vc1Profile;

enum UnitType : uint8_t { kEntryPoint = 0x0E, kSequenceHeader = 0x0F };

constexpr bool Bit(uint32_t word, unsigned bit) { return word >> bit & 1; }

// The flag sits directly above its three-bit value. With mapping 0xD0, flag bit 7 is set and the
// value is 0xD0 >> 4 & 7 = 5, while flag bit 3 is clear and gives nothing. flagBit must be at
// least 3.
std::optional<uint8_t> RangeMap(uint32_t mapping, unsigned flagBit) {
  if (!Bit(mapping, flagBit)) return std::nullopt;
  return static_cast<uint8_t>(mapping >> (flagBit - 3) & 7);
}

// Rates and the post-processing hints change no picture. The reserved bits hold the values that a decoder expects.
ByteVector WriteSimpleAndMainHeader(const Vc1Sequence& sequence) {
  BitWriter header;
  // The widths add up to 12, 4, 4, 4, 6 and 2 bits over these lines, exactly 32, so the header
  // needs no padding.
  header.Bits(2, static_cast<uint32_t>(sequence.profile)).Bits(2, 0).Bits(3, 7).Bits(5, 31);
  header.Flag(sequence.loopFilter).Flag(false).Flag(sequence.multires).Flag(true);
  header.Flag(sequence.fastChroma).Flag(sequence.extendedMv).Bits(2, sequence.dquant);
  header.Flag(sequence.variableTransform).Flag(false).Flag(sequence.overlap).Flag(sequence.syncMarker);
  header.Flag(sequence.rangeReduction).Bits(3, sequence.maxBFrames).Bits(2, sequence.quantiserMode);
  header.Flag(false).Flag(true);  // no frame interpolation
  return header.Bytes();
}

ByteVector WriteAdvancedHeaders(const Vc1Sequence& sequence) {
  constexpr uint32_t kLevel = 2;
  constexpr uint32_t kChroma420 = 1;
  BitWriter header;
  header.Bits(2, 3).Bits(3, kLevel).Bits(2, kChroma420).Bits(3, 7).Bits(5, 31).Flag(sequence.postprocessing);
  // Sizes are stored as half minus one: 1920 becomes 959. Both must be at least 2, or the unsigned
  // subtraction wraps.
  header.Bits(12, sequence.width / 2 - 1).Bits(12, sequence.height / 2 - 1);
  header.Flag(sequence.pulldown).Flag(sequence.interlace).Flag(sequence.frameCounter).Flag(sequence.interpolation);
  header.Flag(true).Flag(sequence.segmentedFrames);
  header.Flag(false).Flag(false);  // no display extension, no buffer model

  BitWriter entry;
  entry.Flag(false).Flag(true);  // not broken, closed
  entry.Flag(sequence.panScan).Flag(sequence.referenceDistance).Flag(sequence.loopFilter);
  entry.Flag(sequence.fastChroma).Flag(sequence.extendedMv).Bits(2, sequence.dquant);
  entry.Flag(sequence.variableTransform).Flag(sequence.overlap).Bits(2, sequence.quantiserMode);
  entry.Flag(false);  // the coded size is the sequence's
  // A decoder reads this bit only when extended motion vectors are on, so writing it otherwise
  // would misplace the range maps.
  if (sequence.extendedMv) entry.Flag(sequence.extendedDmv);
  for (const std::optional<uint8_t>& map : {sequence.lumaRangeMap, sequence.chromaRangeMap}) {
    entry.Flag(map.has_value());
    if (map) entry.Bits(3, *map);
  }

  ByteVector units;
  AppendVc1Unit(units, kSequenceHeader, std::move(header));
  AppendVc1Unit(units, kEntryPoint, std::move(entry));
  return units;
}

}  // namespace

Vc1Sequence Vc1SequenceOf(const engine::Vc1Part& part, uint32_t width, uint32_t height) {
  const uint32_t tools = part.entryPointFlags;
  // These tools share one layout in all profiles. For 0x2D, the loop filter, extendedMv and
  // variableTransform are on, fastChroma is off and dquant is 2.
  Vc1Sequence sequence{.profile = part.profile,
                       .width = width,
                       .height = height,
                       .loopFilter = Bit(tools, 5),
                       .fastChroma = Bit(tools, 4),
                       .extendedMv = Bit(tools, 3),
                       .dquant = static_cast<uint8_t>(tools >> 1 & 3),
                       .variableTransform = Bit(tools, 0),
                       .overlap = part.overlap != 0,
                       .quantiserMode = static_cast<uint8_t>(part.quantizer)};
  // The same bit means different things by profile: bit 5 is multires here but interlace in the
  // advanced word. Returning early leaves the advanced fields at their defaults.
  if (part.profile != Vc1Profile::Advanced) {
    const uint32_t flags = part.mainProfileFlags;
    sequence.multires = Bit(flags, 5);
    sequence.syncMarker = Bit(flags, 4);
    sequence.rangeReduction = Bit(flags, 3);
    sequence.maxBFrames = static_cast<uint8_t>(flags & 7);
    return sequence;
  }
  const uint32_t flags = part.sequenceFlags;
  sequence.postprocessing = Bit(flags, 7);
  sequence.pulldown = Bit(flags, 6);
  sequence.interlace = Bit(flags, 5);
  sequence.frameCounter = Bit(flags, 4);
  sequence.interpolation = Bit(flags, 3);
  sequence.segmentedFrames = Bit(flags, 1);
  sequence.panScan = Bit(tools, 7);
  sequence.referenceDistance = Bit(tools, 6);
  sequence.extendedDmv = part.extendedDmv != 0;
  sequence.lumaRangeMap = RangeMap(part.rangeMapping, 7);
  sequence.chromaRangeMap = RangeMap(part.rangeMapping, 3);
  return sequence;
}

ByteVector WriteVc1Headers(const Vc1Sequence& sequence) {
  return sequence.profile == Vc1Profile::Advanced ? WriteAdvancedHeaders(sequence) : WriteSimpleAndMainHeader(sequence);
}

void AppendVc1Unit(ByteVector& stream, uint8_t startCode, BitWriter payload) {
  // The stop bit must go in before Bytes() is taken. The payload is a copy of the caller's, so
  // adding to it has no effect outside.
  payload.Flag(true);
  ByteVector unit = {startCode};
  Append(unit, payload.Bytes());
  AppendNalUnit(stream, unit);
}

}  // namespace zyl::sim
