// The picture decisions of the scalable H.264 encoder: dyadic temporal layers. Each picture takes its layer from its
// place in a repeating pattern of 2^(L - 1) pictures and refers to the last picture of a lower layer, so that the
// pictures of the lower layers alone still form a stream; the highest layer is never referred to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "encode/legacy/reference_manager.h"

namespace zyl {

struct LanthSvcLayerSettings {
  uint32_t temporalLayers = 1;  // 1 to 4
  uint32_t idrPeriod = 0;       // in whole patterns; 0: never
  uint32_t intraPeriod = 0;     // in whole patterns; 0: never
  uint32_t headerPeriod = 0;    // in whole patterns; 0: with each IDR only
};

class LANTHReferenceManagerH264SVC {
 public:
  static constexpr uint32_t kMaxTemporalLayers = 4;

  LANTHReferenceManagerH264SVC(LANTHDriverPictureTaskCollector* pCollector, const LanthReferenceSetup& setup);

  bool SetLayerConfig(const LanthSvcLayerSettings& settings);
  // Takes pictures of a type to be decided, or forced IDR or I pictures; others are refused.
  bool AddPicture(const LanthPictureTask& task);

  uint32_t GetTemporalLayers() const { return m_settings.temporalLayers; }
  uint32_t GetPatternPosition() const { return m_position; }
  uint16_t GetIdrCounter() const { return m_idrCounter; }
  // The layer of the picture at a place of the pattern, and the layer whose last picture it refers to.
  static uint32_t LayerAt(uint32_t position, uint32_t layers);
  static uint32_t ReferenceLayerAt(uint32_t position, uint32_t layers);

 private:
  struct Entry {
    bool reference = false;
    uint32_t lumaOffset = 0;
    uint32_t chromaOffset = 0;
    uint32_t frameNum = 0;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t PatternLength() const { return 1u << (m_settings.temporalLayers - 1); }
  LanthPictureDescriptor Describe(uint32_t slot, LanthPictureType type) const;
  bool Forget(uint32_t slot, LanthDecision& decision, uint32_t& markings);

  LANTHDriverPictureTaskCollector* m_pCollector = nullptr;
  LanthReferenceSetup m_setup;
  LanthSvcLayerSettings m_settings;
  std::vector<Entry> m_dpb;
  std::array<uint32_t, kMaxTemporalLayers> m_lastOfLayer{kNone, kNone, kNone, kNone};
  std::vector<uint32_t> m_releaseLater;  // references that a picture without marking could not let go
  uint32_t m_position = 0;               // in the pattern
  uint32_t m_patterns = 0;               // since the last IDR
  uint32_t m_frameNum = 0;
  uint16_t m_idrCounter = 0;
  bool m_idrDue = true;
};

}  // namespace zyl
