/*
 * Decides for each picture its type, NAL kind, POC, DPB slot and reference, and packs the header
 * units and the slice header template that follow from them. Initialize lays out the context
 * buffer, resets the decisions and stores the VPS, SPS and PPS; Release must run before
 * destruction. PushTask does the work: it changes the shared decision state in place, packs
 * commands from it, advances the counters and the pattern position, and passes the task on. A copy
 * of the state taken at the start is put back when a step fails, so the order of decisions,
 * packing and advancing matters.
 */
#include "encode/frontend/hevc/picture_management.h"

#include <algorithm>
#include <cstring>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/frontend/context_buffer.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// Header package kinds.
constexpr uint32_t kAudUnit = 0, kVpsUnit = 1, kSpsUnit = 2, kPpsUnit = 3, kColorVolumeUnit = 5, kLightLevelUnit = 6;
// A multiple of four, as the video-core path hands the same buffer to the packer as four words.
constexpr uint32_t kAudBytes = 16;

// Picture-type requests of the encode parameters.
enum Request : uint32_t { kNoRequest = 0, kForceIdr = 1, kIntra = 2, kInter = 3, kFourthRequest = 4 };
// Parameter-set repetition.
constexpr uint32_t kRepeatAtIntraPoints = 1, kRepeatAtIdr = 2;
// SEI modes.
constexpr uint32_t kSeiWithNextPicture = 1, kSeiWithNextIdr = 2;
constexpr uint32_t kIntraRefreshColumns = 2;
constexpr uint32_t kRefreshColumnWidth = 64;

// The HDR metadata of a task, from the records that SetSei stored.
SarnHevcHdrMetadata HdrMetadata(const SarnHevcSeiParam& sei) {
  SarnHevcHdrMetadata hdr{.colorVolumeMode = sei.firstBlockMode, .lightLevelMode = sei.secondBlockMode};
  // One copy fills the ten words from displayPrimariesX to minDisplayMasteringLuminance, so those
  // fields must stay adjacent and in the order of the stored record.
  std::memcpy(hdr.displayPrimariesX.data(), sei.firstBlock.data(), sei.firstBlock.size());
  std::memcpy(&hdr.maxContentLightLevel, sei.secondBlock.data(), sei.secondBlock.size());
  return hdr;
}
// From offset 4 to 44 are 40 bytes; adding or moving a field inside that range breaks the copy
// above and is caught here.
static_assert(offsetof(SarnHevcHdrMetadata, minDisplayMasteringLuminance) + 4 -
                  offsetof(SarnHevcHdrMetadata, displayPrimariesX) ==
              sizeof(SarnHevcSeiParam::firstBlock));
// The same for the light levels: offsets 48 to 56, two words.
static_assert(offsetof(SarnHevcHdrMetadata, maxPictureAverageLightLevel) + 4 -
                  offsetof(SarnHevcHdrMetadata, maxContentLightLevel) ==
              sizeof(SarnHevcSeiParam::secondBlock));

}  // namespace

SarnHevcPictureManagement::SarnHevcPictureManagement(SarnResource* pResource)
    : SarnPipelineStage("SarnHevcPictureManagement"), m_pResource(pResource) {
  ZYL_CHECK(pResource, "invalid pointer.");
}

// The buffer is given back in Release, which has to come first; here its absence is only checked.
SarnHevcPictureManagement::~SarnHevcPictureManagement() {
  ZYL_CHECK(!m_pContextBuffer, "Encode context buffer is not released.");
}

Status SarnHevcPictureManagement::Initialize(Device& device, const SarnHevcParameterSubsets& subsets) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid SARN config object.")) return Status::Fail;
  const EncodeCapabilities& caps = pConfig->GetCapabilities();
  const SarnHevcStaticSubset& s = subsets.staticSubset;
  m_maxLayers = s.maxNumTemporalLayers;
  if (!ZYL_CHECK(m_maxLayers <= kHevcMaxTemporalLayers, "Maximum number of temporal layers is too big to support.")) {
    return Status::InvalidArgument;
  }
  // Zero layers count as one, so that the clamps and the pattern lookup below have a valid lower
  // bound.
  m_maxLayers = std::max(m_maxLayers, 1u);
  m_dpbSize = HevcDpbSize(m_maxLayers, s.maxNumLtrFrames);
  // A DPB beyond the slots would overwrite live references: the stream cannot be built.
  if (!ZYL_CHECK(m_dpbSize <= kMaxSlots, "Unexpected DPB size.")) return Status::InvalidArgument;

  ContextBufferPlan plan;
  ZYL_TRY(PlanContextBuffer(HevcContextRegions(s, m_dpbSize, caps.preEncode, caps.swizzledInput), plan));
  m_layout = plan.layout;
  m_contextBufferSize = plan.size;
  Surface* pBuffer = nullptr;
  ZYL_TRY(m_pResource->CreateBuffer(device, m_contextBufferSize, pBuffer));
  // The stage owns the buffer from here on. The deleter keeps the device's address, so the device
  // must outlive the buffer.
  m_pContextBuffer = SurfacePtr(pBuffer, {&device});

  m_state = {};
  // Each slot gets its fixed place in the context buffer, for both sets of offsets; PushTask
  // rewrites the other fields of a slot but not these.
  for (uint32_t i = 0; i < m_dpbSize; ++i) {
    SarnHevcPictureSlot& slot = m_state.slots[i];
    slot.lumaOffset = m_layout.entries[i].lumaOffset;
    slot.chromaOffset = m_layout.entries[i].chromaOffset;
    slot.secondLumaOffset = m_layout.secondEntries[i].lumaOffset;
    slot.secondChromaOffset = m_layout.secondEntries[i].chromaOffset;
  }
  m_longTermCount = s.maxNumLtrFrames;
  m_longTermMode = s.ltrMode != 0;
  // -1 marks an empty entry; a zero would name slot 0.
  m_state.longTerm.fill(-1);
  // The pattern follows the maximum number of layers and stays the same for the session. Using
  // fewer layers only makes PushTask skip positions of the higher ones.
  const SarnHevcTemporalLayerPattern& pattern = HevcTemporalLayerPattern(m_maxLayers);
  m_patternEntries = pattern.entryCount;
  m_rpsCount = pattern.rpsCount;
  m_state.pattern = pattern.entries;
  m_state.layersInUse = subsets.pictureControl.numTemporalLayers;
  // Too many layers in use are cut to the maximum instead of failing the session, unlike too large
  // a maximum above.
  if (!ZYL_CHECK(m_state.layersInUse <= m_maxLayers, "Invalid number of temporal layers.")) {
    m_state.layersInUse = m_maxLayers;
  }
  m_state.layersInUse = std::max(m_state.layersInUse, 1u);
  m_state.requestedLayers = m_state.layersInUse;
  m_state.insertAud = subsets.pictureControl.parameter127;
  m_timeBasedPeriod = s.gopType != 0;
  m_idrInterval = s.numGopsPerIdr;
  m_intraPeriod = s.gopSize;
  m_intraPeriodTime = s.gopSizeMin;
  m_repetition = s.headerInsertionMode;
  m_codedWidth = s.alignedWidth;
  m_codedHeight = s.alignedHeight;
  m_refreshType = s.intraRefreshMode;
  m_refreshLength = s.intraRefreshNumFrames;
  m_loopFilterAcrossSlices = s.loopFilterAcrossSlicesEnabled != 0;
  m_deblockingDisabled = s.deblockingFilterDisabled != 0;
  m_saoDisabled = s.saoDisabled != 0;

  m_videoCore = caps.orva || caps.orva2 || caps.orva3;
  m_firstGeneration = caps.orva;
  // Each length goes in as the room in the store and is afterwards used as the length of the unit.
  // m_videoCore has to be set by now, since it chooses the form in which the units are stored.
  m_vps.length = m_sps.length = m_pps.length = kStoreBytes;
  (void)GenerateVPS(subsets, m_vps.words.data(), &m_vps.length, m_videoCore);
  (void)GenerateSPS(subsets, m_sps.words.data(), &m_sps.length, m_videoCore);
  (void)GeneratePPS(subsets, subsets.rateControlSessionInit, caps.orva3, m_pps.words.data(), &m_pps.length,
                    m_videoCore);
  return Status::Ok;
}

void SarnHevcPictureManagement::Release(Device&) {
  if (m_pContextBuffer) {
    m_pContextBuffer.reset();
    m_dpbSize = 0;
  }
  Disconnect();
}

// Out-of-range values, -1 among them, are ignored, so callers may pass an empty table entry
// without testing it.
void SarnHevcPictureManagement::ReleaseSlot(int32_t slot) {
  if (slot >= 0 && static_cast<uint32_t>(slot) < kMaxSlots) m_state.slots[static_cast<uint32_t>(slot)].inUse = 0;
}

// Every picture that a pattern position holds.
void SarnHevcPictureManagement::ReleaseHeld() {
  for (uint32_t k = 0; k < m_patternEntries; ++k) {
    ReleaseSlot(m_state.pattern[k].heldSlot);
    m_state.pattern[k].heldSlot = -1;
  }
}

// Frees the slots and also empties the entries; an entry left behind would name a slot that a
// later picture may take.
void SarnHevcPictureManagement::ReleaseLongTerm() {
  for (int32_t& slot : m_state.longTerm) {
    ReleaseSlot(slot);
    slot = -1;
  }
}

Status SarnHevcPictureManagement::AddHeaderUnit(SarnHevcCommandPacker& packer, SarnTask& task, uint32_t kind,
                                                const Store& store) {
  // Without a video core the unit travels as bytes in the task itself; otherwise it goes into the
  // command buffer as words.
  if (!IsVideoCore()) return task.AddPrefixNalu(store.Bytes().data(), store.length);
  return packer.PackHeaderUnit(kind, store.Words(), store.length);
}

// Works out which 64-sample columns this picture refreshes, from its index r in the sweep.
// PushTask must call it before it advances framesInPeriod and pictureCount, and case 2 may request
// an IDR for a later picture.
H264IntraRefreshRecord SarnHevcPictureManagement::IntraRefresh() {
  const uint32_t period = m_intraPeriod;
  uint32_t r = m_state.framesInPeriod;
  // The sweep cannot be longer than the intra period, if there is one.
  const uint32_t length = period > 0 ? std::min(m_refreshLength, period) : m_refreshLength;
  uint32_t mode = kIntraRefreshColumns;
  switch (m_refreshType) {
    case 1:
      if (period == 0 && m_refreshLength != 0) r = m_state.pictureCount % m_refreshLength;
      // No columns are refreshed after a forced intra point or once the sweep is complete. With a
      // period of 60 and a length of 10, pictures 0 to 9 refresh and 10 to 59 do not; without a
      // period, the sweep runs once.
      if (m_state.lastIntraForced != 0 || (period > 0 ? r >= length : m_state.pictureCount >= length)) mode = 0;
      break;
    case 2:
      if (m_state.forceIdr) m_state.lastIntraForced = 0;
      if (period == 0 && m_refreshLength != 0) r = m_state.pictureCount % m_refreshLength;
      // At the last picture of the period the next IDR is requested: with a period of 60 this is r
      // = 59. The flag stays set until an IDR is coded.
      if (period > 0 && length < period && (r + 1) % period == 0) m_state.forceIdr = 1;
      break;
    default: mode = 0; break;
  }
  // A zero length has to leave here, as the step below divides by it.
  if (mode == 0 || length == 0) return {.mode = 0, .first = 0, .second = m_deblockingDisabled ? 0u : 1u};
  // At a width of 1920 and a length of 10 the step is 1920 / 640 = 3 columns, so picture 4 starts
  // at column 12 and covers 3, or 4 with deblocking on.
  const uint32_t step = m_codedWidth / (kRefreshColumnWidth * length);
  const uint32_t start = step * r;
  uint32_t count = step;
  if ((r + 1) % length == 0 && m_codedWidth % (kRefreshColumnWidth * length) != 0) {
    count = m_codedWidth / kRefreshColumnWidth - start - 1;
  }
  return {.mode = mode, .first = start, .second = count + (m_deblockingDisabled ? 0 : 1)};
}

// Takes a task through the stage: settings first, then the decisions for a picture, then its
// commands, and last the move to the next pattern position. Tasks that are not pictures only
// update the settings and go on.
Status SarnHevcPictureManagement::PushTask(Device& device, SarnTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid SARN config object.")) return Status::Fail;
  // Tested before the state is touched, since a task that has no next stage cannot be passed on.
  if (!HasNext("PushTask", __LINE__)) return Status::InvalidArgument;
  auto& task = static_cast<SarnHevcTask&>(*pTask);
  const uint32_t present = task.GetPresentSubsets();
  // A picture that does not go on leaves no trace in the decisions.
  const Decisions saved = m_state;
  Decisions& st = m_state;

  if (present & subset_bit::kPictureControl) {
    // Only a request so far; it takes effect when the pattern stands at a position of temporal
    // layer 0.
    st.requestedLayers = std::clamp(task.GetPictureControl().numTemporalLayers, 1u, m_maxLayers);
    st.insertAud = task.GetPictureControl().parameter127;
  }
  const SarnHevcHdrMetadata hdr = HdrMetadata(task.GetSeiParam());
  // The payload is built when the metadata arrives, but the mode waits in the state until a
  // picture fits it, which may be several tasks later.
  if (hdr.colorVolumeMode != 0) {
    m_colorVolume.length = kStoreBytes;
    (void)GenerateSEIDisplayColorVolume(hdr, m_colorVolume.words.data(), &m_colorVolume.length);
    st.colorVolumeMode = hdr.colorVolumeMode;
  }
  if (hdr.lightLevelMode != 0) {
    m_lightLevel.length = kStoreBytes;
    (void)GenerateSEIContentLightLevelInfo(hdr, m_lightLevel.words.data(), &m_lightLevel.length);
    st.lightLevelMode = hdr.lightLevelMode;
  }
  if (task.GetEncodeMode() != SarnEncodeMode::Picture) {
    const Status status = PushNext(device, pTask, __LINE__);
    if (status != Status::Ok) m_state = saved;
    return status;
  }

  // Nothing is decided for a picture that cannot be coded.
  if (!ZYL_CHECK(present & subset_bit::kEncodeParam, "Invalid pointer") || !task.GetInputPicture()) {
    m_state = saved;
    return Status::InvalidArgument;
  }
  const SarnHevcEncodeParam& parameters = task.GetEncodeParam();
  // The long-term index must lie below the session's count, because it indexes the table when the
  // mark is carried out.
  if (parameters.parameter27 && parameters.parameter28 >= m_longTermCount) {
    m_state = saved;
    return Status::InvalidArgument;
  }

  const auto patternAt = [&st](uint32_t position) -> SarnHevcPatternEntry& { return st.pattern[position]; };
  // Changing the layers in the middle of the higher ones would alter which pictures are references
  // while others still depend on them, so the switch waits for layer 0.
  if (st.requestedLayers != st.layersInUse && patternAt(st.position).temporalId == 0) {
    st.layersInUse = st.requestedLayers;
  }
  if (parameters.parameter27) {
    // The mark stays pending until a reference picture of layer 0 takes it. The return for the
    // fourth request leaves the state unrestored, which is what lets the mark survive to a later
    // picture.
    st.longTermMarkPending = 1;
    st.longTermMarkIndex = parameters.parameter28;
    // The fourth request only marks: nothing is coded.
    if (parameters.parameter97 == kFourthRequest) return Status::Fail;
  }

  // The picture's slot: the first free one.
  uint32_t current = 0;
  // Finding a slot does not claim it. inUse is set further down for reference pictures only, so
  // the slot of a non-reference picture is free again for the next one.
  const auto free = std::find_if(st.slots.begin(), st.slots.begin() + m_dpbSize,
                                 [](const SarnHevcPictureSlot& slot) { return slot.inUse == 0; });
  if (free != st.slots.begin() + m_dpbSize) {
    current = static_cast<uint32_t>(free - st.slots.begin());
    free->pictureType = 0;
    free->nalKind = NalKind::Idr;
    free->poc = 0;
    free->longTermIndex = -1;
    free->referenceSlot = 0;
  }

  uint32_t pictureType = 1;
  switch (parameters.parameter97) {
    case kForceIdr: st.forceIdr = 1; break;
    case kIntra: pictureType = 0; break;
    case kFourthRequest: pictureType = 2; break;
    default: break;
  }
  const bool applyMask = parameters.parameter30 != 0;
  if (applyMask) {
    // Outside long-term mode, entries whose mask bit is clear are dropped for good: mask 1 keeps
    // entry 0 and frees the others. In long-term mode they stay, and the mask only limits the
    // choice of reference below.
    if (!m_longTermMode) {
      for (uint32_t i = 0; i < kMaxSlots; ++i) {
        if (st.longTerm[i] >= 0 && !(parameters.parameter29 >> i & 1)) {
          ReleaseSlot(st.longTerm[i]);
          st.longTerm[i] = -1;
        }
      }
    }
    // With no short-term picture held, an inter picture has to take its reference from the
    // long-term table.
    ReleaseHeld();
  }

  const int32_t startTemporalId = patternAt(st.position).temporalId;
  bool intraPoint = st.pictureCount == 0;
  // A forced IDR is honoured only at layer 0. At a higher layer forceIdr stays set and waits for
  // the next position of layer 0.
  if (st.forceIdr && startTemporalId == 0) {
    intraPoint = true;
    st.lastIntraForced = 1;
  } else if (!m_timeBasedPeriod && m_intraPeriod > 0 && st.framesInPeriod == 0 && st.pictureCount != 0) {
    intraPoint = true;
    st.lastIntraForced = 0;
  } else if (m_timeBasedPeriod && parameters.parameter95 - st.lastIntraTime >= m_intraPeriodTime) {
    intraPoint = true;
  }
  // Intra points stay references, even where the pattern's position would not keep its picture.
  bool reference = static_cast<uint32_t>(startTemporalId) + 1 < st.layersInUse || startTemporalId == 0;

  NalKind kind;
  // With intra refresh on, a periodic intra point does not become an intra picture; only the first
  // picture and forced ones do.
  if (intraPoint && (m_refreshType == 0 || st.forceIdr || st.pictureCount == 0)) {
    pictureType = 0;
    // The counter spaces the IDR pictures: with an interval of 3, the intra points run IDR, CRA,
    // CRA, IDR. An interval of 0 leaves IDR to forced requests.
    kind = st.forceIdr ? NalKind::Idr : (m_idrInterval == 0 || st.intraCounter != 0) ? NalKind::Cra : NalKind::Idr;
    reference = true;
  } else {
    // The highest layer in use is not kept for reference: with three layers, ids 0 and 1 are
    // references and id 2 is not. Layer 0 is a reference even when it is the only layer.
    kind = startTemporalId > 0 ? (reference ? NalKind::ReferenceSubLayer : NalKind::NonReferenceSubLayer)
                               : NalKind::BaseLayer;
  }
  if (kind == NalKind::Idr) {
    st.position = 0;
    st.pocBase = 0;
  } else if (kind == NalKind::Cra) {
    // A CRA does not restart the POC. It takes the last position, so the wrap at the end of this
    // method makes it position 0 of the next round.
    st.position = m_patternEntries - 1;
  }
  // Nothing after such a picture may predict from before it, so both tables are emptied before a
  // reference is looked for.
  if (kind == NalKind::Idr || kind == NalKind::Cra) {
    ReleaseLongTerm();
    ReleaseHeld();
  }
  const SarnHevcPatternEntry& entry = patternAt(st.position);
  const uint32_t poc = static_cast<uint32_t>(entry.pocOffset) + st.pocBase;

  // The reference: the pattern's, else the newest long-term picture that may be used, else none.
  int32_t referenceSlot = -1;
  int32_t longTermReference = -1;
  // Noted now for the slice header, because storing this picture and the releases after it can
  // change the table.
  const bool shortTermHeld = patternAt(static_cast<uint32_t>(entry.referencePosition)).heldSlot >= 0;
  if (pictureType != 0) {
    referenceSlot = patternAt(static_cast<uint32_t>(entry.referencePosition)).heldSlot;
    if (referenceSlot < 0) {
      uint32_t newest = 0;
      for (uint32_t i = 0; i < kMaxSlots; ++i) {
        const int32_t slot = st.longTerm[i];
        if (slot < 0) continue;
        const bool candidate = !m_longTermMode || !applyMask || (parameters.parameter29 >> i & 1);
        if (!candidate) continue;
        const uint32_t candidatePoc = st.slots[static_cast<uint32_t>(slot)].poc;
        // The highest POC wins, and on a tie the higher index.
        if (longTermReference < 0 || candidatePoc >= newest) {
          newest = candidatePoc;
          longTermReference = static_cast<int32_t>(i);
        }
      }
      if (longTermReference >= 0) referenceSlot = st.longTerm[static_cast<uint32_t>(longTermReference)];
      // A long-term entry whose picture is not held in the DPB names nothing to predict from.
      if (referenceSlot >= 0 &&
          !ZYL_CHECK(static_cast<uint32_t>(referenceSlot) < m_dpbSize && st.slots[referenceSlot].inUse,
                     "Unexpected refPicIndex value or picture type")) {
        referenceSlot = -1;
        longTermReference = -1;
      }
      // Without any reference the picture is coded as intra, but its NAL kind stays what it was;
      // it does not become an IDR or CRA.
      if (referenceSlot < 0) pictureType = 0;
    }
  }

  // The slice header names the long-term pictures as they stand before this picture replaces one: a picture that
  // predicts from the entry it takes over still finds its reference.
  const std::array<int32_t, kMaxSlots> longTermNamed = st.longTerm;
  int32_t markedIndex = -1;
  SarnHevcPictureSlot& slot = st.slots[current];
  if (reference) {
    slot.inUse = 1;
    // A picture that takes the mark goes into the long-term table and not into its pattern
    // position. Later pictures that find the position empty then fall back to the long-term table.
    if (st.longTermMarkPending && entry.temporalId == 0) {
      // The former holder of the entry gives up its slot first; an empty entry is ignored.
      ReleaseSlot(st.longTerm[st.longTermMarkIndex]);
      st.longTerm[st.longTermMarkIndex] = static_cast<int32_t>(current);
      slot.longTermIndex = static_cast<int32_t>(st.longTermMarkIndex);
      markedIndex = static_cast<int32_t>(st.longTermMarkIndex);
      st.longTermMarkPending = 0;
    } else {
      patternAt(st.position).heldSlot = static_cast<int32_t>(current);
    }
  }
  slot.pictureType = pictureType;
  slot.nalKind = kind;
  slot.poc = poc;
  slot.referenceSlot = referenceSlot;

  // Pictures that the set of this position no longer names go.
  const SarnHevcTemporalLayerPattern& record = HevcTemporalLayerPattern(m_maxLayers);
  // A set index of -1 releases nothing here.
  if (entry.rpsIndex >= 0) {
    const SarnHevcShortTermRps& set = record.rps[static_cast<uint32_t>(entry.rpsIndex)];
    for (uint32_t k = 0; k < st.position; ++k) {
      const int32_t held = st.pattern[k].heldSlot;
      if (held < 0 || held == static_cast<int32_t>(current)) continue;
      const uint32_t heldPoc = st.slots[static_cast<uint32_t>(held)].poc;
      bool named = false;
      uint32_t namedPoc = poc;
      for (uint32_t n = 0; n < set.negativeCount; ++n) {
        // The deltas add up from one entry to the next: at POC 8, deltaPocMinus1 values of 0 and 1
        // name POC 7 and then 5, so a held picture with POC 6 is released.
        namedPoc -= set.negatives[n].deltaPocMinus1 + 1;
        named = named || heldPoc == namedPoc;
      }
      if (!named) {
        ReleaseSlot(held);
        st.pattern[k].heldSlot = -1;
      }
    }
  }

  // The long-term reference index is reported only when the mask was applied; a fallback to a
  // long-term picture without it reports 0xFFFF.
  const SarnHevcPictureDecision decision{
      .pictureType = pictureType,
      .nalKind = kind,
      .temporalId = static_cast<uint32_t>(entry.temporalId),
      .referenceSlot = referenceSlot,
      .currentSlot = current,
      .longTermMarkIndex = markedIndex,
      .longTermReferenceIndex = static_cast<uint16_t>(applyMask && longTermReference >= 0 ? longTermReference : 0xFFFF),
  };
  task.SetDecision(decision);

  Status status = Status::Ok;
  SarnCommandPacker* pPacker = m_scratch.Take(*m_pResource);
  SarnHevcCommandPacker* pHevc = pPacker ? pPacker->GetHevcInterface() : nullptr;
  if (!pPacker) status = Status::OutOfMemory;
  if (pPacker && !pHevc) status = Status::Fail;
  // Keeps the first failure. The argument of a later call is still evaluated, so packing goes on,
  // but its result no longer changes the status.
  const auto step = [&status](Status result) {
    if (status == Status::Ok) status = result;
  };

  // An access unit delimiter has to be the first unit of its access unit, so it goes ahead of the
  // parameter sets and the SEI.
  if (status == Status::Ok && st.insertAud) {
    alignas(4) std::array<uint8_t, kAudBytes> aud{};
    uint32_t length = kAudBytes;
    GenerateAUD(pictureType, decision.temporalId, aud.data(), &length, IsVideoCore());
    if (IsVideoCore()) {
      step(pHevc->PackHeaderUnit(kAudUnit, {reinterpret_cast<const uint32_t*>(aud.data()), kAudBytes / 4}, length));
    } else {
      step(task.AddPrefixNalu(aud.data(), length));
    }
  }
  const bool irap = kind == NalKind::Idr || kind == NalKind::Cra;
  // The first picture carries the parameter sets in every mode, as does one whose parameter98 is
  // set. Otherwise mode 1 repeats them at IDR and CRA pictures, mode 2 at IDR pictures only.
  if (status == Status::Ok &&
      (st.pictureCount == 0 || parameters.parameter98 || (m_repetition == kRepeatAtIntraPoints && irap) ||
       (m_repetition == kRepeatAtIdr && kind == NalKind::Idr))) {
    step(AddHeaderUnit(*pHevc, task, kVpsUnit, m_vps));
    step(AddHeaderUnit(*pHevc, task, kSpsUnit, m_sps));
    step(AddHeaderUnit(*pHevc, task, kPpsUnit, m_pps));
  }
  // The first generation and the decode engine take no SEI units.
  if (status == Status::Ok && IsVideoCore() && !m_firstGeneration) {
    const auto sei = [&](uint32_t& mode, uint32_t unit, const Store& store) {
      // A message for the next IDR stays pending through the other pictures. Clearing the mode
      // keeps it from being sent again until a task sets it anew.
      if (mode == kSeiWithNextPicture || (mode == kSeiWithNextIdr && kind == NalKind::Idr)) {
        step(pHevc->PackHeaderUnit(unit, store.Words(), store.length));
        mode = 0;
      }
    };
    sei(st.colorVolumeMode, kColorVolumeUnit, m_colorVolume);
    sei(st.lightLevelMode, kLightLevelUnit, m_lightLevel);
  }

  if (status == Status::Ok) {
    SarnHevcSliceHeaderRequest request{.pictureType = pictureType,
                                       .nalKind = kind,
                                       .temporalId = decision.temporalId,
                                       .pocLsb = poc % PocModulus(),
                                       .rpsCount = m_rpsCount,
                                       .rpsIndex = -1,
                                       .longTermSlotCount = m_longTermCount,
                                       .log2PocLsbModulus = HevcLog2PocLsbModulus(m_maxLayers),
                                       .cabacInitFlag = parameters.parameter37,
                                       .maxMergeCandidates = parameters.parameter38,
                                       .loopFilterAcrossSlices = m_loopFilterAcrossSlices,
                                       .deblockingDisabled = m_deblockingDisabled,
                                       .saoEnabled = !m_saoDisabled};
    // A picture whose short-term reference is gone names no short-term picture: it predicts from a long-term one
    // or none.
    if (!applyMask && static_cast<uint32_t>(kind) > static_cast<uint32_t>(NalKind::Cra) && shortTermHeld) {
      // Position 0 is empty when, for example, its picture became a long-term one; the alternative
      // set of the entry is named then.
      request.rpsIndex = patternAt(0).heldSlot < 0 ? entry.alternativeRpsIndex : entry.rpsIndex;
    }
    // The long-term pictures, newest first.
    std::array<uint32_t, kMaxSlots> order{};
    // Slots released above still hold their POC, as no other picture has taken them yet, so the
    // copied table can be read through them.
    uint32_t count = 0;
    for (uint32_t i = 0; i < kMaxSlots; ++i) {
      if (longTermNamed[i] >= 0 && longTermNamed[i] != static_cast<int32_t>(current)) order[count++] = i;
    }
    std::stable_sort(order.begin(), order.begin() + count, [&](uint32_t a, uint32_t b) {
      return st.slots[static_cast<uint32_t>(longTermNamed[a])].poc >
             st.slots[static_cast<uint32_t>(longTermNamed[b])].poc;
    });
    const uint32_t modulus = PocModulus();
    // Each MSB delta counts from the entry before it, the first from this picture. With a modulus
    // of 16, POC 40 and long-term POCs 35 and 5: the start is 32, 35 gives LSB 3 and delta 0, and
    // 5 gives LSB 5 and delta (32 - 0) / 16 = 2. The newest-first order keeps the differences from
    // going negative.
    uint32_t previousMsb = poc - poc % modulus;
    for (uint32_t i = 0; i < count && i < SarnHevcSliceHeaderRequest::kMaxLongTermEntries; ++i) {
      const int32_t longTermSlot = longTermNamed[order[i]];
      const uint32_t longTermPoc = st.slots[static_cast<uint32_t>(longTermSlot)].poc;
      const uint32_t msb = longTermPoc - longTermPoc % modulus;
      request.longTermEntries[i] = {.pocLsb = longTermPoc % modulus,
                                    .msbPresent = 1,
                                    .msbCycleDelta = (previousMsb - msb) / modulus,
                                    .usedByCurrent = longTermSlot == referenceSlot ? uint8_t{1} : uint8_t{0}};
      previousMsb = msb;
      request.longTermEntryCount = i + 1;
    }
    SarnHevcSliceHeaderTemplate header;
    GenerateSliceHeader(&request, &header);
    step(pHevc->PackSliceHeaderTemplate(header));
    step(pHevc->PackEncodeContextBuffer(m_pContextBuffer.get(), m_contextBufferSize, m_layout));
    // Has to run before the counters advance below, since it reads them for this picture and may
    // set forceIdr for a later one.
    step(pHevc->PackIntraRefresh(IntraRefresh()));
  }
  if (status == Status::Ok) status = task.AddIBPackage(pPacker);
  // The counters below move only for a picture whose package was added; otherwise the next picture
  // meets the old state.
  if (status != Status::Ok) {
    m_state = saved;
    return status;
  }

  if (intraPoint) {
    if (m_timeBasedPeriod) st.lastIntraTime = parameters.parameter95;
    // The reset comes before the increment, so an IDR leaves the counter at 1 where the interval
    // is above 1.
    if (kind == NalKind::Idr) st.intraCounter = st.framesInPeriod = st.forceIdr = 0;
    if (m_idrInterval > 0) st.intraCounter = (st.intraCounter + 1) % m_idrInterval;
  }
  if (!m_timeBasedPeriod && m_intraPeriod > 0) st.framesInPeriod = (st.framesInPeriod + 1) % m_intraPeriod;
  // At the end of the pattern, the picture at the last position becomes position 0 of the next
  // round and its POC the new base; what the other positions held is released. Position 0 is
  // already filled, so the next picture starts at 1.
  if (st.position + 1 >= m_patternEntries) {
    for (uint32_t k = 0; k + 1 < m_patternEntries; ++k) {
      ReleaseSlot(st.pattern[k].heldSlot);
      st.pattern[k].heldSlot = -1;
    }
    st.pattern[0].heldSlot = st.pattern[m_patternEntries - 1].heldSlot;
    if (m_patternEntries > 1) st.pattern[m_patternEntries - 1].heldSlot = -1;
    st.pocBase = poc;
    st.position = 1;
  } else {
    st.position += 1;
  }
  // Positions of layers not in use are passed over: with two layers in use, those with a temporal
  // id of 2 or more are skipped.
  while (st.position < m_patternEntries &&
         static_cast<uint32_t>(st.pattern[st.position].temporalId) >= st.layersInUse) {
    st.position += 1;
  }
  if (!ZYL_CHECK(st.position < m_patternEntries, "The temporal layer pattern table contains error.")) {
    st.position = m_patternEntries - 1;
  }
  st.pictureCount += 1;
  const Status next = PushNext(device, pTask, __LINE__);
  if (next != Status::Ok) m_state = saved;
  return next;
}

}  // namespace zyl
