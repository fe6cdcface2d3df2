#include "encode/hevcenc/hevc_enc_parameter_set.h"

#include <algorithm>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/framework/derived_ranges.h"
#include "encode/framework/level_tables.h"
#include "encode/framework/parameter_list.h"
#include "encode/framework/subset_rules.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

namespace p = zorn_hevc::parameter;
namespace package = hevc_enc_package;
namespace subset = hevc_enc_subset;
using Requester = HevcEncParameterSet::Requester;

constexpr uint32_t kDynamicPackages = 6;
constexpr uint32_t kPackageBufferBytes = 1024;
// The package of each dynamic bit.
constexpr uint32_t kDynamicPackageIds[kDynamicPackages] = {package::kSequence,     package::kTemporalLayers,
                                                           package::kSliceControl, package::kCodecTools,
                                                           package::kEncodeTuning, package::kLoopFilter};
constexpr uint32_t kMaxPayloadWords = 29;

constexpr auto U = SarnRowKind::UnsignedMinMax;
constexpr auto S = SarnRowKind::SignedMinMax;
constexpr auto L = SarnRowKind::UnsignedList;
constexpr auto B = SarnRowKind::BoolList;
constexpr bool I = true, RW = false;  // init-only, or writable while running
constexpr bool kBanked = true;

SarnParameterRow SurfaceRow(uint32_t id) { return {id, SarnRowKind::Surface, 0, 0, 0, {}, false, false}; }

// The list in the order in which the ranges are made: a per-layer id for all four banks before the next id.
const std::vector<SarnParameterRow>& Rows() {
  static const std::vector<SarnParameterRow> kRows = [] {
    std::vector<SarnParameterRow> rows = {
        {0, L, 0, 0, 0, {0}, I, false},
        {1, U, 1920, 192, 4096, {}, I, false, SarnHevcWidthRange},
        {2, U, 1088, 128, 2176, {}, I, false, SarnHevcHeightRange},
        {3, L, 1, 0, 0, {1}, I, false},
        {4, L, 0, 0, 0, {0, 1}, I, false},
        {5,
         L,
         186,
         0,
         0,
         {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186},
         I,
         false,
         nullptr,
         SarnHevcLevelRange},
        {6, U, 1, 1, 16, {}, I, false},
        {7, L, 64, 0, 0, {64}, I, false},
        {8, L, 8, 0, 0, {8}, I, false},
        {9, L, 0, 0, 0, {0, 1, 2, 4}, I, false},
        {105, B, 0, 0, 0, {1, 0}, I, false},
        {106, B, 0, 0, 0, {1, 0}, I, false},
        {10, L, 0, 0, 0, {0}, I, false},
        {11, U, 510, 1, 2176, {}, RW, false},
        {12, U, 510, 1, 2176, {}, I, false},
        {13, U, 1, 1, 1, {}, I, false},
        {14, L, 0, 0, 0, {0, 1}, I, false},
        {15, U, 1, 0, 65535, {}, I, false},
        {16, U, 0, 0, 65535, {}, I, false},
        {17, U, 0, 0, 65535, {}, I, false},
        {18, U, 16, 1, 65535, {}, I, false},
        {19, L, 0, 0, 0, {0, 1, 2}, I, false},
        {20, U, 1, 1, 4, {}, I, false},
        {21, U, 1, 1, 4, {}, RW, false},
        {22, B, 1, 0, 0, {1, 0}, I, false},
        {23, B, 1, 0, 0, {1, 0}, I, false},
        {24, U, 0, 0, 3, {}, RW, false},
        {25, U, 0, 0, 16, {}, I, false},
        {26, B, 0, 0, 0, {1, 0}, RW, false},
        {27, U, 0, 0, 15, {}, RW, false},
        {28, U, 0, 0, 65535, {}, RW, false},
        {29, B, 0, 0, 0, {1, 0}, RW, false},
        {30, L, 0, 0, 0, {0, 1, 2}, I, false},
        {31, U, 8, 1, 65535, {}, I, false},
        {32, B, 1, 0, 0, {0, 1}, I, false},
        {33, B, 0, 0, 0, {0, 1}, I, false},
        {34, B, 0, 0, 0, {0, 1}, I, false},
        {35, L, 4, 0, 0, {64, 32, 16, 8, 4}, I, false},
        {36, L, 0, 0, 0, {0, 1, 2}, I, false},
        {37, U, 5, 1, 5, {}, I, false},
        {38, L, 0, 0, 0, {0, 1, 2, 3}, I, false},
        {44, U, 0, 0, kMaxBitRate, {}, I, false},
        {39, U, 0, 0, 65535, {}, I, kBanked},
        {40, U, 0, 0, 65535, {}, I, kBanked},
        {41, U, 0, 0, kMaxBitRate, {}, RW, kBanked},
        {42, U, 0, 0, kMaxBitRate, {}, RW, kBanked},
        {43, U, 0, 0, kMaxBitRate, {}, I, kBanked},
        {45, U, 0, 0, kMaxBitRate, {}, RW, kBanked},
        {46, U, 51, 0, 51, {}, RW, kBanked},
        {47, U, 0, 0, 51, {}, RW, kBanked},
        {48, U, 26, 0, 51, {}, RW, kBanked},
        {49, U, 51, 0, 51, {}, RW, kBanked},
        {50, U, 0, 0, 51, {}, RW, kBanked},
        {51, U, 26, 0, 51, {}, RW, kBanked},
        {52, U, 0, 0, 2, {}, RW, kBanked},
        {53, B, 0, 0, 0, {0, 1}, RW, kBanked},
        {54, B, 1, 0, 0, {0, 1}, RW, kBanked},
        {55, L, 0, 0, 0, {0, 1}, I, false},
        {56, U, 0, 0, 100, {}, I, false},
        {57, U, 0, 0, 51, {}, I, false},
        {58, B, 0, 0, 0, {0, 1}, I, false},
        {59, B, 0, 0, 0, {0, 1}, I, false},
        {60, S, 0, static_cast<uint32_t>(-6), 6, {}, I, false},
        {61, S, 0, static_cast<uint32_t>(-6), 6, {}, I, false},
        {62, S, 0, static_cast<uint32_t>(-12), 12, {}, I, false},
        {63, S, 0, static_cast<uint32_t>(-12), 12, {}, I, false},
        {64, L, 2, 0, 0, {0, 2, 1, 3}, I, false},
        {65, B, 0, 0, 0, {0, 1}, I, false},
    };
    for (uint32_t id = 66; id <= 70; ++id) rows.push_back({id, B, 1, 0, 0, {0, 1}, I, false});
    for (uint32_t id : {71u, 72u}) rows.push_back({id, U, 4, 1, 255, {}, I, false});
    for (uint32_t id : {73u, 74u}) rows.push_back({id, U, 8, 2, 255, {}, I, false});
    for (uint32_t id : {75u, 76u}) rows.push_back({id, U, 16, 4, 255, {}, I, false});
    for (uint32_t id : {77u, 78u}) rows.push_back({id, U, 12, 3, 255, {}, I, false});
    rows.push_back({79, L, 2, 0, 0, {2, 1, 0}, I, false});
    for (uint32_t id = 80; id <= 83; ++id) rows.push_back({id, U, 0, 0, 65536, {}, I, false});
    for (uint32_t id = 84; id <= 89; ++id) rows.push_back({id, B, 0, 0, 0, {0, 1}, I, false});
    for (uint32_t id : {107u, 108u}) rows.push_back({id, B, 0, 0, 0, {0, 1}, I, false});
    rows.push_back(SurfaceRow(90));
    rows.push_back({91, U, 0, 0, 0xFFFFFFFF, {}, RW, false});
    rows.push_back(SurfaceRow(92));
    rows.push_back({93, L, 0, 0, 0, {0, 1, 2, 3}, RW, false});
    rows.push_back({94, B, 0, 0, 0, {0, 1}, RW, false});
    rows.push_back({95, B, 0, 0, 0, {0, 1}, RW, false});
    return rows;
  }();
  return kRows;
}

Requester Package(uint32_t bit) { return {Requester::Kind::Packages, 1u << bit}; }
Requester Subset(uint32_t mask) { return {Requester::Kind::Subsets, mask}; }

uint32_t AlignedWidth(uint32_t width) { return AlignUp(width, 64); }
uint32_t AlignedHeight(uint32_t height) { return AlignUp(height, 16); }

}  // namespace

Status HevcEncParameterSet::GenerateParameterList(Device&) {
  return BuildParameterList(*this, Rows(), "HevcEncParameterSet", kIdCount);
}

bool HevcEncParameterSet::IsOutputParameter(SarnParameterName name) const {
  return name.id >= kHevcEncFirstOutputId && name.id <= kHevcEncLastOutputId;
}

uint32_t HevcEncParameterSet::GetParameterBank(SarnParameterName name) {
  if (name.id == p::kLayerSelector) return 0;
  return std::min(GetIntValue(true, {p::kLayerSelector}, 0), kParameterBanks - 1);
}

bool HevcEncParameterSet::IsParameterSupported(uint32_t id) {
  if (id == p::kLayerSelector) return true;
  if (id >= kIdCount) return false;
  return FindRange(GetParameterBank({id}), id) != nullptr;
}

uint32_t HevcEncParameterSet::Read(Requester requester, uint32_t id, uint32_t bank) {
  ZYL_CHECK(id < kIdCount, "Invalid parameter name.");
  if (id < kIdCount && bank < kParameterBanks) {
    SarnParameterReaders& readers = m_readers[bank][id];
    if (requester.kind == Requester::Kind::Packages) readers.packages |= requester.mask;
    if (requester.kind == Requester::Kind::Subsets) readers.subsets |= requester.mask;
  }
  const uint32_t value = GetIntValue(true, {id}, bank);
  // The base has reported the missing range; a builder that reads one has lost a parameter.
  ZYL_CHECK(FindRange(bank, id), "Trying to access unsupported parameter.");
  return value;
}

bool HevcEncParameterSet::ReadBool(Requester requester, uint32_t id, uint32_t bank) {
  static_cast<void>(Read(requester, id, bank));
  return GetBoolValue({id}, bank);
}

Surface* HevcEncParameterSet::ReadSurface(Requester requester, uint32_t id) {
  static_cast<void>(Read(requester, id));
  return GetParameter(true, {id}, 0).AsSurface();
}

void HevcEncParameterSet::NotifyParameterChanged(SarnParameterName name, uint32_t bank) {
  SarnParameterSet::NotifyParameterChanged(name, bank);
  if (name.id >= kIdCount || bank >= kParameterBanks) return;
  const SarnParameterReaders& readers = m_readers[bank][name.id];
  m_validPackages &= ~readers.packages;
  if (!IsInInitState() && (readers.subsets & subset::kSequenceParam)) {
    ZYL_REPORT(
        "A parameter change impacts static parameter sub-set when it is not in init state. The impacted sub-set "
        "parameter must be removed from static sub-set.");
  }
  m_deliveredSubsets &= ~readers.subsets;
  m_builtSubsets &= ~readers.subsets;
}

void HevcEncParameterSet::BuildSequenceParam() {
  const Requester r = Subset(subset::kSequenceParam);
  HevcEncSequenceParam& sequence = m_subsets.sequence;
  const uint32_t width = Read(r, p::kWidth), height = Read(r, p::kHeight);
  sequence.tier = Read(r, p::kTier);
  sequence.level = Read(r, p::kLevel);
  sequence.alignedWidth = AlignedWidth(width);
  sequence.alignedHeight = AlignedHeight(height);
  sequence.conformanceWindowLeft = 0;
  sequence.conformanceWindowRight = (sequence.alignedWidth - width) / 2;
  sequence.conformanceWindowTop = 0;
  sequence.conformanceWindowBottom = (sequence.alignedHeight - height) / 2;
  sequence.ctbSize = Read(r, 7);
  sequence.minimumCuSize = Read(r, 8);
  sequence.amp = ReadBool(r, p::kAmp);
  sequence.strongIntraSmoothing = ReadBool(r, p::kStrongIntraSmoothing);
  sequence.constrainedIntra = ReadBool(r, p::kConstrainedIntra);
  sequence.cbQpOffset = ReadSigned(r, p::kCbQpOffset);
  sequence.crQpOffset = ReadSigned(r, p::kCrQpOffset);
  sequence.loopFilterAcrossSlices = ReadBool(r, p::kLoopFilterAcrossSlices);
  sequence.deblockingDisabled = ReadBool(r, p::kDeblockingDisabled);
  sequence.betaOffsetDiv2 = ReadSigned(r, p::kBetaOffsetDiv2);
  sequence.tcOffsetDiv2 = ReadSigned(r, p::kTcOffsetDiv2);
  sequence.log2ParallelMergeLevelMinus2 = HevcEncLog2OfPowerOfTwo(Read(r, p::kParallelMergeLevel)) - 2;
  sequence.keyByTimeStamp = Read(r, p::kKeyByTimeStamp) == 1 ? 1 : 0;
  sequence.idrFirst = Read(r, p::kIdrFirst);
  sequence.keyPeriod = Read(r, p::kKeyPeriod);
  sequence.keyInterval = Read(r, p::kKeyInterval);
  sequence.parameter18 = Read(r, 18);
  sequence.headerRepetition = KeepOnly(Read(r, p::kHeaderRepetition), {1, 2});
  sequence.longTermCount = Read(r, p::kLongTermCount);
  sequence.maxTemporalLayers = Read(r, p::kMaxTemporalLayers);
  sequence.feedbackEntriesPerTask = Read(r, p::kFeedbackEntriesPerPicture);
  sequence.intraRefreshMode = KeepOnly(Read(r, p::kIntraRefreshMode), {1, 2});
  sequence.intraRefreshPeriod = Read(r, p::kIntraRefreshPeriod);
  sequence.auxiliaryPictures = KeepOnly(Read(r, p::kAuxiliaryPictures), {1, 2, 4});
  sequence.parameter105 = ReadBool(r, 105);
  sequence.parameter106 = ReadBool(r, 106);
}

void HevcEncParameterSet::BuildRateControlLayerInit(uint32_t layer) {
  const Requester r = Subset(subset::RateControlLayerInit(layer));
  HevcEncRateControlLayerInit& record = m_subsets.rateControlLayerInit[layer];
  record.targetBitRate = Read(r, p::kTargetBitRate, layer);
  record.peakBitRate = Read(r, p::kPeakBitRate, layer);
  const uint32_t numerator = Read(r, p::kFrameRateNumerator, layer);
  const uint32_t denominator = Read(r, p::kFrameRateDenominator, layer);
  // A rate left at 0 is taken as 30 pictures a second.
  record.frameRateNumerator = numerator ? numerator : 30;
  record.frameRateDenominator = denominator ? denominator : 1;
  record.parameter43 = Read(r, 43, layer);
  const BitsPerPicture bits = BitsPerPictureOf(record.targetBitRate, record.peakBitRate, record.frameRateNumerator,
                                               record.frameRateDenominator);
  record.targetBitsPerPicture = bits.target;
  record.peakBitsPerPicture = bits.peak;
  record.peakBitsFraction = bits.peakFraction;
}

void HevcEncParameterSet::BuildRateControlPerPicture(uint32_t layer) {
  const Requester r = Subset(subset::RateControlPerPicture(layer));
  constexpr uint32_t kSources[] = {
      p::kIntraQp, p::kInterQp, p::kIntraMinQp, p::kIntraMaxQp, p::kInterMinQp, p::kInterMaxQp, 45, 52, 53, 54};
  for (size_t i = 0; i < std::size(kSources); ++i) {
    m_subsets.rateControlPerPicture[layer].words[i] =
        kSources[i] >= 53 ? ReadBool(r, kSources[i], layer) : Read(r, kSources[i], layer);
  }
}

void HevcEncParameterSet::BuildEncodeParam() {
  const Requester r = Subset(subset::kEncodeParam);
  HevcEncEncodeParam& record = m_subsets.encodeParam;
  record.pInput = ReadSurface(r, p::kInputSurface);
  record.timeStamp = Read(r, p::kTimeStamp);
  record.pictureRequest = KeepOnly(Read(r, p::kPictureRequest), {1, 2, 3});
  record.pSecondInput = ReadSurface(r, p::kSecondInputSurface);
  record.repeatHeaders = ReadBool(r, p::kRepeatHeaders);
  record.parameter95 = ReadBool(r, 95);
  record.markLongTerm = ReadBool(r, p::kMarkLongTerm);
  record.longTermIndex = Read(r, p::kLongTermIndex);
  record.longTermKeepMask = Read(r, p::kLongTermKeepMask);
  record.longTermMode = ReadBool(r, p::kLongTermMode);
  record.cabacInit = Read(r, p::kCabacInit);
  record.maxMergeCandidates = Read(r, p::kMaxMergeCandidates);
}

void HevcEncParameterSet::BuildSubset(uint32_t bit) {
  if (m_builtSubsets & bit) return;
  for (uint32_t layer = 0; layer < kHevcEncMaxLayers; ++layer) {
    if (bit == subset::RateControlLayerInit(layer)) BuildRateControlLayerInit(layer);
    if (bit == subset::RateControlPerPicture(layer)) BuildRateControlPerPicture(layer);
  }
  switch (bit) {
    case subset::kSequenceParam: BuildSequenceParam(); break;
    case subset::kPictureControl:
      m_subsets.pictureControl.temporalLayers = Read(Subset(bit), p::kTemporalLayers);
      break;
    case subset::kRateControlSessionInit: {
      const Requester r = Subset(bit);
      m_subsets.rateControlSessionInit = {.method = KeepOnly(Read(r, p::kRateControlMethod), {1, 2, 3}),
                                          .parameter44 = Read(r, 44),
                                          .flag = Read(r, 55) == 1 ? 1u : 0u,
                                          .parameter56 = Read(r, 56),
                                          .parameter57 = Read(r, 57),
                                          .reserved = 0};
      break;
    }
    case subset::kEncodeParam: BuildEncodeParam(); break;
    default: break;
  }
  m_builtSubsets |= bit;
}

void HevcEncParameterSet::GetParameterSubsets(HevcEncParameterSubsets* pSubsets) {
  if (!ZYL_CHECK(pSubsets, "Invalid pointer.")) return;
  if (!IsInInitState()) {
    ZYL_REPORT(
        "Parameter subsets are supposed to be retrieved only in init state for initialization purpose or header "
        "NALU generation purpose.");
  }
  BuildSubset(subset::kSequenceParam);
  pSubsets->sequence = m_subsets.sequence;
  BuildSubset(subset::kPictureControl);
  pSubsets->pictureControl = m_subsets.pictureControl;
  BuildSubset(subset::kRateControlSessionInit);
  pSubsets->rateControlSessionInit = m_subsets.rateControlSessionInit;
  for (uint32_t layer = 0; layer < kHevcEncMaxLayers; ++layer) {
    BuildSubset(subset::RateControlLayerInit(layer));
    pSubsets->rateControlLayerInit[layer] = m_subsets.rateControlLayerInit[layer];
  }
  for (uint32_t layer = 0; layer < kHevcEncMaxLayers; ++layer) {
    BuildSubset(subset::RateControlPerPicture(layer));
    pSubsets->rateControlPerPicture[layer] = m_subsets.rateControlPerPicture[layer];
  }
  BuildSubset(subset::kEncodeParam);
  pSubsets->encodeParam = m_subsets.encodeParam;
}

uint32_t HevcEncParameterSet::BuildPackage(uint32_t bit, std::span<uint32_t> payload, bool chromaWorkaround) {
  const Requester r = Package(bit);
  const auto flag = [&](uint32_t id) -> uint32_t { return ReadBool(r, id) ? 1 : 0; };
  switch (bit) {
    case 0: {
      const uint32_t width = Read(r, p::kWidth), height = Read(r, p::kHeight);
      const uint32_t alignedWidth = AlignedWidth(width), alignedHeight = AlignedHeight(height);
      const uint32_t words[] = {1,
                                alignedWidth,
                                alignedHeight,
                                alignedWidth - width,
                                alignedHeight - height,
                                0,
                                0,
                                AlignUp(alignedWidth, 256),
                                AlignUp(alignedWidth, 256),
                                KeepOnly(Read(r, p::kAuxiliaryPictures), {1, 2, 4}),
                                flag(105),
                                flag(106)};
      std::ranges::fill(payload.first(24), 0);
      std::ranges::copy(words, payload.begin());
      return 24;
    }
    case 1:
      payload[0] = Read(r, p::kMaxTemporalLayers);
      payload[1] = Read(r, p::kTemporalLayers);
      return 2;
    case 2:
      payload[0] = Read(r, 10) == 1 ? 1 : 0;
      payload[1] = Read(r, p::kSliceCtbs);
      payload[2] = Read(r, 12);
      return 3;
    case 3: {
      const uint32_t words[] = {HevcEncLog2OfPowerOfTwo(Read(r, 8)) - 3,
                                flag(p::kAmp),
                                flag(p::kStrongIntraSmoothing),
                                flag(p::kConstrainedIntra),
                                HevcEncLog2OfPowerOfTwo(Read(r, p::kParallelMergeLevel)) - 2,
                                Read(r, p::kCabacInit),
                                5 - Read(r, p::kMaxMergeCandidates)};
      std::ranges::copy(words, payload.begin());
      return 7;
    }
    case 4: {
      // The chroma workaround sets bit 0 of the four values from 80 on.
      const auto chroma = [&](uint32_t id) { return Read(r, id) | (chromaWorkaround ? 1u : 0u); };
      const uint32_t words[] = {KeepOnly(Read(r, 64), {1, 2, 3}),
                                flag(65),
                                flag(66),
                                flag(67),
                                flag(68),
                                flag(69),
                                flag(70),
                                Read(r, 71),
                                Read(r, 72),
                                Read(r, 73),
                                Read(r, 74),
                                Read(r, 77),
                                Read(r, 78),
                                Read(r, 75),
                                Read(r, 76),
                                0,
                                Read(r, 79),
                                chroma(80),
                                chroma(81),
                                chroma(82),
                                chroma(83),
                                flag(84),
                                flag(89),
                                flag(85),
                                flag(86),
                                flag(87),
                                flag(88),
                                flag(107),
                                flag(108)};
      std::ranges::copy(words, payload.begin());
      return static_cast<uint32_t>(std::size(words));
    }
    case 5: {
      const uint32_t words[] = {flag(p::kLoopFilterAcrossSlices), flag(p::kDeblockingDisabled),
                                Read(r, p::kBetaOffsetDiv2),      Read(r, p::kTcOffsetDiv2),
                                Read(r, p::kCbQpOffset),          Read(r, p::kCrQpOffset)};
      std::ranges::copy(words, payload.begin());
      return 6;
    }
    default: return 0;
  }
}

void HevcEncParameterSet::Connect(HevcEncPipelineNode* pNext) {
  HevcEncPipelineStage::Connect(pNext);
  if (!IsInitialized()) ZYL_REPORT("Node must be initialized before connect.");
  // What the encoder fetched while it built the pipeline counts as delivered.
  m_deliveredSubsets = subset::kAll;
  SetInitialState(pNext == nullptr);
}

Status HevcEncParameterSet::PushTask(Device& device, HevcEncTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer.")) return Status::InvalidArgument;
  if (!ZYL_CHECK(GetNext(), "Pipeline node has not yet connected.")) return Status::InvalidArgument;
  HevcEncTask& task = *pTask;
  // A push that does not reach the engine leaves everything to be sent with the next one.
  const uint32_t validBefore = m_validPackages, deliveredBefore = m_deliveredSubsets;

  const HevcEncConfig* pConfig = device.GetHevcEncConfig();
  const bool chromaWorkaround = pConfig && pConfig->chromaWorkaround;
  std::array<uint32_t, kPackageBufferBytes / 4> packages{};
  uint32_t used = 0;
  for (uint32_t bit = 0; bit < kDynamicPackages; ++bit) {
    if (m_validPackages & (1u << bit)) continue;
    std::array<uint32_t, kMaxPayloadWords> payload{};
    const uint32_t words = BuildPackage(bit, payload, chromaWorkaround);
    m_validPackages |= 1u << bit;
    if (!ZYL_CHECK(4 * (used + words + 2) <= kPackageBufferBytes, "Insufficient IB buffer size.")) continue;
    packages[used] = 4 * (words + 2);
    packages[used + 1] = kDynamicPackageIds[bit];
    std::copy_n(payload.begin(), words, packages.begin() + used + 2);
    used += words + 2;
  }
  if (used > 0) ZYL_TRY(task.AddIBPackage(std::span(packages).first(used), {}));

  constexpr uint32_t kDelivered[] = {subset::kPictureControl,          subset::kRateControlSessionInit,
                                     subset::RateControlLayerInit(0),  subset::RateControlLayerInit(1),
                                     subset::RateControlLayerInit(2),  subset::RateControlLayerInit(3),
                                     subset::RateControlPerPicture(0), subset::RateControlPerPicture(1),
                                     subset::RateControlPerPicture(2), subset::RateControlPerPicture(3)};
  for (uint32_t bit : kDelivered) {
    if (m_deliveredSubsets & bit) continue;
    BuildSubset(bit);
    task.subsetMask |= bit;
    m_deliveredSubsets |= bit;
  }
  // Every picture carries its encode parameters: a picture without a change since the last one has the same.
  BuildSubset(subset::kEncodeParam);
  task.subsetMask |= subset::kEncodeParam;
  task.subsets = m_subsets;

  const Status status = GetNext()->PushTask(device, pTask);
  if (status != Status::Ok) {
    m_validPackages = validBefore;
    m_deliveredSubsets = deliveredBefore;
  }
  return status;
}

void HevcEncParameterSet::Release(Device&) {
  SetInitialState(true);
  Disconnect();
  m_validPackages = 0;
  m_deliveredSubsets = 0;
}

}  // namespace zyl
