/*
 * Decides for each picture its type, its reference and the place of its reconstruction, then
 * passes the task on. Initialize has to come first: it lays out the reference buffer, loads the
 * temporal pattern and writes the VPS, SPS and PPS. PushTask then runs Decide on m_state and puts
 * the whole state back when Decide or a later stage fails. A slot index sits in one place at a
 * time: the free list, one long-term index or one pattern position.
 */
#include "encode/hevcenc/hevc_enc_picture_management.h"

#include <algorithm>
#include <cstring>

#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "encode/framework/subset_rules.h"
#include "encode/frontend/hevc/header_units.h"
#include "encode/frontend/hevc/picture_management.h"
#include "runtime/check.h"
#include "zyl/bits.h"
#include "zyl/zorn_hevc_encode.h"

namespace zyl {
namespace {

namespace package = hevc_enc_package;
namespace subset = hevc_enc_subset;

// The value 4 for log2PocLsbModulus, in the sequence facts and in the slice header request, states
// the same modulus as 2^4 = 16, so all three have to change together.
constexpr uint32_t kPocLsbModulus = 16;
// The unit of the intra-refresh columns: a picture 1920 wide has 30.
constexpr uint32_t kCtbSize = 64;
// The rate control stage compares the task's picture type with these numbers to choose its QPs.
enum PictureType : uint32_t { kIntra = 0, kInter = 1 };
// The picture's kind, as the task and the engine name it.
enum UnitKind : uint32_t { kIdr = 0, kCra = 1, kSubLayerAccess = 2, kTrailing = 3 };

NalKind ToFrontEndKind(uint32_t kind, bool referenced);

HevcSequenceHeaderFacts SequenceFacts(const HevcEncSequenceParam& sequence) {
  // The same range as Initialize gives m_maxLayers, so the announced sub-layers match the loaded
  // pattern; 0 counts as 1.
  const uint32_t layers = std::clamp(sequence.maxTemporalLayers, 1u, kHevcEncMaxLayers);
  return {.tier = sequence.tier,
          .level = sequence.level,
          .main10 = false,
          .maxSubLayersMinus1 = layers - 1,
          .width = sequence.alignedWidth,
          .height = sequence.alignedHeight,
          .window = {sequence.conformanceWindowLeft, sequence.conformanceWindowRight, sequence.conformanceWindowTop,
                     sequence.conformanceWindowBottom},
          .log2PocLsbModulus = 4,
          .maxDecPicBufferingMinus1 = HevcEncPictureManagement::SlotCount(sequence) - 1,
          .ctbSize = sequence.ctbSize,
          .minimumCuSize = sequence.minimumCuSize,
          .amp = sequence.amp != 0,
          .sao = false,
          .strongIntraSmoothing = sequence.strongIntraSmoothing != 0,
          .longTermPictures = sequence.longTermCount > 0,
          .pPattern = &HevcTemporalLayerPattern(layers),
          .pVui = nullptr};
}

}  // namespace

uint32_t HevcEncPictureManagement::SlotCount(const HevcEncSequenceParam& sequence) {
  const uint32_t layers = sequence.maxTemporalLayers;
  // Two long-term pictures and three layers give 2 + 3 = 5 slots, which the sequence facts carry
  // as 4, since that field is stored minus one.
  const uint32_t base = layers == 1 || layers == 2 ? 2 : layers == 3 || layers == 4 ? 3 : 1;
  return sequence.longTermCount + base;
}

Status HevcEncPictureManagement::GenerateVPS(const HevcEncParameterSubsets& subsets, void* pOutput, uint32_t* pSize) {
  return GenerateHevcVps(SequenceFacts(subsets.sequence), pOutput, pSize, false);
}

Status HevcEncPictureManagement::GenerateSPS(const HevcEncParameterSubsets& subsets, void* pOutput, uint32_t* pSize) {
  return GenerateHevcSps(SequenceFacts(subsets.sequence), pOutput, pSize, false);
}

// Of the rate control session only the method counts here: any value but 0 turns on QP deltas in
// the PPS.
Status HevcEncPictureManagement::GeneratePPS(const HevcEncParameterSubsets& subsets,
                                             const HevcEncRateControlSessionInit& rateControl, void* pOutput,
                                             uint32_t* pSize) {
  const HevcEncSequenceParam& sequence = subsets.sequence;
  const HevcPictureHeaderFacts facts{.constrainedIntra = sequence.constrainedIntra != 0,
                                     .transformSkip = false,
                                     .cuQpDelta = rateControl.method != 0,
                                     .cbQpOffset = sequence.cbQpOffset,
                                     .crQpOffset = sequence.crQpOffset,
                                     .loopFilterAcrossSlices = sequence.loopFilterAcrossSlices != 0,
                                     .deblockingDisabled = sequence.deblockingDisabled != 0,
                                     .betaOffsetDiv2 = sequence.betaOffsetDiv2,
                                     .tcOffsetDiv2 = sequence.tcOffsetDiv2,
                                     .log2ParallelMergeLevelMinus2 = sequence.log2ParallelMergeLevelMinus2};
  return GenerateHevcPps(facts, pOutput, pSize, false);
}

void HevcEncPictureManagement::LoadPattern(uint32_t maxLayers) {
  // The front end's pattern lists a period's positions after position 0, and position 0 of the next period last.
  const SarnHevcTemporalLayerPattern& pattern = HevcTemporalLayerPattern(maxLayers);
  // With 5 entries the period has 4 positions: position 0 takes entry 4, positions 1 to 3 take
  // entries 1 to 3. Every position starts without a slot, so slots held by an earlier pattern must
  // be gone by now; Initialize resets the state first.
  m_state.patternLength = pattern.entryCount - 1;
  for (uint32_t position = 0; position < m_state.patternLength; ++position) {
    const SarnHevcPatternEntry& entry = pattern.entries[position == 0 ? pattern.entryCount - 1 : position];
    m_state.pattern[position] = {.temporalId = static_cast<uint32_t>(entry.temporalId),
                                 .referencePosition = static_cast<uint32_t>(entry.referencePosition),
                                 .setIndex = entry.rpsIndex,
                                 .alternativeSetIndex = entry.alternativeRpsIndex,
                                 .slot = -1};
  }
}

void HevcEncPictureManagement::SetLayers(uint32_t layers) {
  // A count above m_maxLayers would make the unsigned subtraction below wrap and the shift
  // invalid.
  if (!ZYL_CHECK(layers <= m_maxLayers, "Invalid number of temporal layers.")) layers = m_maxLayers;
  m_state.currentLayers = std::max(layers, 1u);
  // Fewer layers walk the full pattern in larger steps: with a maximum of 3, three layers step by
  // 1, two by 2 and one by 4.
  m_state.pocStep = 1u << (m_maxLayers - m_state.currentLayers);
}

Status HevcEncPictureManagement::Initialize(Device& device, const HevcEncParameterSubsets& subsets,
                                            uint32_t requestedLayers) {
  m_sequence = subsets.sequence;
  m_rateControlMethod = subsets.rateControlSessionInit.method;
  m_slotCount = SlotCount(m_sequence);
  // The tables hold sixteen pictures; more would be written past them.
  if (!ZYL_CHECK(m_slotCount <= kMaxSlots, "Unexpected DPB size.")) return Status::InvalidArgument;

  // Forgets all earlier decisions, so the next picture counts as the first and becomes a key
  // picture.
  m_state = {};
  // Both plane sizes are whole multiples of the buffer width, so each plane offset below starts on
  // a row of the buffer.
  const uint32_t luma = AlignUp(m_sequence.alignedWidth, kHevcEncBufferWidth) * m_sequence.alignedHeight;
  const uint32_t chroma = AlignUp(luma / 2, kHevcEncBufferWidth);
  const bool auxiliary = m_sequence.auxiliaryPictures != 0;
  uint64_t offset = 0;
  // Slot 1 starts at luma + chroma, or at twice that with auxiliary pictures. The free list is a
  // stack, so the slot added last is handed out first.
  for (uint32_t i = 0; i < m_slotCount; ++i) {
    Slot& slot = m_state.slots[i];
    slot.luma = static_cast<uint32_t>(offset);
    slot.chroma = static_cast<uint32_t>(offset + luma);
    offset += luma + chroma;
    if (auxiliary) {
      slot.auxiliaryLuma = static_cast<uint32_t>(offset);
      slot.auxiliaryChroma = static_cast<uint32_t>(offset + luma);
      offset += luma + chroma;
    }
    m_state.freeList[m_state.freeCount++] = i;
  }
  // One more auxiliary pair behind the slots. It belongs to none of them and goes unchanged into
  // each picture record.
  if (auxiliary) {
    m_spareAuxiliaryLuma = static_cast<uint32_t>(offset);
    m_spareAuxiliaryChroma = static_cast<uint32_t>(offset + luma);
    offset += luma + chroma;
  }
  // The sum is kept in 64 bits so that a total too large for a 32-bit offset is refused before the
  // buffer is created.
  if (offset > UINT32_MAX) return Status::InvalidArgument;
  m_referenceBufferSize = static_cast<uint32_t>(offset);

  const SurfaceControlData control{.pool = MemoryPool::Visible,
                                   .flags = surface_flag::kUsePool | surface_flag::kDecodeAccess,
                                   .tiling = 0,
                                   .hostValue = kHevcEncBufferWidth,
                                   .usage = SurfaceUsage::Default};
  Surface* pBuffer = nullptr;
  const uint32_t rows = (m_referenceBufferSize + kHevcEncBufferWidth - 1) / kHevcEncBufferWidth;
  ZYL_TRY(device.GetSurfaceSrv().CreateSurface(device, pBuffer, kHevcEncBufferWidth, rows, SurfaceFormatId::X8, control,
                                               {}));
  m_pReferenceBuffer = SurfacePtr(pBuffer, {&device});

  m_longTermCount = m_sequence.longTermCount;
  // Slot 0 is a real slot, so an empty entry has to be -1; the zeros left by the reset would all
  // claim slot 0.
  m_state.longTerm.fill(-1);
  if (!ZYL_CHECK(m_sequence.maxTemporalLayers <= kHevcEncMaxLayers,
                 "Maximum number of temporal layers is too big to support.")) {
    m_maxLayers = kHevcEncMaxLayers;
  } else {
    m_maxLayers = std::max(m_sequence.maxTemporalLayers, 1u);
  }
  // LoadPattern and SetLayers both depend on m_maxLayers, which therefore has to be settled before
  // them.
  LoadPattern(m_maxLayers);
  m_state.requestedLayers = requestedLayers;
  SetLayers(requestedLayers);

  // The parameter sets of the stream, for the pictures that go with them.
  m_headerBytes = 0;
  for (int unit = 0; unit < 3; ++unit) {
    // The size goes in as the room left and comes back as the unit's length, so the three units
    // lie back to back.
    uint32_t size = kHeaderBytes - m_headerBytes;
    void* pOutput = m_headers.data() + m_headerBytes;
    const Status status = unit == 0   ? GenerateVPS(subsets, pOutput, &size)
                          : unit == 1 ? GenerateSPS(subsets, pOutput, &size)
                                      : GeneratePPS(subsets, subsets.rateControlSessionInit, pOutput, &size);
    ZYL_TRY(status);
    m_headerBytes += size;
  }
  return Status::Ok;
}

// Clears the caller's entry as it frees the slot, so a second call on that entry does nothing.
// Pass the entry itself: a copy would leave the original naming a free slot.
void HevcEncPictureManagement::ReleaseSlot(int32_t& slot) {
  if (slot < 0) return;
  if (ZYL_CHECK(m_state.freeCount < kMaxSlots, "Free picture storage buffer overflow.")) {
    m_state.freeList[m_state.freeCount++] = static_cast<uint32_t>(slot);
  }
  slot = -1;
}

// Returns the type, the first column and the column count. Decide calls it after the key decision
// and before the counters move, because mode 2 can ask here for an IDR that a following picture
// must carry out.
std::array<uint32_t, 3> HevcEncPictureManagement::IntraRefresh() {
  constexpr uint32_t kRefresh = 2;
  const uint32_t mode = m_sequence.intraRefreshMode;
  const uint32_t keyPeriod = m_sequence.keyPeriod;
  const uint32_t refreshPeriod = std::max(m_sequence.intraRefreshPeriod, 1u);
  // The shorter of the two periods counts: key period 5 with refresh period 8 gives 5, key period
  // 30 gives 8. It is at least 1, so the divisions below are defined.
  const uint32_t period = keyPeriod != 0 && keyPeriod <= refreshPeriod ? keyPeriod : refreshPeriod;
  uint32_t type = 0, index = 0;
  // Mode 1 refreshes during the first pictures of a key period, or of the session when there is no
  // key period. After a forced key picture it pauses until a periodic one clears lastKeyForced.
  if (mode == 1) {
    if (keyPeriod != 0) {
      index = m_state.keyPeriodIndex;
      type = index < period && !m_state.lastKeyForced ? kRefresh : 0;
    } else {
      index = m_state.picturesEncoded % refreshPeriod;
      type = m_state.picturesEncoded < period ? kRefresh : 0;
    }
  } else if (mode == 2) {
    if (m_state.forceIdr) m_state.lastKeyForced = false;
    type = kRefresh;
    index = keyPeriod != 0 ? m_state.keyPeriodIndex : m_state.picturesEncoded % refreshPeriod;
    // With key period 30 and refresh period 8, index 29 sets the request, and the next base-layer
    // picture starts a new period as an IDR.
    if (refreshPeriod < keyPeriod && (index + 1) % keyPeriod == 0) m_state.forceIdr = true;
  }
  if (type != kRefresh) return {0, 0, 1};
  // A key period longer than the refresh period walks the columns again from the left once they are done: its
  // later pictures would otherwise name columns past the picture's right edge.
  const uint32_t position = index % period;
  // Width 1920 and period 8 give 1920 / 512 = 3 columns. Position 0 returns first 0 and count 4,
  // position 1 first 3 and count 4, so neighbours share a column. Position 7 starts at 21 and
  // returns 30 - 21 = 9, ending on the last column, 29.
  const uint32_t width = m_sequence.alignedWidth;
  uint32_t columns = width / (period * kCtbSize);
  const uint32_t first = columns * position;
  // The last picture of a period takes the columns that the others left.
  if ((position + 1) % period == 0 && width % (period * kCtbSize) != 0) columns = width / kCtbSize - first - 1;
  return {type, first, columns + 1};
}

// May return with m_state half changed; PushTask relies on its own copy to undo that. The numbered
// steps build on each other, so their order matters.
Status HevcEncPictureManagement::Decide(HevcEncTask& task) {
  State& s = m_state;
  if (!ZYL_CHECK(task.subsetMask & subset::kEncodeParam, "Invalid pointer")) return Status::InvalidArgument;
  const HevcEncEncodeParam& request = task.subsets.encodeParam;

  // 1. The application's requests.
  if (task.subsetMask & subset::kPictureControl) s.requestedLayers = task.subsets.pictureControl.temporalLayers;
  bool intra = false;
  if (request.pictureRequest == zorn_hevc::kPictureRequestIdr) {
    intra = true;
    // Stays set until an IDR is coded. A request that arrives in a higher layer makes this picture
    // intra at once, while the IDR waits for the base layer.
    s.forceIdr = true;
  } else if (request.pictureRequest == zorn_hevc::kPictureRequestIntra) {
    intra = true;
  }
  // A mark names a long-term index that the stream provides for.
  if (request.markLongTerm && request.longTermIndex < m_longTermCount) {
    // Stays pending until a base-layer picture takes it in step 11; a newer mark replaces the
    // index.
    s.markLongTerm = true;
    s.markIndex = request.longTermIndex;
  }

  // 2. Long-term mode keeps the long-term pictures of the mask and nothing of the pattern.
  const bool longTermMode = request.longTermMode != 0;
  // Bit i of the mask stands for long-term index i, so a mask of 5 keeps indices 0 and 2. The
  // emptied pattern makes step 7 look among the long-term pictures.
  if (longTermMode) {
    for (uint32_t i = 0; i < kMaxSlots; ++i) {
      if (!((request.longTermKeepMask >> i) & 1)) ReleaseSlot(s.longTerm[i]);
    }
    for (Position& position : s.pattern) ReleaseSlot(position.slot);
  }

  // 3. Key pictures.
  const bool timeStampMode = m_sequence.keyByTimeStamp != 0;
  bool key = false;
  // The first match wins: a forced IDR goes before the time stamp and the key period.
  if (s.picturesEncoded == 0) {
    key = true;
  } else if (s.forceIdr && s.pattern[s.position].temporalId == 0) {
    key = true;
    s.lastKeyForced = true;
  } else if (timeStampMode) {
    // Step 14 stores the stamp of each key picture, so the interval also restarts after a forced
    // one.
    key = request.timeStamp - s.lastKeyTimeStamp >= m_sequence.keyInterval;
  } else if (m_sequence.keyPeriod != 0 && s.keyPeriodIndex == 0) {
    key = true;
    s.lastKeyForced = false;
  }

  // 4. A key picture under intra refresh stays in the pattern, unless an IDR was asked for.
  uint32_t pictureType = intra ? kIntra : kInter;
  uint32_t nalKind = kTrailing;
  const bool refreshedKey = key && m_sequence.intraRefreshMode != 0 && !s.forceIdr && s.picturesEncoded > 0;
  const bool startsPeriod = key && !refreshedKey;
  if (startsPeriod) {
    s.position = 0;
    pictureType = kIntra;
    // picturesSinceIdr is 0 only before the first picture. Unforced, that one is an IDR if
    // idrFirst is set, and later period starts are CRA pictures.
    nalKind = !s.forceIdr && (m_sequence.idrFirst == 0 || s.picturesSinceIdr != 0) ? kCra : kIdr;
    for (int32_t& slot : s.longTerm) ReleaseSlot(slot);
    for (Position& position : s.pattern) ReleaseSlot(position.slot);
  }

  // 5. Layers change at the base layer.
  Position& current = s.pattern[s.position];
  // In mid-cycle a new step could miss position 0 for good: in a pattern of 4, position 1 with
  // step 4 returns to 1 each time.
  if (s.requestedLayers != s.currentLayers && current.temporalId == 0) SetLayers(s.requestedLayers);

  // 6. The unit type and the picture order count.
  const uint32_t temporalId = current.temporalId;
  if (!startsPeriod) nalKind = temporalId == 0 ? kTrailing : kSubLayerAccess;
  if (nalKind == kIdr) s.poc = 0;
  // With three layers, layers 0 and 1 are referenced and layer 2 is not; the base layer is
  // referenced even when it is the only one.
  const bool referenced = temporalId == 0 || temporalId + 1 < s.currentLayers;

  // 7. The reference: the picture of the position this one predicts from, else the newest long-term picture.
  int32_t referenceSlot = -1;
  int32_t longTermReference = -1;
  // False once the pattern was emptied, and also when the reference was marked long-term, since
  // its position then holds no slot.
  const bool ownReferenceHeld = s.pattern[current.referencePosition].slot >= 0;
  if (pictureType == kInter) {
    if (ownReferenceHeld) {
      referenceSlot = s.pattern[current.referencePosition].slot;
    } else {
      for (uint32_t i = 0; i < kMaxSlots; ++i) {
        const int32_t slot = s.longTerm[i];
        // The highest order count wins: of two held pictures with counts 12 and 20, the one with
        // 20 is used.
        if (slot >= 0 && (referenceSlot < 0 || s.slots[slot].poc > s.slots[referenceSlot].poc)) {
          referenceSlot = slot;
          longTermReference = static_cast<int32_t>(i);
        }
      }
      // With nothing stored to predict from, the picture turns intra here, before the slice header
      // and the rate control use the type.
      if (referenceSlot < 0) pictureType = kIntra;
    }
  }

  // 8. Release what no later position of the cycle (position 0 of the next included) predicts from. Every
  // position is looked at, not only those of the current step: after a change of layers the cycle before held
  // pictures off the new step's positions, and they would never be released.
  const uint32_t length = s.patternLength;
  // Position 0 opens a new cycle, so the positions of the finished one are all examined; later
  // positions look back only as far as themselves.
  const uint32_t last = s.position == 0 ? length - 1 : s.position;
  for (uint32_t q = 0; q <= last; ++q) {
    bool needed = false;
    // A picture of a higher layer than the current one is not kept for later positions.
    if (s.pattern[q].temporalId <= temporalId) {
      for (uint32_t r = s.position; r < length && !needed; r += s.pocStep) needed = s.pattern[r].referencePosition == q;
      needed = needed || s.pattern[0].referencePosition == q;
    }
    // The current reference has to stay: a slot released here goes on top of the free list, and
    // step 11 could hand it out as the target of this same picture.
    if (!needed && q != current.referencePosition) ReleaseSlot(s.pattern[q].slot);
  }

  // 11, taken first: a picture without room fails before anything is counted.
  if (!ZYL_CHECK(s.freeCount > 0, "Free picture storage buffer underflow.")) return Status::Fail;

  // 9. The slice segment header.
  SarnHevcSliceHeaderRequest header{};
  header.pictureType = pictureType;
  header.nalKind = ToFrontEndKind(nalKind, referenced);
  header.temporalId = temporalId;
  header.pocLsb = s.poc % kPocLsbModulus;
  header.rpsCount = HevcTemporalLayerPattern(m_maxLayers).rpsCount;
  // Without its own reference held the position's set would name a picture the decoder no longer has.
  if (longTermMode || !ownReferenceHeld) {
    header.rpsIndex = -1;
  } else {
    // The alternative set serves a position whose own reference is held while position 0 is empty,
    // as after its picture was marked long-term.
    header.rpsIndex =
        s.pattern[0].slot < 0 && current.alternativeSetIndex >= 0 ? current.alternativeSetIndex : current.setIndex;
  }
  header.longTermSlotCount = m_longTermCount;
  header.log2PocLsbModulus = 4;
  // Largest order count first. Once the count is past the modulus two pictures that the decoder still knows may share
  // their low bits, so from then on every entry names its most significant part, each cycle counted from the entry
  // before as the decoder adds them up. Up to the modulus every count is told apart by its low bits.
  std::array<int32_t, kMaxSlots> held{};
  uint32_t heldCount = 0;
  for (int32_t slot : s.longTerm) {
    if (slot >= 0) held[heldCount++] = slot;
  }
  std::sort(held.begin(), held.begin() + heldCount,
            [&](int32_t a, int32_t b) { return s.slots[a].poc > s.slots[b].poc; });
  uint32_t previousCycle = 0;
  for (uint32_t i = 0; i < heldCount; ++i) {
    const Slot& slot = s.slots[held[i]];
    auto& entry = header.longTermEntries[header.longTermEntryCount++];
    entry.pocLsb = slot.poc % kPocLsbModulus;
    entry.usedByCurrent = pictureType == kInter && held[i] == referenceSlot;
    entry.msbPresent = s.poc > kPocLsbModulus;
    // At count 40 with held pictures 35, 18 and 2, the cycles are 0, 1 and 2, and the deltas sent
    // are 0, 1 and 1. The low bits of 18 and 2 are both 2, so only the cycles tell them apart.
    const uint32_t cycle = (s.poc - s.poc % kPocLsbModulus - (slot.poc - slot.poc % kPocLsbModulus)) / kPocLsbModulus;
    entry.msbCycleDelta = entry.msbPresent ? cycle - previousCycle : 0;
    if (entry.msbPresent) previousCycle = cycle;
  }
  header.cabacInitFlag = request.cabacInit == 1 ? 1 : 0;
  header.maxMergeCandidates = request.maxMergeCandidates;
  header.loopFilterAcrossSlices = m_sequence.loopFilterAcrossSlices;
  header.deblockingDisabled = m_sequence.deblockingDisabled;
  SarnHevcSliceHeaderTemplate sliceTemplate{};
  SarnHevcPictureManagement::GenerateSliceHeader(&header, &sliceTemplate, true);

  // 10. The template, the intra refresh and the reference picture buffer.
  std::array<uint32_t, sizeof sliceTemplate / 4> templateWords{};
  std::memcpy(templateWords.data(), &sliceTemplate, sizeof sliceTemplate);
  ZYL_TRY(task.AddPackage(package::kSliceHeader, templateWords));
  // IntraRefresh can set forceIdr, so this call has to stay after step 3, which has already made
  // this picture's key decision.
  ZYL_TRY(task.AddPackage(package::kIntraRefresh, IntraRefresh()));
  const HevcEncAddressPatch buffer{.pSurface = m_pReferenceBuffer.get(),
                                   .size = m_referenceBufferSize,
                                   .planeSelector = 0,
                                   .kind = HevcEncAddressPatch::Kind::ReferenceBuffer,
                                   .highPosition = 8,
                                   .lowPosition = 12};
  const uint32_t address[] = {0, 0};
  ZYL_TRY(task.AddPackage(package::kReferenceBuffer, address, {&buffer, 1}));

  // 11. The picture's slot.
  const auto slotIndex = static_cast<int32_t>(s.freeList[--s.freeCount]);
  s.slots[slotIndex].pictureType = pictureType;
  s.slots[slotIndex].nalKind = nalKind;
  s.slots[slotIndex].poc = s.poc;
  s.slots[slotIndex].referenced = referenced;
  if (current.slot >= 0) {
    ZYL_CHECK(s.position == 0, "Current picture is supposed to be in base temporal layer.");
    ReleaseSlot(current.slot);
  }
  int32_t longTermSlot = -1;
  // A marked picture is held by its long-term index instead of its pattern position. Held by both,
  // its slot would be released twice.
  if (temporalId == 0 && s.markLongTerm) {
    ReleaseSlot(s.longTerm[s.markIndex]);
    s.longTerm[s.markIndex] = slotIndex;
    longTermSlot = static_cast<int32_t>(s.markIndex);
    s.markLongTerm = false;
  } else {
    current.slot = slotIndex;
  }

  // 12. What the task tells the engine and the application.
  HevcEncPictureRecord& picture = task.picture;
  const Slot& target = s.slots[slotIndex];
  picture.pictureType = pictureType;
  picture.nalKind = nalKind;
  picture.temporalLayer = temporalId;
  picture.referenceLuma = referenceSlot >= 0 ? s.slots[referenceSlot].luma : kHevcEncNone;
  picture.referenceChroma = referenceSlot >= 0 ? s.slots[referenceSlot].chroma : kHevcEncNone;
  picture.currentLuma = target.luma;
  picture.currentChroma = target.chroma;
  picture.longTermSlot = longTermSlot;
  // Outside long-term mode the fallback of step 7 still fills the reference planes, but the index
  // reads 0xFFFF.
  picture.longTermReference =
      longTermMode && longTermReference >= 0 ? static_cast<uint16_t>(longTermReference) : uint16_t{0xFFFF};
  picture.referenceAuxiliaryLuma = referenceSlot >= 0 ? s.slots[referenceSlot].auxiliaryLuma : kHevcEncNone;
  picture.referenceAuxiliaryChroma = referenceSlot >= 0 ? s.slots[referenceSlot].auxiliaryChroma : kHevcEncNone;
  picture.currentAuxiliaryLuma = target.auxiliaryLuma;
  picture.currentAuxiliaryChroma = target.auxiliaryChroma;
  picture.spareAuxiliaryLuma = m_spareAuxiliaryLuma;
  picture.spareAuxiliaryChroma = m_spareAuxiliaryChroma;

  // 13. The parameter sets, when they are due.
  const uint32_t repetition = m_sequence.headerRepetition;
  // Repetition 1 covers every key picture, including one that intra refresh keeps in the pattern;
  // repetition 2 covers IDR pictures only.
  if (s.picturesEncoded == 0 || request.repeatHeaders || (repetition == 1 && key) ||
      (repetition == 2 && nalKind == kIdr)) {
    task.AddPrefixNalu({m_headers.data(), m_headerBytes});
  }

  // 14. The counters.
  if (key && timeStampMode) s.lastKeyTimeStamp = request.timeStamp;
  // An IDR restarts the key period at 0, and the increments below then leave both counters
  // counting the IDR itself.
  if (nalKind == kIdr) {
    s.forceIdr = false;
    s.picturesSinceIdr = 0;
    s.keyPeriodIndex = 0;
  }
  ++s.picturesSinceIdr;
  if (!timeStampMode && m_sequence.keyPeriod != 0) s.keyPeriodIndex = (s.keyPeriodIndex + 1) % m_sequence.keyPeriod;
  // Skipped positions keep their order counts: with step 4 the pictures get 0, 4, 8, so the
  // distances still fit the pattern.
  s.poc += s.pocStep;
  ++s.picturesEncoded;
  s.position = (s.position + s.pocStep) % length;
  return Status::Ok;
}

namespace {

// Only sub-layer pictures have separate unit types for referenced and unreferenced; the other
// kinds ignore the flag.
NalKind ToFrontEndKind(uint32_t kind, bool referenced) {
  switch (kind) {
    case kIdr: return NalKind::Idr;
    case kCra: return NalKind::Cra;
    case kSubLayerAccess: return referenced ? NalKind::ReferenceSubLayer : NalKind::NonReferenceSubLayer;
    default: return NalKind::BaseLayer;
  }
}

}  // namespace

Status HevcEncPictureManagement::PushTask(Device& device, HevcEncTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
  if (!HasNext("PushTask", __LINE__)) return Status::InvalidArgument;
  // A picture that does not reach the engine leaves the decisions as they were.
  const State before = m_state;
  // Decide runs before the hand-over because the rate control stage reads the picture type and
  // temporal layer from the task.
  Status status = Decide(*pTask);
  if (status == Status::Ok) status = GetNext()->PushTask(device, pTask);
  if (status != Status::Ok) m_state = before;
  return status;
}

// Drops the reference buffer, so Initialize has to run again before another picture is pushed.
void HevcEncPictureManagement::Release(Device&) {
  m_pReferenceBuffer.reset();
  m_slotCount = 0;
  Disconnect();
}

}  // namespace zyl
