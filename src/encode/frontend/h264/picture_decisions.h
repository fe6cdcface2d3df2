// What the progressive H.264 picture management decides for each picture: IDR points, temporal layers, frame_num and
// POC, the reference picture, long-term pictures, the header units in front of the picture and the intra-refresh
// step. The state is a value, so that a picture whose packages fail can leave it as it was.
#pragma once

#include <array>
#include <cstdint>

#include "encode/framework/subset_records.h"
#include "encode/frontend/h264/header_units.h"
#include "runtime/status.h"

namespace zyl {

inline constexpr uint32_t kH264MaxDpbSlots = 16;
inline constexpr uint32_t kH264PictureSlots = kH264MaxDpbSlots + 1;  // the DPB and the picture being coded
inline constexpr uint32_t kH264LongTermIndices = 16;

struct SarnH264PatternEntry {
  uint32_t temporalId;
  uint32_t referencePosition;  // whose picture this one references
  uint32_t frameNumOffset;
  uint32_t pocOffset;
  uint32_t reference;  // 1: a reference picture
  int32_t heldSlot;    // at run time, the picture slot that holds the picture coded here; -1 none
};

struct SarnH264TemporalLayerPattern {
  uint32_t entryCount;
  std::array<SarnH264PatternEntry, 9> entries;
};

// One record per number of temporal layers, 1 to 4. Position 0 is the period's base picture; the last position's
// picture becomes position 0 of the next period.
inline constexpr std::array<SarnH264TemporalLayerPattern, 4> kH264TemporalLayerPatterns = {{
    {2, {{{0, 0, 0, 0, 1, -1}, {0, 0, 1, 2, 1, -1}}}},
    {3, {{{0, 0, 0, 0, 1, -1}, {1, 0, 1, 2, 0, -1}, {0, 0, 1, 4, 1, -1}}}},
    {5, {{{0, 0, 0, 0, 1, -1}, {2, 0, 1, 2, 0, -1}, {1, 0, 1, 4, 1, -1}, {2, 2, 2, 6, 0, -1}, {0, 0, 2, 8, 1, -1}}}},
    {9,
     {{{0, 0, 0, 0, 1, -1},
       {3, 0, 1, 2, 0, -1},
       {2, 0, 1, 4, 1, -1},
       {3, 2, 2, 6, 0, -1},
       {1, 0, 2, 8, 1, -1},
       {3, 4, 3, 10, 0, -1},
       {2, 4, 3, 12, 1, -1},
       {3, 6, 4, 14, 0, -1},
       {0, 0, 4, 16, 1, -1}}}},
}};

struct SarnH264PictureSlot {
  uint8_t inUse = 0;
  uint32_t sliceKind = 0;  // 0 I, 1 and 2 P
  uint8_t idr = 0;
  uint32_t frameNum = 0;
  uint32_t poc = 0;
  int32_t longTermIndex = -1;
  int32_t referenceSlot = -1;
};

struct SarnH264ReferencePicture {
  int32_t slot = -1;
  uint32_t sliceKind = 0;
  uint32_t longTerm = 0;
  uint32_t structure = 0;
  uint32_t poc = 0;
};

// Written into every picture task; words 5 to 21 go to the engine as they stand.
struct SarnH264PictureRecord {
  uint32_t sliceKind = 0;
  uint32_t idr = 0;
  uint32_t temporalId = 0;
  uint32_t structure = 0;
  uint32_t poc = 0;
  uint32_t currentSlot = 0;
  std::array<SarnH264ReferencePicture, 3> references{};
  int32_t markedLongTermIndex = -1;    // output value A
  uint32_t longTermReferenceMask = 0;  // output value B: the long-term index taken as a fallback reference
};
ZYL_SIZE(SarnH264PictureRecord, 23 * 4);

// The intra-refresh package: columns of macroblocks coded intra in one step.
struct SarnH264IntraRefresh {
  uint32_t mode = 0;  // 0 none, 2 columns
  uint32_t start = 0;
  uint32_t count = 0;
};

// What one picture gets, and what the state commits once its packages are in the task.
struct SarnH264PictureDecision {
  SarnH264PictureRecord record;
  SarnH264SliceHeaderRequest sliceHeader{};
  SarnH264IntraRefresh intraRefresh;
  bool idrDecision = false;  // the period or a request asked for one, whether or not it is coded
  bool idrPicture = false;
  bool aud = false;
  bool parameterSets = false;
  bool prefix = false;
  bool referencePicture = false;
  uint32_t temporalId = 0;
  uint32_t timeValue = 0;
  bool reloadPattern = false;
};

// The progressive form's state between pictures, set up from the subsets.
class SarnH264ProgressiveState {
 public:
  // InvalidArgument when the layers or long-term pictures would need more than the picture slots.
  Status Setup(const SarnH264ParameterSubsets& subsets);

  // Decides one picture. Fail for a long-term mark on a picture-type request 4 or 5; InvalidArgument without the
  // encode parameters, or for a mark index beyond the long-term count once all are filled. On failure the state may
  // have moved: the caller keeps a copy.
  Status Decide(const SarnH264PictureControl* pPictureControl, const SarnH264EncodeParam* pEncodeParam,
                SarnH264PictureDecision& decision);
  // Counters and the pattern move on, once the picture's packages are in the task.
  void Commit(const SarnH264PictureDecision& decision);

  uint32_t GetDpbSize() const { return m_dpbSize; }
  uint32_t GetLayersInUse() const { return m_layersInUse; }
  uint32_t GetPictureCount() const { return m_pictureCount; }
  const SarnH264PictureSlot& GetSlot(uint32_t index) const { return m_slots[index]; }

 private:
  const SarnH264PatternEntry& Entry() const { return m_pattern.entries[m_position]; }
  void ReleaseSlot(int32_t& slot);
  void ReleaseLongTerm(uint32_t index);
  void ReleasePatternSlots();
  int32_t FindLongTermFallback(const SarnH264EncodeParam& parameters, int32_t& index) const;
  SarnH264IntraRefresh StepIntraRefresh();

  std::array<SarnH264PictureSlot, kH264PictureSlots> m_slots{};
  uint32_t m_dpbSize = 0;
  uint32_t m_longTermCount = 0;
  uint32_t m_longTermMode = 0;
  uint32_t m_longTermFilled = 0;
  std::array<int32_t, kH264LongTermIndices> m_longTermSlots{};
  uint32_t m_maxTemporalLayers = 1;
  uint32_t m_layersInUse = 1;
  SarnH264TemporalLayerPattern m_pattern = kH264TemporalLayerPatterns[0];
  uint8_t m_insertAud = 1;
  uint32_t m_timeBasedIdr = 0;
  uint32_t m_idrPeriodPictures = 0;
  uint32_t m_idrPeriodTime = 0;
  uint32_t m_repetition = 0;
  uint32_t m_refreshType = 0;
  uint32_t m_codedWidth = 0;
  uint32_t m_refreshLength = 0;
  uint8_t m_lastIdrForced = 0;
  uint32_t m_framesInIdrPeriod = 0;
  uint32_t m_position = 0;
  uint8_t m_forceIdr = 0;
  uint32_t m_requestedLayers = 1;
  uint32_t m_lastIdrTime = 0;
  uint32_t m_pictureCount = 0;
  uint32_t m_frameNumBase = 0;
  uint32_t m_pocBase = 0;
  uint8_t m_fillPending = 0;
  uint32_t m_fillIndex = 0;
  uint16_t m_idrPicId = 0;
  SarnH264SliceSettings m_slice;
  uint32_t m_currentSlot = 0;
  int32_t m_markedLongTermIndex = -1;
};

}  // namespace zyl
