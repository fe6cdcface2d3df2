// The picture decisions of the scalable H.264 encoder: dyadic temporal layers. Each picture takes its layer from its
// place in a repeating pattern of 2^(L - 1) pictures and refers to the last picture of a lower layer, so that the
// pictures of the lower layers alone still form a stream; the highest layer is never referred to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "encode/legacy/reference_manager.h"

namespace zyl {

inline constexpr uint32_t kLanthMaxTemporalLayers = 4;

struct LanthSvcLayerSettings {
  uint32_t temporalLayers = 1;  // 1 to 4; 0 is 1
  // The IDR and I periods count units of 2^(M - 1) pictures for this M, or whole patterns when the companion value
  // is 0; the header and refresh periods count whole patterns. A period is rounded up to whole units.
  uint32_t unitExponent = 0;
  uint32_t unitCompanion = 0;
  uint32_t idrPeriod = 0;      // 0: never
  uint32_t intraPeriod = 0;    // 0: never
  uint32_t headerPeriod = 0;   // 0: with each IDR only
  uint32_t refreshPeriod = 0;  // of layer mode 2 only: patterns between refresh pictures
  uint32_t layerMode = 0;
  bool reset = false;                                            // a new group: it is counted again
  std::array<uint32_t, kLanthMaxTemporalLayers> layerRefresh{};  // of a reset: patterns between counts, by layer
};

class LANTHReferenceManagerH264SVC {
 public:
  static constexpr uint32_t kMaxTemporalLayers = kLanthMaxTemporalLayers;

  // `structure`: 0 one spatial layer, 1 two with their own rates, 2 two with four references.
  LANTHReferenceManagerH264SVC(LanthPictureCollector* pCollector, const LanthReferenceSetup& setup,
                               uint32_t structure = 0);
  LANTHReferenceManagerH264SVC& operator=(const LANTHReferenceManagerH264SVC&) = delete;

  bool SetLayerConfig(const LanthSvcLayerSettings& settings);
  // Takes pictures of type 5, whose type the pattern decides, and forced IDR (1) and I (2) pictures; others are
  // refused.
  bool AddPicture(const LanthPictureTask& task);
  bool SetLongTermRequest(LanthTaskPicture type, const LanthLongTermRequest& request);

  uint32_t GetTemporalLayers() const { return m_settings.temporalLayers; }
  uint32_t GetPendingCount() const { return 0; }  // no picture waits for a later one
  uint32_t GetPatternPosition() const { return m_position; }
  uint32_t GetStructure() const { return m_structure; }
  uint16_t GetIdrCounter() const { return m_idrPicId; }
  uint32_t GetFreeReferenceCount() const { return static_cast<uint32_t>(m_dpb.size()) - m_longTermCount - 1; }
  // The layer of the picture at a place of the pattern, and the layer whose last picture it refers to.
  static uint32_t LayerAt(uint32_t position, uint32_t layers);
  static uint32_t ReferenceLayerAt(uint32_t position, uint32_t layers);

 private:
  // The group simulation's copy.
  LANTHReferenceManagerH264SVC(const LANTHReferenceManagerH264SVC&) = default;

  struct Entry {
    bool reference = false;
    uint32_t lumaOffset = 0;
    uint32_t chromaOffset = 0;
    uint32_t frameNum = 0;
    uint32_t pictureOrder = 0;
    uint32_t longTermIndex = UINT32_MAX;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t PatternLength() const { return 1u << (m_settings.temporalLayers - 1); }
  LanthPictureDescriptor Describe(uint32_t slot, LanthPictureType type) const;
  bool Forget(uint32_t slot, LanthDecision& decision, uint32_t& markings);
  bool Mark(LanthDecision& decision, uint32_t& markings, LanthMarking marking);
  // What the pattern and the periods make of the picture at the current place.
  LanthPictureType DecideType(const LanthPictureTask& task, bool& headers, bool& simulate);
  uint32_t FindReference(uint32_t referenceLayer) const;
  void SimulateGroup(bool reset, LanthTaskPicture first);

  LanthPictureCollector* m_pCollector = nullptr;
  LanthReferenceSetup m_setup;
  uint32_t m_structure = 0;
  LanthSvcLayerSettings m_settings;
  std::vector<Entry> m_dpb;
  std::array<uint32_t, kMaxTemporalLayers> m_lastOfLayer{kNone, kNone, kNone, kNone};
  std::vector<uint32_t> m_releaseLater;  // references that a picture without marking could not let go
  uint32_t m_position = 0;               // in the pattern
  uint32_t m_unit = 1;                   // pictures of a unit of the IDR and I periods
  uint32_t m_inUnit = 0;                 // place in the unit
  uint32_t m_patterns = 0;               // since the last IDR
  uint32_t m_pictures = 0;               // since the last IDR, for the order count
  // Running counters of the periods, in their units.
  uint32_t m_idrPeriodCounter = 0;
  uint32_t m_intraPeriodCounter = 0;
  uint32_t m_headerPeriodCounter = 0;
  uint32_t m_refreshPeriodCounter = 0;
  uint32_t m_frameNum = 0;
  uint16_t m_idrPicId = 0;
  bool m_idrDue = true;
  // Long-term references.
  uint32_t m_longTermCount = 0;
  uint16_t m_longTermMarked = 0;
  bool m_longTermReset = false;
  LanthLongTermRequest m_request;
  // Group counting.
  bool m_groupReset = false;
  bool m_simulating = false;
  std::array<LanthGroupCounts, kMaxTemporalLayers> m_groupCounts{};
};

}  // namespace zyl
