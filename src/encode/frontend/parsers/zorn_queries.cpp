// The code-101 functions that ask the engine what it can do, start an encoder's session again, and exchange the
// configuration groups beyond picture control: the client's group records are views of the encoder's configuration,
// word for word as the tables below pair them.
#include <algorithm>
#include <cstring>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "encode/frontend/parsers/zorn_parser.h"
#include "encode/frontend/parsers/zorn_records.h"
#include "encode/legacy/encoder_caps.h"
#include "encode/legacy/svc_encoder.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using namespace zorn;
using Result = lanth_encode::Result;
using Function = lanth_encode::Function;

constexpr uint32_t kBlockWords = sizeof(LanthConfiguration) / 4;
static_assert(kBlockWords == 535);

// The configuration as the client's tables number it: word 0 the sections, then every section in order.
class Block {
 public:
  explicit Block(const LanthConfiguration& configuration) {
    std::memcpy(m_words.data(), &configuration, 4 * kBlockWords);
  }
  void CopyTo(LanthConfiguration& configuration) const {
    std::memcpy(static_cast<void*>(&configuration), m_words.data(), 4 * kBlockWords);
  }
  uint32_t& operator[](uint32_t word) { return m_words[word]; }

 private:
  std::array<uint32_t, kBlockWords> m_words{};
};

// Record words [record, record + count) and block words [block, ...), exchanged when the level and the mask allow.
struct Span {
  uint32_t record;
  uint32_t block;
  uint32_t count = 1;
  uint32_t level = 0;  // 0: always
  int32_t bit = -1;    // of the record's mask; -1: always
};

struct Group {
  uint32_t kind;
  Function get;
  uint32_t change;
  std::initializer_list<Span> spans;
  std::initializer_list<uint32_t> booleans = {};  // record words that are the client's Booleans on set
  uint32_t getMaskLevel = 0;                      // from this level the get reports its optional words' bit 0
};

const Group kGroups[] = {
    {3, Function::GetMotionSearch, 0x400, {{2, 258, 20}, {22, 278, 4, 6, 0}}, {}, 6},
    {4, Function::GetSection11, 0x800, {{2, 282, 4}, {6, 292, 2}, {9, 286, 6, 6, 0}}, {}, 6},
    {5,
     Function::GetVui,
     0x2000,
     {{2, 296, 24}, {58, 352}, {90, 384}, {122, 416, 14}},
     {2, 6, 8, 11, 15, 18, 22, 127, 128}},
    {6, Function::GetBufferingPeriod, 0x4000, {{2, 430, 3}, {5, 433, 64}}, {2}},
    {7, Function::GetPictureTiming, 0x8000, {{2, 497, 16}}, {2}},
    {8, Function::GetRegions, 0x10000, {{2, 513, 18}}, {2}},
    {9, Function::GetSection17, 0x20000, {{2, 531, 2}}, {2}},
    {12, Function{0}, 0x80000, {{2, 534}}},  // set only
};

// Group 7's timing words exchange only their fields, the rest of each word staying as it was.
constexpr uint32_t kTimingFieldsA = 0x3FFFFF;  // record words 9 to 11
constexpr uint32_t kTimingFieldsB = 0x1FFFF;   // record words 12 to 14
// Group 4's record byte 32 is the low byte of its block word 294.
constexpr uint32_t kSection11ByteWord = 8;
constexpr uint32_t kSection11ByteBlock = 294;

const Group* FindGroup(uint32_t kind) {
  for (const Group& group : kGroups)
    if (group.kind == kind) return &group;
  return nullptr;
}
const Group* FindGroup(Function get) {
  for (const Group& group : kGroups)
    if (group.get == get && get != Function{0}) return &group;
  return nullptr;
}

bool Allowed(const Span& span, uint32_t level, uint32_t mask) {
  return level >= span.level && (span.bit < 0 || (mask >> span.bit & 1));
}

// One layer's rate control: record words and the layer's words, with b the slot's third word.
struct LayerWord {
  uint32_t record;
  uint32_t slot;
  uint32_t level = 0;
  int32_t bit = -1;
};
constexpr LayerWord kLayerWords[] = {
    {2, 0},         {3, 1},         {4, 2},          {5, 3},          {6, 9},         {7, 4},
    {8, 5},         {9, 6},         {10, 7},         {11, 8},         {12, 11, 3, 0}, {13, 10, 3, 1},
    {14, 16, 4, 2}, {15, 17, 4, 3}, {16, 18, 4, 4},  {17, 19, 4, 5},  {18, 20, 4, 6}, {19, 21, 4, 7},
    {20, 22, 4, 8}, {21, 23, 6, 9}, {22, 24, 7, 10}, {23, 25, 7, 11},
};

uint32_t LayerMask(uint32_t level) { return level >= 7 ? 0xFFF : level >= 6 ? 0x3FF : 0x1FF; }
static_assert(std::size(kLayerWords) == 22);
// The base layer's own query reports each word's bit only from the word's revision.
uint32_t BaseLayerMask(uint32_t level) {
  uint32_t mask = 0;
  for (uint32_t bit = 0; bit < 12; ++bit)
    if (level >= kLayerWords[10 + bit].level) mask |= 1u << bit;
  return mask;
}

// Layers and their rates belong to the layered encoder, from revision 4.
constexpr uint32_t kLayeredLevel = 4;
bool IsLayered(const LANTHEncoderH264Full& encoder) { return EncoderKind(encoder) == lanth_mode::kSvc; }
// A temporal layer and a spatial sub-layer within the engine's counts and the eight slots.
bool IsLayerValid(const LANTHEncoderH264Full& encoder, uint32_t layer, uint32_t sublayer) {
  return encoder.FitsCapabilityLimits(layer, sublayer) && sublayer <= 1 && 2 * layer + sublayer < kLanthLayerSlots;
}

// Picture control's refresh mode: the client's 0, 6 and 7 are the engine's 0, 1 and 2.
constexpr uint32_t kClientRefreshModes[] = {0, 6, 7};
// Its word 29 is a Boolean in the low byte of block word 30; word 31 a choice of 1 or 2.
void PutByte(uint32_t& word, uint32_t value) { word = (word & ~0xFFu) | (value & 0xFF); }

// The engine's codec masks for the client's codec numbers.
uint32_t EngineMaskOf(uint32_t codec) {
  switch (codec) {
    case lanth_encode::codec::kH264: return lanth_mode::kFull;
    case lanth_encode::codec::kThird: return lanth_mode::kEntropy;
    case lanth_encode::codec::kScalable: return lanth_mode::kSvc;
    default: return 0;
  }
}

// Presets 1, 5 and 10; anything else lets the engine choose.
uint32_t PresetOf(uint32_t value) { return value == 1 || value == 5 || value == 10 ? value : 0; }

// The usages of capability list A, back in the client's numbers.
uint32_t ClientUsageOf(uint32_t usage) {
  constexpr uint32_t kClient[] = {0, 1, 3, 4, 2};
  return usage < std::size(kClient) ? kClient[usage] : 0;
}

}  // namespace

// The display record's list: its count, then the list itself.
ZORNFunctionParser::Result ZORNFunctionParser::DisplayCapabilities(Device& device, const uint32_t* pInput,
                                                                   uint32_t* pOutput) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  LanthCapabilityRecord record;
  if (const LanthStatus status = GetEncoderCaps(device, lanth_mode::kDisplay, record); status != LanthStatus::Ok)
    return CommonRule(status);
  pOutput[1] = 0;
  constexpr uint32_t kListLevel = 5;
  if (m_level < kListLevel) return Result::Ok;
  const uint32_t count = std::min(record.words[lanth_caps::kDisplaySliceModeCount], 8u);
  pOutput[2] = count;
  std::copy_n(record.words.begin() + lanth_caps::kDisplaySliceModes, count, pOutput + 3);
  return Result::Ok;
}

ZORNFunctionParser::Result ZORNFunctionParser::CodecCapabilities(Device& device, const uint32_t* pInput,
                                                                 uint32_t* pOutput) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  pOutput[1] = 0;
  const uint32_t codec = pInput[2];
  const uint32_t mask = EngineMaskOf(codec);
  LanthCapabilityRecord record;
  if (const LanthStatus status = GetEncoderCaps(device, mask, record); status != LanthStatus::Ok)
    return CommonRule(status);
  auto* d = ClientRecord<uint32_t>(U64At(pOutput, 8));
  if (!d) return Result::InvalidArgument;
  d[1] = 0;
  const auto& w = record.words;
  const auto copyList = [&](uint32_t countAt, uint32_t detailCount, uint32_t room, auto translate) {
    const uint32_t count = std::min(w[countAt], room);
    d[detailCount] = count;
    for (uint32_t k = 0; k < count; ++k) d[detailCount + 1 + k] = translate(w[countAt + 1 + k]);
  };
  const auto same = [](uint32_t value) { return value; };
  const auto asBoolean = [&record](uint32_t byte) { return record.Byte(byte) != 0 ? 1u : 0u; };
  if (mask == lanth_mode::kEntropy) {
    d[2] = record.Byte(0) != 0 ? 2 : 1;
    d[3] = w[1];
    return Result::Ok;
  }
  if (mask != lanth_mode::kFull && mask != lanth_mode::kSvc) return Result::InvalidArgument;
  if (mask == lanth_mode::kSvc && m_level < 4) return Result::InvalidArgument;
  for (uint32_t k = 0; k < 5; ++k) d[2 + k] = w[k];
  copyList(lanth_caps::kUsageCount, 7, 10, ClientUsageOf);
  copyList(lanth_caps::kProfileCount, 18, 8, same);
  copyList(lanth_caps::kLevelCount, 83, 16, same);
  if (mask == lanth_mode::kFull) {
    copyList(lanth_caps::kRateControlCount, 148, 16, same);
    d[165] = record.Byte(169) != 0 ? 2 : 1;
    if (m_level >= 4) d[166] = asBoolean(lanth_caps::kBPicturesByte), d[1] |= 0x1;
    if (m_level >= 5) d[167] = w[60], d[168] = w[61], d[1] |= 0x2;
    if (m_level >= 6) d[169] = asBoolean(lanth_caps::kFeatureBytes), d[1] |= 0x4;
    if (m_level >= 8) d[170] = asBoolean(lanth_caps::kFeatureBytes + 1), d[1] |= 0x8;
    if (m_level >= 9) {
      d[171] = asBoolean(lanth_caps::kFeatureBytes + 2);
      d[172] = asBoolean(lanth_caps::kFeatureBytes + 3);
      d[1] |= 0x10;
    }
    if (m_level >= 15) d[173] = asBoolean(lanth_caps::kFeatureBytes + 4), d[1] |= 0x20;
    if (m_level >= 16) d[174] = asBoolean(lanth_caps::kFeatureBytes + 5), d[1] |= 0x40;
    return Result::Ok;
  }
  copyList(lanth_caps::kScalableRateControlCount, 148, 10, same);
  d[165] = record.Byte(185) != 0 ? 2 : 1;
  d[166] = asBoolean(lanth_caps::kBPicturesByte);
  d[167] = w[lanth_caps::kHighestTemporalLayer];
  d[168] = w[lanth_caps::kHighestSpatialLayer];
  d[169] = w[45];
  d[170] = asBoolean(184);
  if (m_level >= 5) d[171] = w[64], d[172] = w[65], d[1] |= 0x1;
  if (m_level >= 6) d[173] = asBoolean(288), d[1] |= 0x2;
  return Result::Ok;
}

ZORNFunctionParser::Result ZORNFunctionParser::PerformanceCapabilities(Device& device, const uint32_t* pInput,
                                                                       uint32_t* pOutput) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  pOutput[1] = 0;
  auto* d = ClientRecord<uint32_t>(U64At(pOutput, 8));
  if (!d) return Result::InvalidArgument;
  const auto* q = ClientRecord<const uint32_t>(U64At(pInput, 16));
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  switch (pInput[2]) {
    case 1: {
      if (!q) return Result::InvalidArgument;
      uint32_t figure = 0;
      // The estimate counts codecs 1 and 2: H.264 and the scalable mode.
      const uint32_t codec = EngineMaskOf(q[2]) == lanth_mode::kSvc    ? 2
                             : EngineMaskOf(q[2]) == lanth_mode::kFull ? 1
                                                                       : 0;
      const LanthStatus status =
          EstimatePerformanceCaps(device, {.preset = PresetOf(q[3]), .codec = codec, .extraPass = q[4]}, figure);
      if (status == LanthStatus::Ok) d[2] = figure;
      return CommonRule(status);
    }
    case 2: {
      if (!q) return Result::InvalidArgument;
      const uint32_t mask = EngineMaskOf(q[2]);
      const LanthModeQuery query{.codec = mask == lanth_mode::kFull  ? 1u
                                          : mask == lanth_mode::kSvc ? 2u
                                                                     : 0u,
                                 .hasLevel = Boolean(q[3]),
                                 .hasWidth = Boolean(q[4]),
                                 .hasHeight = Boolean(q[5]),
                                 .hasReferenceFrames = Boolean(q[6]),
                                 .hasLongTerm = Boolean(q[7]),
                                 .hasTemporalLayers = Boolean(q[8]),
                                 .hasBPictures = Boolean(q[9]),
                                 .level = q[10],
                                 .width = q[11],
                                 .height = q[12],
                                 .referenceFrames = q[13],
                                 .longTerm = q[14],
                                 .temporalLayers = q[15],
                                 .bPictures = Boolean(q[16])};
      LanthModeAnswer a;
      if (!GetCapabilitiesForMode(device, query, a)) return Result::Failed;
      const uint32_t words[] = {a.level,
                                a.highestLevel,
                                a.width,
                                a.highestWidth,
                                a.height,
                                a.highestHeight,
                                a.fewestReferenceFrames,
                                a.mostReferenceFrames,
                                a.longTerm,
                                a.mostLongTerm,
                                a.fewestTemporalLayers,
                                a.mostTemporalLayers};
      std::copy(std::begin(words), std::end(words), d + 2);
      d[14] = a.bPictures ? 1 : 0;
      return Result::Ok;
    }
    case 3: d[2] = pCaps && pCaps->GetSettings().displayBlocked ? 2 : 1; return Result::Ok;
    case 4: d[2] = pCaps ? pCaps->GetSettings().engineFigure : 0; return Result::Ok;
    case 5: {
      Device::EncodePerformanceFigures figures;
      if (device.GetEncodePerformanceFigures(figures) != Status::Ok) return Result::Failed;
      d[2] = figures.engineClock;
      d[3] = figures.activity;
      return Result::Ok;
    }
    default: return Result::InvalidArgument;
  }
}

ZORNFunctionParser::Result ZORNFunctionParser::EncoderReInit(Device& device, Encoder& entry, const uint32_t* pInput,
                                                             uint32_t* pOutput) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  const auto* r = ClientRecord<const uint32_t>(U64At(pInput, 16));
  if (!r) return Result::InvalidArgument;
  pOutput[1] = 0;
  LanthReInitRecord record;
  const uint32_t mask = r[1];
  const uint32_t type = pInput[2];
  if (type == 1 && entry.layeredFromFullRecord) {
    if (m_level >= 4)
      ZYL_REPORT("Unexpected compatibility version for using SVC encoding mode from Full encoding API.");
    record.kind = 2;
    auto& s = record.scalable;  // words 13 to 27
    std::copy_n(r + 2, 6, s.begin());
    s[6] = Boolean(r[10]) ? 1 : 0;
    s[10] = PresetOf(r[9]);
    s[12] = 4;
  }
  switch (entry.layeredFromFullRecord ? 0 : type) {
    case 0: break;
    case 1:
      if (m_level >= 4 && r[8] > 0) return Result::InvalidArgument;
      record = {.kind = 1,
                .width = r[2],
                .height = r[3],
                .profile = r[4],
                .level = r[5],
                .numerator = r[6],
                .denominator = r[7],
                .preset = PresetOf(r[9]),
                .interlaced = Boolean(r[10]) ? 1u : 0u};
      if (m_level >= 5 && (mask & 1)) record.referenceFrames = r[11];
      if (m_level >= 5 && (mask & 2) && r[12] == 1) {
        record.longTermOn = 1;
        record.longTermCount = r[13];
      }
      if (m_level >= 6 && (mask & 4)) record.singleInstance = Boolean(r[14]) ? 1 : 0;
      break;
    case 2:
      record.kind = 4;
      record.third = {r[2], r[3]};
      break;
    case 3: {
      if (m_level < 4) return Result::InvalidArgument;
      record.kind = 2;
      auto& s = record.scalable;  // words 13 to 27
      std::copy_n(r + 2, 6, s.begin());
      s[6] = Boolean(r[8]) ? 1 : 0;
      s[7] = r[9] <= 3 ? r[9] : 0;
      s[8] = r[10];
      s[9] = r[11];
      s[10] = PresetOf(r[12]);
      s[11] = 0;
      s[12] = 4;
      s[14] = 0;
      if (m_level >= 5) {
        if (mask & 1) s[11] = r[13];
        if (mask & 2) s[12] = r[14];
        if (mask & 4) {
          s[13] = Boolean(r[15]) ? 1 : 0;
          if (s[13] == 1) s[14] = r[16];
        }
      }
      break;
    }
    default: return Result::InvalidArgument;
  }
  const LanthStatus status = entry.pEncoder->ReInitialize(device, record);
  if (status != LanthStatus::Ok) ZYL_REPORT("Failed to call LANTHEncoder::ReInitialize().");
  return CommonRule(status);
}

// The first field picture of an encoder made for frames starts its session again for fields, with the size, rate,
// profile and level it was made with, and keeps its configuration.
ZORNFunctionParser::Result ZORNFunctionParser::DeferredReInitialize(Device& device, Encoder& entry,
                                                                    uint32_t structure) {
  if (!entry.reInitialisationPending || structure == 1) return Result::Ok;
  LanthConfiguration configuration;
  if (const LanthStatus status = entry.pEncoder->GetConfig(configuration); status != LanthStatus::Ok)
    return CommonRule(status);
  const auto& c = entry.creation;
  namespace w = lanth_encode::create;
  const LanthReInitRecord record{.kind = 1,
                                 .width = c[w::kWidth],
                                 .height = c[w::kHeight],
                                 .profile = c[w::kProfile],
                                 .level = c[w::kLevel],
                                 .numerator = c[w::kNumerator],
                                 .denominator = c[w::kDenominator],
                                 .preset = PresetOf(c[w::kPreset]),
                                 .interlaced = 1};
  if (const LanthStatus status = entry.pEncoder->ReInitialize(device, record); status != LanthStatus::Ok)
    return CommonRule(status);
  if (const LanthStatus status = entry.pEncoder->UpdateConfig(device, configuration); status != LanthStatus::Ok)
    return CommonRule(status);
  entry.reInitialised = true;
  entry.reInitialisationPending = false;
  return Result::Ok;
}

bool ZORNFunctionParser::SetGroup(uint32_t kind, const uint32_t* r, LanthConfiguration& configuration) const {
  const Group* pGroup = FindGroup(kind);
  if (!pGroup) return false;
  Block block(configuration);
  const uint32_t mask = r[1];
  for (const Span& span : pGroup->spans) {
    if (!Allowed(span, m_level, mask)) continue;
    for (uint32_t k = 0; k < span.count; ++k) {
      const uint32_t word = span.record + k;
      uint32_t value = r[word];
      if (std::ranges::find(pGroup->booleans, word) != pGroup->booleans.end()) value = Boolean(value) ? 1 : 0;
      uint32_t& target = block[span.block + k];
      if (kind == 7 && word >= 9 && word <= 14) {
        const uint32_t fields = word <= 11 ? kTimingFieldsA : kTimingFieldsB;
        value = (target & ~fields) | (value & fields);
      }
      target = value;
    }
  }
  if (kind == 4) {
    uint32_t& target = block[kSection11ByteBlock];
    target = (target & ~0xFFu) | (r[kSection11ByteWord] & 0xFF);
  }
  block[0] |= pGroup->change;
  block.CopyTo(configuration);
  return true;
}

ZORNFunctionParser::Result ZORNFunctionParser::SetPictureControl(const uint32_t* r,
                                                                 LanthConfiguration& configuration) const {
  Block block(configuration);
  const uint32_t mask = r[1];
  const auto given = [&](uint32_t level, uint32_t bit) { return m_level >= level && (mask >> bit & 1); };
  for (uint32_t k = 2; k <= 15; ++k) block[k - 1] = r[k];
  block[17] = r[18];
  // Revision 3 reads no further than the word of bit 3.
  const bool third = m_level == 3;
  for (uint32_t k = 0; k < 3; ++k)
    if (given(3, k)) block[21 + k] = r[21 + k];
  if (third && given(3, 3)) block[35] = r[24];
  if (!third) {
    if (given(3, 4)) block[24] = r[25];
    if (given(3, 6)) block[15] = r[27];
    if (given(4, 7)) block[25] = r[28], PutByte(block[30], Boolean(r[29]) ? 1 : 0);
    if (given(6, 8)) block[31] = r[30];
    if (given(6, 9)) block[32] = r[31] == 2 ? 2 : 1, block[33] = r[32];
  }
  const auto* pCode = std::ranges::find(kClientRefreshModes, r[17]);
  if (pCode == std::end(kClientRefreshModes)) return Result::InvalidArgument;
  // A refresh needs its size.
  if (r[17] != 0 && block[15] == 0) return Result::InvalidArgument;
  block[16] = static_cast<uint32_t>(pCode - std::begin(kClientRefreshModes));
  block[0] |= lanth_section::kPictureControl | (third ? lanth_section::kLayers : 0);
  block.CopyTo(configuration);
  return Result::Ok;
}

void ZORNFunctionParser::GetPictureControl(const LANTHEncoderH264Full& encoder, LanthConfiguration& configuration,
                                           uint32_t* d) const {
  Block block(configuration);
  for (uint32_t k = 2; k <= 15; ++k) d[k] = block[k - 1];
  // The slices of a picture.
  if (const uint32_t slice = block[14]; slice != 0) d[16] = (encoder.GetFrameMacroblocks() + slice - 1) / slice;
  d[17] = block[16] < std::size(kClientRefreshModes) ? kClientRefreshModes[block[16]] : 0;
  d[18] = block[17];
  if (m_level < 3) return;
  for (uint32_t k = 0; k < 3; ++k) d[21 + k] = block[21 + k];
  d[25] = block[24];
  d[27] = block[15];
  if (m_level == 3) {
    d[24] = block[35];
    d[26] = 1;
    d[1] = 0x7F;
    return;
  }
  d[28] = block[25];
  d[29] = block[30] & 0xFF;
  d[1] = 0xD7;
  if (m_level < 6) return;
  d[30] = block[31];
  d[31] = block[32] == 1 || block[32] == 2 ? block[32] : 0;
  d[32] = block[33];
  d[1] = 0x3D7;
}

ZORNFunctionParser::Result ZORNFunctionParser::SetLayering(const LANTHEncoderH264Full& encoder, const uint32_t* r,
                                                           LanthConfiguration& configuration) const {
  if (m_level < kLayeredLevel || !IsLayered(encoder)) return Result::InvalidArgument;
  Block block(configuration);
  for (uint32_t k = 0; k < 9; ++k) block[34 + k] = r[2 + k];
  for (uint32_t k = 0; k < 4; ++k) PutByte(block[43 + k], r[11] >> (8 * k));
  block[47] = r[12];
  if (m_level >= 5 && (r[1] & 0x1)) block[49] = Boolean(r[13]) ? 1 : 0;
  if (m_level >= 6 && (r[1] & 0x2)) block[48] = r[14];
  block[0] |= lanth_section::kLayers;
  block.CopyTo(configuration);
  return Result::Ok;
}

ZORNFunctionParser::Result ZORNFunctionParser::SetSelectedLayerRates(const LANTHEncoderH264Full& encoder,
                                                                     const uint32_t* pSelector,
                                                                     LanthConfiguration& configuration) const {
  const uint32_t layer = pSelector[0], sublayer = pSelector[1];
  const auto* pRates = ClientRecord<const uint32_t>(U64At(pSelector, 8));
  if (m_level < kLayeredLevel || !IsLayered(encoder) || !IsLayerValid(encoder, layer, sublayer) || !pRates)
    return Result::InvalidArgument;
  SetLayerRates(2 * layer + sublayer, pRates, configuration);
  return Result::Ok;
}

bool ZORNFunctionParser::SetLayerRates(uint32_t slot, const uint32_t* r, LanthConfiguration& configuration) const {
  if (slot >= kLanthLayerSlots) return false;
  auto& rates = configuration.rates[slot];
  for (const LayerWord& word : kLayerWords) {
    if (m_level >= word.level && (word.bit < 0 || (r[1] >> word.bit & 1))) rates[word.slot] = r[word.record];
  }
  configuration.sections |= lanth_section::Rates(slot);
  return true;
}

ZORNFunctionParser::Result ZORNFunctionParser::GetGroupRecord(LANTHEncoderH264Full& encoder, Function function,
                                                              const uint32_t* pInput, uint32_t* pOutput) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  auto* d = ClientRecord<uint32_t>(U64At(pOutput, 8));
  pOutput[1] = 0;
  if (!d) return Result::InvalidArgument;
  LanthConfiguration configuration;
  if (const LanthStatus status = encoder.GetConfig(configuration); status != LanthStatus::Ok) return CommonRule(status);
  d[1] = 0;
  if (function == Function::GetLayerRates || function == Function::GetBaseRates) {
    uint32_t slot = 0;
    if (function == Function::GetLayerRates) {
      const uint32_t layer = pInput[2];
      const uint32_t sublayer = pInput[3];
      if (!IsLayerValid(encoder, layer, sublayer)) return Result::InvalidArgument;
      slot = 2 * layer + sublayer;
    }
    const auto& rates = configuration.rates[slot];
    for (const LayerWord& word : kLayerWords)
      if (m_level >= word.level) d[word.record] = rates[word.slot];
    d[1] = function == Function::GetLayerRates ? LayerMask(m_level) : BaseLayerMask(m_level);
    return Result::Ok;
  }
  Block block(configuration);
  if (function == Function::GetLayering) {
    for (uint32_t k = 0; k < 9; ++k) d[2 + k] = block[34 + k];
    d[11] = (block[43] & 0xFF) | (block[44] & 0xFF) << 8 | (block[45] & 0xFF) << 16 | (block[46] & 0xFF) << 24;
    d[12] = block[47];
    if (m_level >= 5) d[13] = block[49] != 0 ? 1 : 0, d[1] |= 0x1;
    if (m_level >= 6) d[14] = block[48], d[1] |= 0x2;
    return Result::Ok;
  }
  const Group* pGroup = FindGroup(function);
  if (!pGroup) return Result::Failed;
  for (const Span& span : pGroup->spans) {
    if (m_level < span.level) continue;
    for (uint32_t k = 0; k < span.count; ++k) {
      const uint32_t word = span.record + k;
      uint32_t value = block[span.block + k];
      if (pGroup->kind == 7 && word >= 9 && word <= 14) {
        const uint32_t fields = word <= 11 ? kTimingFieldsA : kTimingFieldsB;
        value = (d[word] & ~fields) | (value & fields);
      }
      d[word] = value;
    }
  }
  if (pGroup->kind == 4) d[kSection11ByteWord] = (d[kSection11ByteWord] & ~0xFFu) | (block[kSection11ByteBlock] & 0xFF);
  if (pGroup->getMaskLevel != 0 && m_level >= pGroup->getMaskLevel) d[1] = 1;
  return Result::Ok;
}

}  // namespace zyl
