/*
 * Decides for each progressive picture whether it is an IDR, which slot, frame number and POC it
 * takes, and what it predicts from. Setup resets the state from the parameters, Decide fills a
 * decision, and Commit moves on to the next picture. Commit reads the current slot and the
 * long-term index that the last Decide left in the members, so the two must alternate on the same
 * picture. The temporal layer pattern supplies the offsets, and its entries hold the slots of the
 * short-term references coded at their positions.
 */
#include "encode/frontend/h264/picture_decisions.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "runtime/check.h"

namespace zyl {
namespace {

// Picture-type requests of the encode parameters.
constexpr uint32_t kRequestIdr = 1, kRequestIntra = 2;
bool IsSecondPKind(uint32_t request) { return request == 4 || request == 5; }

uint32_t KeepListed(uint32_t value, std::initializer_list<uint32_t> kept) {
  for (uint32_t k : kept)
    if (value == k) return value;
  return 0;
}

}  // namespace

Status SarnH264ProgressiveState::Setup(const SarnH264ParameterSubsets& subsets) {
  const SarnH264StaticSubset& s = subsets.staticSubset;
  *this = {};
  m_dpbSize = H264DpbSize(s.maxNumTemporalLayers, s.maxNumLtrFrames);
  // More would lay slots out past the picture table.
  if (!ZYL_CHECK(m_dpbSize <= kH264MaxDpbSlots, "Unexpected DPB size.")) return Status::InvalidArgument;
  // Does not stop Setup: H264MaxReferenceFrames raises the count in the SPS to the slots kept
  // here.
  ZYL_CHECK(m_dpbSize <= s.maxNumReferenceFrames, "DPB size exceeds the requested maximum number of reference frames.");

  m_longTermCount = s.maxNumLtrFrames;
  m_longTermMode = s.ltrMode == 1 ? 1 : 0;
  m_longTermSlots.fill(-1);
  m_maxTemporalLayers = s.maxNumTemporalLayers;
  ZYL_CHECK(m_maxTemporalLayers <= 4, "Maximum number of temporal layers is too big to support.");
  m_layersInUse = subsets.pictureControl.numTemporalLayers;
  if (!ZYL_CHECK(m_layersInUse <= m_maxTemporalLayers, "Invalid number of temporal layers.")) {
    m_layersInUse = m_maxTemporalLayers;  // more layers than the DPB was made for would overwrite live references
  }
  if (m_layersInUse < 1 || m_layersInUse > 4) return Status::InvalidArgument;  // no pattern for it
  m_pattern = kH264TemporalLayerPatterns[m_layersInUse - 1];
  m_requestedLayers = m_layersInUse;
  m_insertAud = subsets.pictureControl.parameter123;

  m_timeBasedIdr = s.gopType == 1 ? 1 : 0;
  m_idrPeriodPictures = s.gopSize;
  m_idrPeriodTime = s.gopSizeMin;
  m_repetition = KeepListed(s.headerInsertionMode, {1, 2});
  m_refreshType = KeepListed(s.intraRefreshMode, {1, 2});
  m_refreshLength = s.intraRefreshNumFrames;
  m_codedWidth = s.alignedWidth;
  m_slice = SliceSettingsOf(s);
  return Status::Ok;
}

// Clears the holder along with the slot, so that releasing twice, or releasing an empty holder at
// -1, does nothing.
void SarnH264ProgressiveState::ReleaseSlot(int32_t& slot) {
  if (slot >= 0) m_slots[slot].inUse = 0;
  slot = -1;
}

void SarnH264ProgressiveState::ReleaseLongTerm(uint32_t index) { ReleaseSlot(m_longTermSlots[index]); }

void SarnH264ProgressiveState::ReleasePatternSlots() {
  for (SarnH264PatternEntry& entry : m_pattern.entries) ReleaseSlot(entry.heldSlot);
}

// The long-term picture with the highest POC among those the mode allows, the later index on a tie.
int32_t SarnH264ProgressiveState::FindLongTermFallback(const SarnH264EncodeParam& parameters, int32_t& index) const {
  int32_t found = -1;
  for (uint32_t i = 0; i < kH264LongTermIndices; ++i) {
    const int32_t slot = m_longTermSlots[i];
    if (slot < 0) continue;
    // In mode 1 parameter25 filters here, one bit to an index, when parameter26 is set: 0b100
    // allows index 2 alone. In mode 0 Decide has already released the pictures it leaves out.
    const bool allowed = m_longTermMode == 0 || !parameters.parameter26 || (parameters.parameter25 >> i & 1);
    if (!allowed || m_longTermMode > 1) continue;
    if (found < 0 || m_slots[slot].poc >= m_slots[found].poc) {
      found = slot;
      index = static_cast<int32_t>(i);
    }
  }
  return found;
}

Status SarnH264ProgressiveState::Decide(const SarnH264PictureControl* pPictureControl,
                                        const SarnH264EncodeParam* pEncodeParam, SarnH264PictureDecision& decision) {
  decision = {};
  if (pPictureControl) {
    m_requestedLayers = pPictureControl->numTemporalLayers;
    if (!ZYL_CHECK(m_requestedLayers >= 1 && m_requestedLayers <= m_maxTemporalLayers,
                   "Invalid number of temporal layers.")) {
      m_requestedLayers = std::clamp(m_requestedLayers, 1u, m_maxTemporalLayers);
    }
    m_insertAud = pPictureControl->parameter123;
  }
  // Nothing is decided from the values of an earlier picture.
  if (!ZYL_CHECK(pEncodeParam && pEncodeParam->pInputPicture, "Invalid pointer")) return Status::InvalidArgument;
  const SarnH264EncodeParam& parameters = *pEncodeParam;
  ZYL_CHECK(parameters.fieldMode == 0, "picture structure must be frame.");

  // A layer change waits for a base-layer position.
  if (m_requestedLayers != m_layersInUse && Entry().temporalId == 0) {
    // Only the count changes here. This picture still follows the old pattern, which Commit
    // replaces.
    m_layersInUse = m_requestedLayers;
    decision.reloadPattern = true;
  }

  const uint32_t request = parameters.parameter93;
  const bool markRequested = parameters.parameter23 != 0;
  // Long-term indices are first filled in order without being asked: with a count of 2, the first
  // marking takes index 0 and the next index 1. Only then does the client's parameter24 choose
  // which index to replace, and it must be below the count. The marking stays pending until a
  // base-layer reference picture.
  if (m_longTermFilled < m_longTermCount) {
    m_fillIndex = m_longTermFilled;
    m_fillPending = 1;
  } else if (markRequested) {
    if (parameters.parameter24 >= m_longTermCount) return Status::InvalidArgument;
    m_fillPending = 1;
    m_fillIndex = parameters.parameter24;
  }
  if (markRequested && IsSecondPKind(request)) return Status::Fail;

  // One slot more than the DPB size is searched, as the picture being coded needs its own beside
  // the references.
  m_currentSlot = 0;
  for (uint32_t i = 0; i <= m_dpbSize; ++i) {
    if (!m_slots[i].inUse) {
      m_slots[i] = {};
      m_currentSlot = i;
      break;
    }
  }
  SarnH264PictureSlot& slot = m_slots[m_currentSlot];
  slot.idr = 0;
  slot.sliceKind = request == kRequestIntra ? 0 : IsSecondPKind(request) ? 2 : 1;
  // Stays set until Commit sees an IDR, so a request made on an upper layer takes effect at the
  // next base-layer position.
  if (request == kRequestIdr) m_forceIdr = 1;

  // parameter26 drops the short-term references of the pattern, so that a P picture falls back to
  // a long-term one. In mode 0 the long-term pictures without a bit in parameter25 go too, and for
  // good: 0b01 keeps index 0 alone.
  if (parameters.parameter26) {
    if (m_longTermMode == 0) {
      for (uint32_t i = 0; i < kH264LongTermIndices; ++i) {
        if (!(parameters.parameter25 >> i & 1)) ReleaseLongTerm(i);
      }
    }
    ReleasePatternSlots();
  }

  bool idr = false;
  if (m_pictureCount == 0) {
    idr = true;
  } else if (m_forceIdr && Entry().temporalId == 0) {
    idr = true;
    m_lastIdrForced = 1;
  } else if (!m_timeBasedIdr) {
    // With a period of 30 the counter, advanced by Commit, returns to 0 at pictures 30 and 60
    // unless a forced IDR restarts it.
    if (m_idrPeriodPictures > 0 && m_framesInIdrPeriod == 0) {
      idr = true;
      m_lastIdrForced = 0;
    }
  } else {
    idr = parameters.parameter91 - m_lastIdrTime >= m_idrPeriodTime;
  }
  // Kept apart from slot.idr: with intra refresh a due IDR may be coded as an ordinary picture,
  // yet Commit still restarts the time period from it.
  decision.idrDecision = idr;
  decision.timeValue = parameters.parameter91;
  // With intra refresh, only a forced or the first IDR is coded as one.
  if (idr && (m_refreshType == 0 || m_forceIdr || m_pictureCount == 0)) {
    m_position = 0;
    slot.sliceKind = 0;
    slot.idr = 1;
    for (uint32_t i = 0; i < kH264LongTermIndices; ++i) ReleaseLongTerm(i);
    ReleasePatternSlots();
  }
  if (slot.idr) {
    m_frameNumBase = m_pocBase = 0;
    // Long-term filling starts over, so the IDR itself is the first candidate for index 0.
    m_longTermFilled = 0;
    m_fillPending = m_longTermCount > 0;
    m_fillIndex = 0;
  }

  // Read after the IDR step, which may have moved m_position back to 0.
  const SarnH264PatternEntry entry = Entry();
  slot.frameNum = entry.frameNumOffset + m_frameNumBase;
  slot.poc = entry.pocOffset + m_pocBase;

  int32_t reference = -1, fallbackIndex = -1;
  if (slot.sliceKind != 0) {
    // The picture held at the pattern's reference position comes first, then a long-term one. With
    // neither, the picture is coded intra without becoming an IDR.
    reference = m_pattern.entries[entry.referencePosition].heldSlot;
    if (reference < 0) reference = FindLongTermFallback(parameters, fallbackIndex);
    if (reference < 0) slot.sliceKind = 0;
  }
  slot.referenceSlot = reference;

  m_markedLongTermIndex = -1;
  if (entry.reference) {
    slot.inUse = 1;
    // A picture marked long-term is not held by the pattern, so later pictures that refer to this
    // position turn to FindLongTermFallback. The index's old picture is released only after the
    // reference was chosen, and may still be the one this picture predicts from.
    if (m_fillPending && entry.temporalId == 0) {
      ReleaseLongTerm(m_fillIndex);
      m_longTermSlots[m_fillIndex] = static_cast<int32_t>(m_currentSlot);
      slot.longTermIndex = static_cast<int32_t>(m_fillIndex);
      m_markedLongTermIndex = static_cast<int32_t>(m_fillIndex);
      m_fillPending = 0;
    } else {
      m_pattern.entries[m_position].heldSlot = static_cast<int32_t>(m_currentSlot);
    }
  }

  SarnH264PictureRecord& record = decision.record;
  record.sliceKind = slot.sliceKind;
  record.idr = slot.idr;
  record.temporalId = entry.temporalId;
  record.poc = slot.poc;
  record.currentSlot = m_currentSlot;
  if (reference >= 0) {
    const SarnH264PictureSlot& referenced = m_slots[reference];
    record.references[0] = {.slot = reference,
                            .sliceKind = referenced.sliceKind,
                            .longTerm = referenced.longTermIndex != -1,
                            .structure = 0,
                            .poc = referenced.poc};
  }
  record.markedLongTermIndex = m_markedLongTermIndex;
  record.longTermReferenceMask = fallbackIndex >= 0 ? 1u << fallbackIndex : 0;

  decision.idrPicture = slot.idr;
  decision.aud = m_insertAud;
  // Mode 1 repeats the parameter sets at each due IDR, coded as one or not; mode 2 only at
  // pictures coded as IDR.
  decision.parameterSets =
      m_pictureCount == 0 || parameters.parameter94 || (m_repetition == 1 && idr) || (m_repetition == 2 && slot.idr);
  decision.prefix = m_maxTemporalLayers > 1;
  decision.referencePicture = entry.reference;
  decision.temporalId = entry.temporalId;

  SarnH264SliceHeaderRequest& header = decision.sliceHeader;
  header = WithSliceSettings({.sliceKind = slot.sliceKind,
                              .pictureStructure = parameters.fieldMode,
                              .idr = slot.idr,
                              .reference = static_cast<uint8_t>(entry.reference),
                              .frameNum = slot.frameNum,
                              .idrPicId = m_idrPicId,
                              .poc = slot.poc,
                              .shortTermUnmark = -1},
                             m_slice);
  if (slot.sliceKind != 0) {
    const int32_t longTermIndex = m_slots[reference].longTermIndex;
    if (longTermIndex != -1) {
      header.longTermReordering = 1;
      header.longTermPicNum = static_cast<uint32_t>(longTermIndex);
    } else {
      // Offsets 3 and 1 give 3 - 1 - 1 = 1; neighbours give 0, which sends no reordering.
      header.shortTermReordering = entry.frameNumOffset - m_pattern.entries[entry.referencePosition].frameNumOffset - 1;
    }
  }
  if (m_markedLongTermIndex >= 0) {
    header.markLongTerm = 1;
    header.longTermIndex = static_cast<uint32_t>(m_markedLongTermIndex);
    // While filling, each index raises the limit to fit: index 1 sends 2. Once full, 0 leaves the
    // limit as it is.
    header.longTermIndexLimit = m_longTermFilled < m_longTermCount ? header.longTermIndex + 1 : 0;
    // With three or four layers the sliding window would drop a short-term picture still needed; drop the oldest.
    if (m_layersInUse > 2 && header.longTermIndexLimit != 0 && slot.frameNum >= m_dpbSize) header.shortTermUnmark = 0;
  }
  decision.intraRefresh = StepIntraRefresh();
  return Status::Ok;
}

SarnH264IntraRefresh SarnH264ProgressiveState::StepIntraRefresh() {
  const uint32_t period = m_idrPeriodPictures,
                 length = period > 0 && m_refreshLength >= period ? period : m_refreshLength;
  uint32_t step = m_framesInIdrPeriod;
  uint32_t mode = 2;
  switch (m_refreshType) {
    case 1:
      // Type 1 refreshes at the start of a period: with a period of 30 and a length of 5, steps 0
      // to 4 refresh and 5 to 29 do not. Without a period it runs once, over the first pictures of
      // the stream.
      if ((step < period && step >= length) || m_lastIdrForced) mode = 0;
      if (period == 0 && m_refreshLength != 0) {
        step = m_pictureCount % m_refreshLength;
        if (m_pictureCount >= length) mode = 0;
      }
      break;
    case 2:
      if (m_forceIdr == 1) m_lastIdrForced = 0;
      if (period == 0 && m_refreshLength != 0) step = m_pictureCount % m_refreshLength;
      if (period > 0 && length < period && (step + 1) % period == 0) m_forceIdr = 1;  // the next picture is an IDR
      break;
    default: mode = 0;
  }
  SarnH264IntraRefresh refresh;
  if (mode == 2 && length != 0) {
    // A width of 1920 and a length of 5 give 120 / 5 = 24 macroblock columns a picture, so step 2
    // starts at column 48.
    const uint32_t columns = m_codedWidth / 16, stride = m_codedWidth / (16 * length);
    refresh = {.mode = 2, .start = stride * step, .count = stride};
    if ((step + 1) % length == 0 && m_codedWidth % (16 * length) != 0) refresh.count = columns - refresh.start - 1;
  }
  // The engine counts one column more when it deblocks.
  if (!m_slice.deblockingDisabled) ++refresh.count;
  return refresh;
}

void SarnH264ProgressiveState::Commit(const SarnH264PictureDecision& decision) {
  const SarnH264PictureSlot& slot = m_slots[m_currentSlot];
  if (decision.idrDecision && m_timeBasedIdr) m_lastIdrTime = decision.timeValue;
  if (slot.idr) {
    m_forceIdr = 0;
    m_framesInIdrPeriod = 0;
    // Successive IDR pictures must differ in idr_pic_id, so the value grows from one IDR to the
    // next and restarts at 0 after any other picture.
    ++m_idrPicId;
  } else {
    m_idrPicId = 0;
  }
  if (m_markedLongTermIndex >= 0 && m_longTermFilled < m_longTermCount) ++m_longTermFilled;

  // The last picture of the pattern becomes the base of the next round: its slot moves to entry 0,
  // its frame number and POC become the bases, and coding goes on at position 1, as only an IDR
  // returns to position 0. Entry 0 is released before it is overwritten, or its old slot would
  // stay in use.
  if (m_position == m_pattern.entryCount - 1) {
    for (uint32_t i = 0; i + 1 < m_pattern.entryCount; ++i) ReleaseSlot(m_pattern.entries[i].heldSlot);
    m_pattern.entries[0].heldSlot = std::exchange(m_pattern.entries[m_position].heldSlot, -1);
    m_frameNumBase = slot.frameNum;
    m_pocBase = slot.poc;
    m_position = 1;
  } else {
    ++m_position;
  }
  if (decision.reloadPattern) {
    const int32_t base = m_pattern.entries[0].heldSlot;
    m_pattern = kH264TemporalLayerPatterns[m_layersInUse - 1];
    m_pattern.entries[0].heldSlot = base;
  }
  if (!m_timeBasedIdr && m_idrPeriodPictures > 0) m_framesInIdrPeriod = (m_framesInIdrPeriod + 1) % m_idrPeriodPictures;
  ++m_pictureCount;
}

}  // namespace zyl
