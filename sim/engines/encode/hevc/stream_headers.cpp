/*
 * Reads the driver's HEVC sequence and picture parameter sets bit by bit into one StreamRules, and
 * the independent fields of a slice segment header into SliceFields. ReadSps and ReadPps first
 * strip the start code, the escapes and the NAL unit header, then take the fields in syntax order,
 * since each position depends on the fields before it. What the coder cannot follow raises an
 * engine fault there, while ReadSliceFields answers false instead. The slice fields can only be
 * measured with the rules of both sets, so the sets have to be read first.
 */
#include "sim/engines/encode/hevc/stream_headers.h"

#include <bit>

#include "sim/engines/engine_fault.h"

namespace zyl::sim::hevc {
namespace {

constexpr uint32_t kIdrWithLeading = 19, kIdrNoLeading = 20;
constexpr uint32_t kMaxSets = 64;

// Maps an unsigned Exp-Golomb code to its signed value: codes 0, 1, 2, 3 and 4 give 0, 1, -1, 2
// and -2. Code 3 is odd, so it becomes (3 + 1) / 2 = 2.
int32_t SignedOf(BitReader& reader) {
  const uint32_t code = reader.Unsigned();
  return code % 2 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
}

// The RBSP after the start code and the two-byte NAL unit header.
ByteVector Payload(ByteView unit) {
  // Four bytes of start code, two of NAL unit header and at least one of payload. The size is
  // tested first so that the byte tests stay inside the unit.
  Require(unit.size() > 6 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1,
          "a header unit lacks its start code");
  ByteVector payload = Unescape(unit.subspan(4));
  payload.erase(payload.begin(), payload.begin() + 2);
  return payload;
}

// Nothing here is kept, but the length must be right for the fields behind it. The general part
// takes 8 + 32 + 4 + 43 + 1 + 8 = 96 bits.
void SkipProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1) {
  reader.Bits(8);   // profile space, tier, profile
  reader.Bits(32);  // compatibility flags
  reader.Bits(4);   // source flags
  reader.Bits(32), reader.Bits(11);
  reader.Bits(1);
  reader.Bits(8);  // general_level_idc
  std::array<bool, 8> profile{}, level{};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) profile[i] = reader.Flag(), level[i] = reader.Flag();
  // With any sub-layer the flag pairs are filled up to eight. For maxSubLayersMinus1 of 2 that is
  // two pairs read above and six reserved pairs here; with no sub-layer there are neither.
  if (maxSubLayersMinus1 > 0)
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) reader.Bits(2);
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profile[i]) reader.Bits(32), reader.Bits(32), reader.Bits(24);
    if (level[i]) reader.Bits(8);
  }
}

// st_ref_pic_set(): the engine follows only sets that name their pictures outright.
bool SkipShortTermSet(BitReader& reader, uint32_t index) {
  // The first set of a list has no prediction flag, so index 0 must not read one. A slice header's
  // own set passes the number of sets in the SPS as its index, and so reads no flag when the SPS
  // has none.
  if (index != 0 && reader.Flag()) return false;  // inter_ref_pic_set_prediction_flag
  const uint32_t negatives = reader.Unsigned(), positives = reader.Unsigned();
  if (negatives > 16 || positives > 16) return false;
  for (uint32_t i = 0; i < negatives + positives; ++i) reader.Unsigned(), reader.Flag();
  return true;
}

// The stop bit, then zeros to the end of the unit: whatever the fields before it said, they said it in the bits the
// syntax gives them.
void RequireTrailingBits(BitReader& reader, size_t bytes, const char* fault) {
  // Overran is asked before the stop bit, so that fields which already ran past the end are not
  // excused by what the next read returns.
  Require(!reader.Overran() && reader.Flag(), fault);
  while (reader.Position() < 8 * bytes) Require(!reader.Flag(), fault);
}

// vui_parameters() of ITU-T H.265 Annex E, as far as an encoder without HRD parameters writes it.
void ReadVui(BitReader& reader, StreamRules& rules) {
  constexpr uint32_t kExtendedSar = 255;
  if (reader.Flag() && reader.Bits(8) == kExtendedSar) reader.Bits(16), reader.Bits(16);
  if (reader.Flag()) reader.Flag();  // overscan
  if (reader.Flag()) {
    reader.Bits(3), reader.Flag();  // video_format, video_full_range_flag
    if (reader.Flag()) reader.Bits(8), reader.Bits(8), reader.Bits(8);
  }
  if (reader.Flag()) reader.Unsigned(), reader.Unsigned();  // chroma sample locations
  // Each call reads one bit, and the chain goes on only while the bits are zero. A set bit ends in
  // the fault, so the bits left unread after it do not matter.
  Require(!reader.Flag() && !reader.Flag() && !reader.Flag(),
          "the VUI asks for neutral chroma, field sequences or picture timing messages");
  if (reader.Flag())
    for (int i = 0; i < 4; ++i) reader.Unsigned();  // default display window
  if (reader.Flag()) {
    rules.numUnitsInTick = reader.Bits(32);
    rules.timeScale = reader.Bits(32);
    // Zero in numUnitsInTick means that there is no timing, so a VUI that sends timing may not
    // carry zero.
    Require(rules.numUnitsInTick != 0 && rules.timeScale != 0, "the VUI's timing names no rate");
    if (reader.Flag()) reader.Unsigned();  // POC proportional to timing
    Require(!reader.Flag(), "the VUI carries HRD parameters");
  }
  if (reader.Flag()) {
    reader.Flag(), reader.Flag(), reader.Flag();  // tiles fixed, motion vectors within, restricted reference lists
    for (int i = 0; i < 5; ++i) reader.Unsigned();
  }
}

}  // namespace

// Fills the sequence half of the rules and sets rules.sps last, after the trailing bits have shown
// that every field was read at its proper length.
void ReadSps(ByteView unit, StreamRules& rules) {
  const ByteVector payload = Payload(unit);
  BitReader reader(payload);
  reader.Bits(4);
  const uint32_t maxSubLayersMinus1 = reader.Bits(3);
  reader.Flag();
  SkipProfileTierLevel(reader, maxSubLayersMinus1);
  reader.Unsigned();
  Require(reader.Unsigned() == 1, "the sequence parameter set is not 4:2:0");
  rules.width = reader.Unsigned();
  rules.height = reader.Unsigned();
  if (reader.Flag()) {
    for (uint32_t& offset : rules.conformanceWindow) offset = reader.Unsigned();
    // In chroma samples of 4:2:0: two luma samples each.
    const auto& [left, right, top, bottom] = rules.conformanceWindow;
    // The sums are made in 64 bits so that large offsets cannot wrap. A coded height of 1088 with
    // a bottom offset of 4 loses 2 * 4 = 8 rows, which leaves 1080.
    Require(2 * (uint64_t{left} + right) < rules.width && 2 * (uint64_t{top} + bottom) < rules.height,
            "the sequence parameter set's conformance window leaves no picture");
  }
  const uint32_t lumaDepth = reader.Unsigned() + 8, chromaDepth = reader.Unsigned() + 8;
  Require(lumaDepth == chromaDepth && (lumaDepth == 8 || lumaDepth == 10),
          "the sequence parameter set asks for a bit depth this engine lacks");
  rules.bitDepth = static_cast<int>(lumaDepth);
  rules.log2PocLsb = reader.Unsigned() + 4;
  const bool allLayers = reader.Flag();
  // Without the flag only the highest sub-layer sends its three values; with it each sub-layer
  // does. For maxSubLayersMinus1 of 2 that is one round or three.
  for (uint32_t i = allLayers ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i)
    reader.Unsigned(), reader.Unsigned(), reader.Unsigned();
  rules.log2MinCbSize = static_cast<int>(reader.Unsigned()) + 3;
  reader.Unsigned();  // up to the coding tree block
  rules.log2MinTbSize = static_cast<int>(reader.Unsigned()) + 2;
  // Sent as a difference from the minimum: codes 0 and 3 give a minimum of 2 and a maximum of 5,
  // which is 4 to 32 samples.
  rules.log2MaxTbSize = rules.log2MinTbSize + static_cast<int>(reader.Unsigned());
  rules.depthInter = static_cast<int>(reader.Unsigned());
  rules.depthIntra = static_cast<int>(reader.Unsigned());
  Require(!reader.Flag(), "the sequence parameter set asks for scaling lists");
  reader.Flag();  // amp_enabled_flag: the engine codes 2N x 2N only, whose part_mode is the same either way
  rules.sao = reader.Flag();
  Require(!reader.Flag(), "the sequence parameter set asks for PCM");
  rules.shortTermSets = reader.Unsigned();
  Require(rules.shortTermSets <= kMaxSets, "the sequence parameter set lists too many reference sets");
  for (uint32_t i = 0; i < rules.shortTermSets; ++i)
    Require(SkipShortTermSet(reader, i), "the sequence parameter set predicts its reference sets");
  rules.longTermPresent = reader.Flag();
  rules.longTermKnown = true;
  // ReadSliceFields counts on this zero: with no long-term pictures listed here, a slice header
  // gives just one count and no indices into a list.
  if (rules.longTermPresent) Require(reader.Unsigned() == 0, "the sequence parameter set lists long-term pictures");
  Require(!reader.Flag(), "the sequence parameter set asks for temporal motion vector prediction");
  reader.Flag();  // strong_intra_smoothing_enabled_flag
  if (reader.Flag()) ReadVui(reader, rules);
  Require(!reader.Flag(), "the sequence parameter set carries extensions");
  RequireTrailingBits(reader, payload.size(), "the sequence parameter set does not end where its fields do");
  rules.sps = true;
}

// Fills the picture half of the rules. Reading stops after the parallel merge level, so the end is
// tested only for having had enough bits, not for trailing bits.
void ReadPps(ByteView unit, StreamRules& rules) {
  const ByteVector payload = Payload(unit);
  BitReader reader(payload);
  reader.Unsigned(), reader.Unsigned();
  rules.dependentSlices = reader.Flag();
  Require(!reader.Flag() && reader.Bits(3) == 0, "the picture parameter set asks for extra slice header bits");
  Require(!reader.Flag(), "the picture parameter set asks for sign data hiding");
  rules.cabacInitPresent = reader.Flag();
  Require(reader.Unsigned() == 0, "the picture parameter set asks for more than one reference");
  reader.Unsigned();
  rules.initQp = 26 + SignedOf(reader);
  rules.constrainedIntra = reader.Flag();
  rules.transformSkip = reader.Flag();
  rules.cuQpDelta = reader.Flag();
  // The depth is in the stream only behind a set cu_qp_delta_enabled_flag; reading it without one
  // would shift all the fields that follow.
  rules.diffCuQpDeltaDepth = rules.cuQpDelta ? static_cast<int>(reader.Unsigned()) : 0;
  rules.cbQpOffset = SignedOf(reader);
  rules.crQpOffset = SignedOf(reader);
  Require(!reader.Flag(), "the picture parameter set asks for slice chroma QP offsets");
  Require(!reader.Flag() && !reader.Flag(), "the picture parameter set asks for weighted prediction");
  Require(!reader.Flag(), "the picture parameter set asks for transquant bypass");
  Require(!reader.Flag() && !reader.Flag(), "the picture parameter set asks for tiles or wavefronts");
  rules.loopFilterAcrossSlices = reader.Flag();
  if (reader.Flag()) {
    Require(!reader.Flag(), "the picture parameter set lets slices override the deblocking filter");
    rules.deblockingDisabled = reader.Flag();
    if (!rules.deblockingDisabled) rules.betaOffsetDiv2 = SignedOf(reader), rules.tcOffsetDiv2 = SignedOf(reader);
  }
  Require(!reader.Flag(), "the picture parameter set asks for scaling lists");
  reader.Flag();
  const uint32_t mergeLevelMinus2 = reader.Unsigned();
  // Levels of 2 to 6 remain, and 6 stands for 64 luma samples, the largest coding tree block of
  // HEVC.
  Require(mergeLevelMinus2 <= 4, "the picture parameter set's parallel merge level exceeds the coding tree block");
  rules.log2ParallelMergeLevel = 2 + static_cast<int>(mergeLevelMinus2);
  Require(!reader.Overran(), "the picture parameter set is cut short");
  rules.pps = true;
}

bool ReadSliceFields(std::span<const uint8_t> bits, size_t bitCount, uint32_t nalType, const StreamRules& rules,
                     bool longTermPresent, SliceFields& fields) {
  BitReader reader(bits);
  fields.sliceType = reader.Unsigned();
  if (fields.sliceType != 1 && fields.sliceType != 2) return false;
  // IDR slices carry neither a picture order count nor reference sets, so the whole block is
  // absent for them.
  if (nalType != kIdrWithLeading && nalType != kIdrNoLeading) {
    reader.Bits(rules.log2PocLsb);
    if (!reader.Flag()) {
      if (!SkipShortTermSet(reader, rules.shortTermSets)) return false;
    } else if (rules.shortTermSets > 1) {
      // The index takes just enough bits for the number of sets: five sets give bit_width(4) = 3
      // bits, two give one. A single set needs no index, hence the test for more than one.
      reader.Bits(static_cast<unsigned>(std::bit_width(rules.shortTermSets - 1)));
    }
    if (longTermPresent) {
      const uint32_t count = reader.Unsigned();
      if (count > 32) return false;
      for (uint32_t i = 0; i < count; ++i) {
        reader.Bits(rules.log2PocLsb);
        reader.Flag();
        if (reader.Flag()) reader.Unsigned();
      }
    }
  }
  if (fields.sliceType == 1) {
    if (reader.Flag()) return false;  // num_ref_idx_active_override_flag
    fields.cabacInitFlag = rules.cabacInitPresent && reader.Flag();
    fields.maxNumMergeCand = 5 - static_cast<int>(reader.Unsigned());
    if (fields.maxNumMergeCand < 1) return false;
  }
  // The template must end exactly here. Bits left over mean that the rules and the header disagree
  // on some field, just as an overrun does.
  return !reader.Overran() && reader.Position() == bitCount;
}

}  // namespace zyl::sim::hevc
