/*
 * Decides slice kind, reference and numbering for H.264 field encoding. Setup clears the state and
 * takes the settings; Decide then fills the current slot of a ring of past fields and builds the
 * picture record and slice header from it. Commit moves the counters and the ring on, so it has to
 * follow the Decide whose field was accepted, and come before the next one.
 */
#include "encode/frontend/h264/field_decisions.h"

#include "runtime/check.h"

namespace zyl {

void SarnH264FieldState::Setup(const SarnH264ParameterSubsets& subsets) {
  const SarnH264StaticSubset& s = subsets.staticSubset;
  *this = {};
  m_insertAud = subsets.pictureControl.parameter123;
  m_timeBasedIdr = s.gopType == 1 ? 1 : 0;
  m_idrPeriodPictures = s.gopSize;
  m_idrPeriodTime = s.gopSizeMin;
  // Values other than 1 and 2 turn repetition off; parameter sets then go out with the first field
  // or on request.
  m_repetition = s.headerInsertionMode == 1 || s.headerInsertionMode == 2 ? s.headerInsertionMode : 0;
  m_slice = SliceSettingsOf(s);
}

Status SarnH264FieldState::Decide(const SarnH264PictureControl* pPictureControl,
                                  const SarnH264EncodeParam* pEncodeParam, SarnH264FieldDecision& decision) {
  decision = {};
  // The flag persists: without a new picture control the last value stays in force.
  if (pPictureControl) m_insertAud = pPictureControl->parameter123;
  // Nothing is decided from the values of an earlier field.
  if (!ZYL_CHECK(pEncodeParam && pEncodeParam->pInputPicture, "Invalid pointer")) return Status::InvalidArgument;
  const SarnH264EncodeParam& parameters = *pEncodeParam;
  ZYL_CHECK(parameters.fieldMode != 0, "picture structure must be field.");

  SarnH264FieldSlot* pSlot = &m_slots[m_current];
  pSlot->idr = 0;
  pSlot->structure = parameters.fieldMode;
  const uint32_t request = parameters.parameter93;
  // Requests 1 and 2 give kind 0, 4 and 5 give kind 2, and the rest kind 1. Only request 1 also
  // forces an IDR.
  pSlot->sliceKind = request == 1 || request == 2 ? 0 : request == 4 || request == 5 ? 2 : 1;
  if (request == 1) pSlot->idr = 1;

  // The first field is always an IDR. After that, a period of 30 pictures makes fields 30, 60 and
  // so on IDRs, if no other IDR comes between. In time mode, a period of 1,000 after an IDR at
  // 5,000 is due at 6,000.
  const bool idr = m_fieldCount == 0 || pSlot->idr ||
                   (m_timeBasedIdr ? parameters.parameter91 - m_lastIdrTime >= m_idrPeriodTime
                                   : m_idrPeriodPictures > 0 && m_idrPeriodCounter == 0);
  if (idr) {
    // An IDR restarts the ring at slot 0. Slots written before it need no clearing: the search
    // below walks backwards and stops at the IDR before it could reach them.
    m_current = 0;
    pSlot = &m_slots[0];
    *pSlot = {.sliceKind = 0, .structure = parameters.fieldMode, .idr = 1};
    m_frameNum = m_fieldCounter = 0;
  }

  // The latest field of the same parity, or the IDR field when it comes first.
  int32_t reference = -1;
  // Kind 0 refers to nothing, so the reference stays -1 and the record gets none. After an IDR
  // with structures 1, 2, 1, 2, the second field refers to the IDR, the third to the first and the
  // fourth to the second.
  if (pSlot->sliceKind != 0) {
    for (uint32_t step = 1; step < kH264FieldSlots && reference < 0; ++step) {
      // The slot count is added first so that the unsigned difference cannot go below zero: from
      // slot 0, one step back is the last slot.
      const uint32_t entry = (m_current + kH264FieldSlots - step) % kH264FieldSlots;
      if (m_slots[entry].idr || m_slots[entry].structure == pSlot->structure) reference = static_cast<int32_t>(entry);
    }
    // The fallback names the current slot, which keeps the index valid for the lookup below.
    if (!ZYL_CHECK(reference >= 0, "Picture management logic error.")) reference = static_cast<int32_t>(m_current);
  }
  pSlot->frameNum = m_frameNum;
  pSlot->poc = m_fieldCounter;

  SarnH264PictureRecord& record = decision.record;
  record = {.sliceKind = pSlot->sliceKind,
            .idr = pSlot->idr,
            .temporalId = 0,
            .structure = pSlot->structure,
            .poc = pSlot->poc,
            .currentSlot = m_current,
            .markedLongTermIndex = -1,
            .longTermReferenceMask = 0xFFFF};
  if (reference >= 0) {
    const SarnH264FieldSlot& referenced = m_slots[reference];
    record.references[0] = {.slot = reference,
                            .sliceKind = referenced.sliceKind,
                            .longTerm = 0,
                            .structure = referenced.structure,
                            .poc = referenced.poc};
  }
  decision.sliceHeader = WithSliceSettings({.sliceKind = pSlot->sliceKind,
                                            .pictureStructure = pSlot->structure,
                                            .idr = pSlot->idr,
                                            .reference = 1,
                                            .frameNum = pSlot->frameNum,
                                            .idrPicId = m_idrPicId,
                                            .poc = pSlot->poc,
                                            .shortTermUnmark = -1},
                                           m_slice);
  decision.aud = m_insertAud;
  decision.parameterSets = m_fieldCount == 0 || parameters.parameter94 || (m_repetition != 0 && pSlot->idr);
  decision.timeValue = parameters.parameter91;
  return Status::Ok;
}

void SarnH264FieldState::Commit(const SarnH264FieldDecision& decision) {
  if (m_slots[m_current].idr) {
    // Consecutive IDR pictures must differ in this id in H.264, so it grows from one IDR to the
    // next and returns to 0 after a field that is not an IDR.
    ++m_idrPicId;
    m_idrPeriodCounter = 0;
    if (m_timeBasedIdr) m_lastIdrTime = decision.timeValue;
  } else {
    m_idrPicId = 0;
  }
  // Runs after the reset above, so the IDR itself counts as the first picture of its period.
  if (!m_timeBasedIdr && m_idrPeriodPictures > 0) m_idrPeriodCounter = (m_idrPeriodCounter + 1) % m_idrPeriodPictures;
  ++m_fieldCount;
  ++m_fieldCounter;
  // Both fields of a frame share a number: field counters 0 and 1 give 0, 2 and 3 give 1. The
  // picture order count uses the field counter itself.
  m_frameNum = m_fieldCounter / 2;
  m_current = (m_current + 1) % kH264FieldSlots;
}

}  // namespace zyl
