// What the interlaced H.264 picture management decides for each field: IDR fields, the field slot it takes, its
// frame number and POC, and the earlier field of its parity that it predicts from. The state is a value, so that a
// field whose packages fail can leave it as it was.
#pragma once

#include <array>
#include <cstdint>

#include "encode/frontend/h264/header_units.h"
#include "encode/frontend/h264/picture_decisions.h"

namespace zyl {

inline constexpr uint32_t kH264FieldSlots = 4;  // two frames

struct SarnH264FieldSlot {
  uint32_t sliceKind = 0;  // 0 I, 1 and 2 P
  uint32_t structure = 0;  // 1 top field, 2 bottom field
  uint8_t idr = 0;
  uint32_t frameNum = 0;
  uint32_t poc = 0;
};

struct SarnH264FieldDecision {
  SarnH264PictureRecord record;
  SarnH264SliceHeaderRequest sliceHeader{};
  bool aud = false;
  bool parameterSets = false;
  uint32_t timeValue = 0;
};

class SarnH264FieldState {
 public:
  void Setup(const SarnH264ParameterSubsets& subsets);
  // InvalidArgument without the encode parameters or an input picture; nothing has moved then.
  Status Decide(const SarnH264PictureControl* pPictureControl, const SarnH264EncodeParam* pEncodeParam,
                SarnH264FieldDecision& decision);
  void Commit(const SarnH264FieldDecision& decision);

  uint32_t GetCurrentEntry() const { return m_current; }
  const SarnH264FieldSlot& GetSlot(uint32_t index) const { return m_slots[index]; }

 private:
  std::array<SarnH264FieldSlot, kH264FieldSlots> m_slots{};
  uint32_t m_current = 0;
  uint8_t m_insertAud = 1;
  uint32_t m_timeBasedIdr = 0;
  uint32_t m_idrPeriodPictures = 0;
  uint32_t m_idrPeriodTime = 0;
  uint32_t m_repetition = 0;
  uint32_t m_idrPeriodCounter = 0;
  uint32_t m_lastIdrTime = 0;
  uint32_t m_fieldCount = 0;
  uint32_t m_frameNum = 0;
  uint32_t m_fieldCounter = 0;
  uint16_t m_idrPicId = 0;
  SarnH264SliceSettings m_slice;
};

}  // namespace zyl
